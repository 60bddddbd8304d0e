// Writes small dBASE III tables straight to disk for the window tests and benchmarks: a field
// list, then records given as the texts of their fields (numbers right-aligned, dates as
// YYYYMMDD, logicals T or F), some of them marked deleted.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qvtest {

// type is the dBASE field letter and length is the field's width in bytes in every record.
// decimals is only written to the field descriptor. Names longer than 10 bytes are cut in the
// header.
struct DbfFieldSpec {
  std::string name;
  char type;
  int length;
  int decimals = 0;
};

class DbfWriter {
 public:
  // "wb+" empties any existing file. The record size is one deletion-flag byte plus all field
  // widths; for example, fields of 12 and 9 give 22. The header is written at once with a count of
  // 0 so that records land after the descriptors.
  DbfWriter(const std::string& path, std::vector<DbfFieldSpec> fields) : fields_(std::move(fields)) {
    file_ = std::fopen(path.c_str(), "wb+");
    recordSize_ = 1;
    for (const auto& f : fields_) recordSize_ += f.length;
    WriteHeader();
  }
  ~DbfWriter() { Close(); }

  // Values in field order, as text (Windows-1252 bytes).
  void Add(const std::vector<std::string>& values, bool deleted = false) {
    // The record starts as all blanks, so a missing value leaves its field blank. A value wider
    // than its field is cut to the field's width.
    std::string record(static_cast<size_t>(recordSize_), ' ');
    record[0] = deleted ? '*' : ' ';
    size_t at = 1;
    for (size_t i = 0; i < fields_.size(); ++i) {
      const auto& f = fields_[i];
      std::string v = i < values.size() ? values[i] : std::string();
      if (v.size() > static_cast<size_t>(f.length)) v.resize(static_cast<size_t>(f.length));
      if (f.type == 'N' || f.type == 'F') {
        // Numbers are right-aligned: "12.50" in a field of width 9 starts at at+4.
        record.replace(at + static_cast<size_t>(f.length) - v.size(), v.size(), v);
      } else {
        record.replace(at, v.size(), v);
      }
      at += static_cast<size_t>(f.length);
    }
    std::fwrite(record.data(), 1, record.size(), file_);
    ++count_;
  }

  void Close() {
    if (!file_) return;
    // The 0x1A end marker follows the last record, and then the header is rewritten with the final
    // count. Setting file_ to null makes a second Close, such as the destructor's, do nothing.
    std::fputc(0x1A, file_);
    WriteHeader();
    std::fclose(file_);
    file_ = nullptr;
  }

 private:
  static void Put16(unsigned char* p, int v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
  }
  void WriteHeader() {
    unsigned char header[32] = {0x03, 126, 1, 1};
    // Bytes 4 to 7 hold the record count, little-endian. Bytes 8 and 9 hold the header length: 32,
    // plus 32 per field, plus the 0x0D terminator; three fields give 129. Bytes 10 and 11 hold the
    // record size.
    const uint32_t n = count_;
    header[4] = static_cast<unsigned char>(n & 0xFF);
    header[5] = static_cast<unsigned char>((n >> 8) & 0xFF);
    header[6] = static_cast<unsigned char>((n >> 16) & 0xFF);
    header[7] = static_cast<unsigned char>((n >> 24) & 0xFF);
    Put16(header + 8, 32 + 32 * static_cast<int>(fields_.size()) + 1);
    Put16(header + 10, recordSize_);
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(header, 1, 32, file_);
    for (const auto& f : fields_) {
      unsigned char d[32] = {};
      // At most 10 name bytes are copied, so byte 10 always stays zero.
      for (size_t i = 0; i < f.name.size() && i < 10; ++i) d[i] = static_cast<unsigned char>(f.name[i]);
      d[11] = static_cast<unsigned char>(f.type);
      d[16] = static_cast<unsigned char>(f.length);
      d[17] = static_cast<unsigned char>(f.decimals);
      std::fwrite(d, 1, 32, file_);
    }
    std::fputc(0x0D, file_);
    // Returns to the end so that the next Add appends after the existing records rather than over
    // them.
    std::fseek(file_, 0, SEEK_END);
  }

  std::vector<DbfFieldSpec> fields_;
  std::FILE* file_ = nullptr;
  int recordSize_ = 0;
  uint32_t count_ = 0;
};

}  // namespace qvtest
