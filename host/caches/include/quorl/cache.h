#pragma once
// vcCache: an in-memory record store. Each record is a numbered run of bytes (numbered from 0),
// built with write and closed with SaveRecord, and read back after GetRecord positions the cache
// at it. The cache also encodes nodes and property collections (AddNode / GetNode) so that every
// value class round-trips.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "quorl/cache_name_table.h"
#include "quorl/cached_scalar.h"
#include "quorl/data_record.h"

namespace quorl {

class iContext;

class vcCache : public CountedObject {
 public:
  /// The record format written by this library; versions below it are only read.
  static constexpr int kCurrentSerializationVersion = 3;
  /// The compact record format: names are numbers into the cache's name table. A cache uses it
  /// when asked to (setSerializationVersion), since its records then depend on the table.
  static constexpr int kCompactSerializationVersion = 4;

  vcCache();
  static const ClassTag& classTag();
  QUORL_IDENTITY(vcCache, CountedObject)

  int getSerializationVersion() const noexcept { return version_; }
  void setSerializationVersion(int version) noexcept { version_ = version; }
  int getRecordCount() const noexcept { return static_cast<int>(ends_.size()); }
  /// Bytes held by the saved records.
  std::uint64_t getDataByteCount() const noexcept { return ends_.empty() ? 0 : ends_.back(); }
  /// Whether the records are read from a mapped file rather than held in memory of their own.
  bool isMapped() const noexcept { return static_cast<bool>(mapped_); }

  /// A name for messages (the cache identifier); empty for an anonymous cache.
  void setDisplayName(const WString& name) { displayName_ = name; }
  const WString& getDisplayName() const noexcept { return displayName_; }

  /// Appends bytes to the record being built.
  void write(const unsigned char* bytes, unsigned count);
  /// Closes the record being built and answers its number.
  int SaveRecord();
  /// Appends count whole records, their bytes one after the other in bytes, record i ending
  /// ends[i] bytes in; no record may be being built.
  void appendRecords(const unsigned char* bytes, const std::uint64_t* ends, std::size_t count);
  /// Drops the bytes written since the last SaveRecord.
  void DiscardPendingRecord();

  /// Positions the cache at the start of record index; throws quorl::InvalidIndexException when
  /// there is no such record.
  void GetRecord(int index);
  /// Takes up to count bytes of the current record; answers how many were delivered.
  unsigned read(unsigned char* out, unsigned count);
  /// Takes exactly count bytes of the current record; throws when the record holds fewer.
  void GetBytes(unsigned char* out, int count);
  /// The unread bytes of the current record (getRemainingBytes of them), for decoding in place.
  const unsigned char* getCurrentBytes() const noexcept { return bytes() + readPos_; }
  /// Passes over bytes of the current record, at most those remaining.
  void skipBytes(std::uint64_t count) noexcept { readPos_ += std::min(count, readEnd_ - readPos_); }
  /// The record GetRecord last positioned at, or -1.
  int getCurrentRecord() const noexcept { return current_; }
  /// Bytes of the current record not yet read.
  std::uint64_t getRemainingBytes() const noexcept { return readEnd_ - readPos_; }

