// qvdb memo: prints a memo's text, or replaces it.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "engine/fields.h"
#include "engine/locking.h"
#include "engine/platform.h"
#include "engine/runtime.h"
#include "engine/settings.h"
#include "engine/workarea.h"
#include "memo/blob.h"
#include "memo/memo.h"
#include "tools/qvdb.h"

namespace qvdb {

namespace {

struct MemoArgs {
  std::string table;
  int32_t recno = 0;
  std::string field;
  std::string text;
  std::string file;
  CLI::Option* setText = nullptr;
  CLI::Option* setFile = nullptr;
};

// The number of the memo field named on the command line, on the record.
int MemoField(const MemoArgs& a) {
  int n = qv::FieldNo(FromUtf8(a.field, "the field name"));
  if (n == 0) {
    qv::SetError(220, "Unrecognized field name [qvdb memo(" + a.field + ")]");
    EngineFailure();
  }
  qv::GO(a.recno);
  CheckEngine();
  return n;
}

// The memo read as a blob stream, in the engine's ANSI form: every byte up
// to its end as stored, nothing added or wrapped.
}  // namespace

bool TryReadMemoStream(int32_t reference, std::string& text) {
  text.clear();
  qv::WorkArea* wa = qv::CurrentWorkArea();
  qv::CreateBlobDescriptor(qv::TextPage(wa->table).translated, reference, qv::bmRead);
  if (qv::ErrorCode != 0) return false;
  std::string chunk(qv::BlobChunk, '\0');
  for (;;) {
    int64_t got = qv::ReadBlobStream(chunk.data(), static_cast<int64_t>(chunk.size()));
    if (qv::ErrorCode != 0) {
      uint16_t code = qv::ErrorCode;
      std::string message = qv::ErrorMessage;
      qv::DestroyBlobDescriptor();
      qv::SetError(code, message);
      return false;
    }
    if (got <= 0) break;
    text.append(chunk.data(), static_cast<size_t>(got));
  }
  qv::DestroyBlobDescriptor();
  return qv::ErrorCode == 0;
}

std::string ReadMemoStream(int32_t reference) {
  std::string text;
  if (!TryReadMemoStream(reference, text)) EngineFailure();
  return text;
}

namespace {

void RunRead(const MemoArgs& a) {
  OpenTable(a.table, true);
  int n = MemoField(a);
  int32_t reference = qv::GetMemoRef(n);
  CheckEngine();
  std::string out = ToUtf8(ReadMemoStream(reference)) + "\n";
  CloseTable();
  std::fwrite(out.data(), 1, out.size(), stdout);
}

// The new text in the engine's ANSI form; a character the table's code
// page cannot hold ends the run (code 220), and so does a NUL byte: a text
// holding one would be taken for binary data when read back.
std::string NewText(const MemoArgs& a) {
  std::string utf8;
  std::string what = "--set";
  if (a.setFile->count() > 0) {
    what = a.file;
    if (a.file == "-") {
      utf8.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
      std::ifstream in(a.file, std::ios::binary);
      if (!in) {
        qv::SetError(2, "Cannot open " + a.file + " [qvdb memo]");
        EngineFailure();
      }
      utf8.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  } else {
    utf8 = a.text;
  }
  std::string ansi = FromUtf8(utf8, what);
  if (ansi.find('\0') != std::string::npos) {
    qv::SetError(220, "A memo text cannot hold a NUL byte: " + what + " [qvdb memo]");
    EngineFailure();
  }
  return ansi;
}

// Ends the run with the engine's error after giving up the record lock.
[[noreturn]] void FailUnlocked() {
  uint16_t code = qv::ErrorCode;
  std::string message = qv::ErrorMessage;
  qv::Unlock();
  qv::SetError(code, message);
  EngineFailure();
}

void RunWrite(const MemoArgs& a) {
  std::string text = NewText(a);
  OpenTable(a.table, false);
  int n = MemoField(a);
  LockCurrentRecord("memo");
  // Re-read under the lock: another program may have changed the record.
  qv::SKIP(0);
  if (qv::ErrorCode != 0) FailUnlocked();
  int32_t old = qv::GetMemoRef(n);
  if (qv::ErrorCode != 0) FailUnlocked();
  // The new memo is written first and the record then refers to it; only
  // after that is the old memo given up, so that a failure on the way
  // leaves the record with its old memo intact (an all-blank text is no
  // memo: nothing is written).
  int32_t reference = qv::WriteMemoText(text);
  if (qv::ErrorCode != 0) FailUnlocked();
  qv::SetMemoRef(n, reference);
  qv::Replace();
  if (qv::ErrorCode != 0) FailUnlocked();
  if (old != 0 && old != reference) {
    qv::ReplaceMemoText(old, "");
    if (qv::ErrorCode != 0) FailUnlocked();
  }
  qv::Unlock();
  CloseTable();
}

}  // namespace

void AddMemoCommands(CLI::App& app) {
  static MemoArgs memo;
  CLI::App* m = app.add_subcommand("memo", "print a memo's text exactly as stored, or replace it");
  m->add_option("table", memo.table, "the .dbf file")->required();
  m->add_option("recno", memo.recno, "the record number")->required();
  m->add_option("field", memo.field, "the memo field")->required();
  memo.setText = m->add_option("--set", memo.text, "replace the memo with this text");
  memo.setFile =
      m->add_option("--set-file", memo.file, "replace the memo with this file's text (- reads standard input)");
  memo.setText->excludes(memo.setFile);
  Register(m, [] {
    if (memo.setText->count() > 0 || memo.setFile->count() > 0)
      RunWrite(memo);
    else
      RunRead(memo);
  });
}

}  // namespace qvdb
