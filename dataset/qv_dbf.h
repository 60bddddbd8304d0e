// The table component: opens (or creates) its .dbf from its properties,
// checks, builds and opens its .ndx indexes, changes records under record
// and file locks, gives blob streams over memo fields, and adds the index
// operations.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataset/qv_cdataset.h"

namespace qv {

enum TCreateIndexType : uint8_t { ciNotFound, ciAlways, ciVerifyHeader, ciNever };

class TQvFileDataSet;

using TMakeIndexEvent = std::function<void(const std::string& name, bool& canMake)>;
using TAfterMakeIndexEvent = std::function<void(const std::string& name)>;
using TLockFailedEvent = std::function<void(TQvFileDataSet& sender, bool& retry)>;

class TQvFileDataSet : public TQvCDataSet {
 public:
  explicit TQvFileDataSet(std::string name = {}, bool designing = false);
  ~TQvFileDataSet() override;
  // A blob stream wrote the field's memo: a change of the field.
  void MemoWritten(db::Field& field) { DataEvent(db::deFieldChange, reinterpret_cast<intptr_t>(&field)); }

  // ---- properties
  TCreateIndexType CreateIndex() const { return createIndex_; }
  void SetCreateIndex(TCreateIndexType type) { createIndex_ = type; }
  bool CreateIfNotFound() const { return createIfNotFound_; }
  void SetCreateIfNotFound(bool on) { createIfNotFound_ = on; }
  bool AutoFixRecCount() const { return autoFixRecCount_; }
  void SetAutoFixRecCount(bool on) { autoFixRecCount_ = on; }
  std::vector<std::string>& IndexList() { return indexList_; }
  const std::vector<std::string>& IndexList() const { return indexList_; }
  bool Exclusive() const { return exclusive_; }
  // Changing it on an open table closes and reopens it.
  void SetExclusive(bool exclusive);

  TAfterMakeIndexEvent OnAfterMakeIndex;
  TMakeIndexEvent OnBeforeMakeIndex;
  TLockFailedEvent OnRLockFailedOnPost, OnALockFailedOnInsert, OnRLockFailedOnDelete, OnRLockFailedOnRestore;

  // ---- index operations (each ends with SyncToEngine)
  bool Find(const std::string& key);
  bool FindExact(const std::string& key);
  void IndexOn(const std::string& expression, const std::string& indexFile);
  void IndexOnCB(std::function<std::string()> keyMaker, const std::string& indexFile);
  void SetOrderTo(int order);
  void SetIndexTo(const std::string& list);
  void SetIndexToCB(std::function<std::string()> keyMaker, const std::string& indexFile, int order);
  void SetIndexToLFN(const std::string& indexFile, int order);
  // With an index controlling the order the value is sought in it (the
  // field list and the case option are then not used).
  bool Locate(const std::string& keyFields, const std::string& keyValue, unsigned options) override;

  std::unique_ptr<db::BlobStream> CreateBlobStream(db::Field& field, db::BlobStreamMode mode) override;
  // For a dataset that is not live: open or close its table around a use.
  void DirectOpenClose(bool open);

  void SelectArea(const std::string& routine) override { TQvCDataSet::SelectArea(routine); }
  bool IsLive() override { return !(Designing() && exclusive_); }

 protected:
  bool OpenEngineTable(const std::string& fileName) override;
  void AppendWithLock() override;
  void DeleteWithLock() override;
  void RestoreWithLock() override;
  void ReplaceWithLock() override;

 private:
  bool CreateFromDbfFields();
  bool OpenIndexes();
  void ChangeWithLock(const char* routine, const char* word, bool append, const TLockFailedEvent& event,
                      void (*change)());

  TCreateIndexType createIndex_ = ciNotFound;
  bool createIfNotFound_ = true;
  bool autoFixRecCount_ = false;
  std::vector<std::string> indexList_;
  bool exclusive_ = false;
};

// The component placed on forms.
class TQvDbf : public TQvFileDataSet {
 public:
  explicit TQvDbf(std::string name = {}, bool designing = false) : TQvFileDataSet(std::move(name), designing) {}
  ~TQvDbf() override;
};

// A byte stream over a memo field of the active record.
class TQvBlobStream : public db::BlobStream {
 public:
  TQvBlobStream(db::Field& field, db::BlobStreamMode mode);
  ~TQvBlobStream() override;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, db::SeekOrigin origin) override;

 private:
  db::Field& field_;
  TQvFileDataSet& dataSet_;
  bool modified_ = false;
  db::BlobStreamMode mode_;
  bool opened_ = false;
};

}  // namespace qv