  /// Appends the encoding of a node (type, properties with all their values, child nodes).
  void AddNode(const iNode* node);
  /// Reads a node written by AddNode.
  Ptr<iNode> GetNode();
  /// The node encoding of a record's content: a node of the record-content type whose properties
  /// are the record's and whose only child, when there is one, is the record's data node.
  void AddRecordContent(const iPropertyCollection* properties, const iNode* dataNode);
  /// Reads what AddRecordContent wrote: the properties are added to properties, the child (or
  /// null) goes to dataNode. A plain node written by AddNode becomes dataNode.
  void GetRecordContent(iPropertyCollection* properties, Ptr<iNode>& dataNode);
  /// The compact form of a record's content: the properties with their names as one number in
  /// the cache's name table, then the data node as AddRecordContent writes it.
  void AddCompactRecordContent(const iPropertyCollection* properties, const iNode* dataNode);
  /// Reads what AddCompactRecordContent wrote into an emptied collection (the properties it held
  /// before being cleared are refilled where their names match).
  void GetCompactRecordContent(iPropertyCollection* properties, Ptr<iNode>& dataNode);
  /// The bytes of record index, empty when there is none. Safe from another thread while the cache
  /// is not changed.
  std::span<const unsigned char> recordAt(int index) const noexcept {
    if (index < 0 || static_cast<std::size_t>(index) >= ends_.size()) return {};
    const std::uint64_t from = index == 0 ? 0 : ends_[static_cast<std::size_t>(index) - 1];
    return {bytes() + from, static_cast<std::size_t>(ends_[static_cast<std::size_t>(index)] - from)};
  }
  /// What ParseCommonCompactContent answers for content of another form.
  static constexpr std::size_t kNotCommon = ~std::size_t{0};
  /// Reads the part of a compact record that AddCompactRecordContent wrote (the n bytes at p, the
  /// rest of the record) when every property holds one narrow text under 64 units, integer or
  /// double and there is no data node: names gets the record's name list and values (room for
  /// room) a value per name. Answers the property count, or kNotCommon for content of another
  /// form, which GetCompactRecordContent reads. Touches nothing but its arguments, so it may run on
  /// another thread while the cache is not changed.
  std::size_t ParseCommonCompactContent(const unsigned char* p, std::size_t n,
                                        const CacheNameTable::Entry*& names, CachedScalar* values,
                                        std::size_t room) const noexcept;
  /// Appends the names to the emptied collection properties, refilled with the values
  /// ParseCommonCompactContent read; end is the end of the record the texts lie in.
  static void FillCommonCompactContent(iPropertyCollection& properties, const CacheNameTable::Entry& names,
                                       const CachedScalar* values, const unsigned char* end);
  /// The names compact records refer to.
  CacheNameTable& nameTable() noexcept { return names_; }
  const CacheNameTable& nameTable() const noexcept { return names_; }

  /// The node type that marks a record's content.
  static const WString& recordContentNodeType();

  /// Forgets every record and name; the cache then writes the current format.
  virtual void Clear(iContext* ctx = nullptr);

  /// The saved records' bytes (and those of a record being built) and end offsets, for storing them.
  std::span<const unsigned char> recordBytes() const noexcept {
    return mapped_ ? std::span<const unsigned char>(mapped_.get(), mappedBytes_)
                   : std::span<const unsigned char>(data_);
  }
  const std::vector<std::uint64_t>& recordEnds() const noexcept { return ends_; }
  /// Replaces every record by stored ones.
  void adoptRecords(std::vector<unsigned char> bytes, std::vector<std::uint64_t> ends, int version);
  /// The same with the name table the records refer to.
  void adoptRecords(std::vector<unsigned char> bytes, std::vector<std::uint64_t> ends, int version,
                    CacheNameTable names);
  /// The same for records read in place from read-only memory (a mapped file) that the cache
  /// keeps alive through the pointer until it forgets them; the first change copies them.
  void adoptRecords(std::shared_ptr<const unsigned char> mapped, std::size_t byteCount,
                    std::vector<std::uint64_t> ends, int version, CacheNameTable names);

 protected:
  /// Throws a quorl::Exception naming the cache and the current record.
  [[noreturn]] void failDamaged(const WString& what) const;

 private:
  const unsigned char* bytes() const noexcept { return mapped_ ? mapped_.get() : data_.data(); }
  /// The records' bytes to be changed: mapped records are copied into memory of the cache's own.
  std::vector<unsigned char>& ownBytes();

  std::vector<unsigned char> data_;
  std::shared_ptr<const unsigned char> mapped_;  // when set, the records are these bytes, not data_
  std::size_t mappedBytes_ = 0;
  std::vector<std::uint64_t> ends_;  // record i spans [ends_[i-1] (0 for i = 0), ends_[i])
  std::uint64_t readPos_ = 0;
  std::uint64_t readEnd_ = 0;
  int current_ = -1;
  int version_ = kCurrentSerializationVersion;
  WString displayName_;
  CacheNameTable names_;
};

}  // namespace quorl
