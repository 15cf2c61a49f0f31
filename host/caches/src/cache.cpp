/*
 * Keeps records back to back in one run of bytes, with ends_ holding the offset where each one
 * stops. Writers append to the tail, and the bytes belong to no record until SaveRecord notes the
 * new end; GetRecord then opens a window from readPos_ to readEnd_ that the readers move through.
 * The bytes lie either in data_ or in a shared mapping, which is copied into data_ before the
 * first change. The compact content calls also share names_, so those records can be read only
 * with the table they were written with.
 */
#include "quorl/cache.h"

#include <cstring>
#include <string>

#include "huge_pages.h"
#include "node_encoding.h"
#include "refill_decoding.h"

namespace quorl {

namespace {

// The child nodes after a record's properties: the first one stored is the record's data node.
void decodeContentChildren(caches::ByteSource& in, Ptr<iNode>& dataNode) {
  // Reset first, so a record without a child does not leave the caller's earlier node in place.
  dataNode.reset();
  // Most records have no child: a count of 0.
  if (in.remaining() != 0 && *in.position() == 0) {
    in.skip(1);
    return;
  }
  // Each child takes at least its mark byte, so a count above the bytes left is refused before the
  // loop. With no bytes left at all, this call throws.
  const std::size_t children = in.count(1);
  for (std::size_t i = 0; i < children; ++i) {
    const unsigned char present = in.byte();
    if (present > 1) throw caches::ByteShortage{"a child node mark holds " + std::to_string(present)};
    if (!present) continue;
    Ptr<iNode> child = caches::decodeNode(in, 1);
    // Later children are still decoded, though dropped, because the read position has to end up
    // behind them. Marks 0, 1 make the second child the data node.
    if (!dataNode) dataNode = child;
  }
}

// Writes what decodeContentChildren expects: a lone 0 for no node, else a count of 1, a mark of 1
// and the node.
void encodeContentChild(caches::ByteSink& out, const iNode* dataNode) {
  out.varUint(dataNode ? 1 : 0);
  if (dataNode) {
    out.byte(1);
    caches::encodeNode(out, dataNode);
  }
}

}  // namespace

const ClassTag& vcCache::classTag() {
  static const ClassTagDecl tag("quorl.vcCache");
  return tag;
}

vcCache::vcCache() = default;

// AddRecordContent puts this text in front of a record and GetRecordContent compares against it,
// so changing it would make stored contents be taken for plain nodes.
const WString& vcCache::recordContentNodeType() {
  static const WString type = W("quorl.RecordContent");
  return type;
}

// Every change to the bytes goes through here when the cache may be mapped. The copy is made
// before the mapping is let go, since this may be its last owner; with no mapping the call costs
// nothing.
std::vector<unsigned char>& vcCache::ownBytes() {
  if (mapped_) {
    data_.assign(mapped_.get(), mapped_.get() + mappedBytes_);
    mapped_.reset();
    mappedBytes_ = 0;
  }
  return data_;
}

void vcCache::write(const unsigned char* bytes, unsigned count) {
  if (count) {
    std::vector<unsigned char>& own = ownBytes();
    own.insert(own.end(), bytes, bytes + count);
  }
}

// Closes the pending bytes as a record and answers its index. With nothing written since the last
// call, it stores a record of zero length.
int vcCache::SaveRecord() {
  ends_.push_back(recordBytes().size());
  return static_cast<int>(ends_.size()) - 1;
}

// The given ends count from the start of bytes, and the last one is also the number of bytes to
// copy. With 100 bytes held, ends of 10 and 25 become 110 and 125. Call it with no record pending:
// unsaved bytes at the tail would become the front of the first appended record.
void vcCache::appendRecords(const unsigned char* bytes, const std::uint64_t* ends, std::size_t count) {
  if (count == 0) return;
  std::vector<unsigned char>& own = ownBytes();
  const std::uint64_t base = own.size();
  const std::size_t n = static_cast<std::size_t>(ends[count - 1]);
  if (own.capacity() - own.size() < n) {
    // Grown by doubling into memory advised to take huge pages before anything is written to
    // it: a long write's records are hundreds of megabytes, which would otherwise cost a page
    // fault every 4 KiB, twice over.
    std::vector<unsigned char> grown;
    grown.reserve(std::max(2 * own.capacity(), own.size() + n));
    caches::adviseHugePages(grown.data(), grown.capacity());
    grown.insert(grown.end(), own.begin(), own.end());
    own.swap(grown);
  }
  own.insert(own.end(), bytes, bytes + n);
  for (std::size_t i = 0; i < count; ++i) ends_.push_back(base + ends[i]);
}

// The sizes are compared before ownBytes is called, so a mapped cache with nothing pending is not
// copied just to be left as it was.
void vcCache::DiscardPendingRecord() {
  if (recordBytes().size() != getDataByteCount())
    ownBytes().resize(static_cast<std::size_t>(getDataByteCount()));
}

void vcCache::GetRecord(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= ends_.size())
    throw InvalidIndexException(index, static_cast<long long>(ends_.size()));
  current_ = index;
  // A record starts where the one before it ends: with ends 10 and 25, record 1 covers bytes 10 to
  // 24.
  readPos_ = index == 0 ? 0 : ends_[static_cast<std::size_t>(index) - 1];
  readEnd_ = ends_[static_cast<std::size_t>(index)];
}

// Stops at the record's end and answers how many bytes it copied, possibly 0. Callers that need
// the full count must compare, or use GetBytes, which throws before copying.
unsigned vcCache::read(unsigned char* out, unsigned count) {
  const std::uint64_t n = std::min<std::uint64_t>(count, readEnd_ - readPos_);
  if (n) std::memcpy(out, bytes() + readPos_, static_cast<std::size_t>(n));
  readPos_ += n;
  return static_cast<unsigned>(n);
}

void vcCache::GetBytes(unsigned char* out, int count) {
  if (count < 0 || static_cast<std::uint64_t>(count) > readEnd_ - readPos_)
    failDamaged(format(u"the record ends %llu bytes short of an old-format field of %d bytes",
                       static_cast<unsigned long long>(count - static_cast<long long>(readEnd_ - readPos_)),
                       count));
  read(out, static_cast<unsigned>(count));
}

// Names the record by current_, which is -1 until GetRecord has selected one.
void vcCache::failDamaged(const WString& what) const {
  const WString name = displayName_.empty() ? W("(unnamed)") : displayName_;
  throw Exception(u"Cache \"%ls\" is damaged: record %d (numbered from 0): %ls", name.c_str(), current_,
                  what.c_str());
}

// Only appends; the node becomes part of a record at the next SaveRecord.
void vcCache::AddNode(const iNode* node) {
  if (!node) throw Exception(u"Cannot dereference a NULL pointer");
  caches::ByteSink out(ownBytes());
  caches::encodeNode(out, node);
}

Ptr<iNode> vcCache::GetNode() {
  caches::ByteSource in(bytes() + readPos_, static_cast<std::size_t>(readEnd_ - readPos_));
  try {
    Ptr<iNode> node = caches::decodeNode(in);
    // Reached only when decoding succeeded, so a damaged encoding leaves the read position where
    // it was.
    readPos_ = static_cast<std::uint64_t>(in.position() - bytes());
    return node;
  } catch (const caches::ByteShortage& e) {
    failDamaged(W("the node encoding ") + fromUtf8(e.what));
  }
}

void vcCache::AddRecordContent(const iPropertyCollection* properties, const iNode* dataNode) {
  caches::ByteSink out(ownBytes());
  out.wideText(recordContentNodeType());
  caches::encodeProperties(out, properties);
  encodeContentChild(out, dataNode);
}

void vcCache::GetRecordContent(iPropertyCollection* properties, Ptr<iNode>& dataNode) {
  caches::ByteSource in(bytes() + readPos_, static_cast<std::size_t>(readEnd_ - readPos_));
  try {
    WString type;
    // A copy of the source reads the leading text, so that in still stands at the start if the
    // record turns out to be a plain node, whose decoding needs that text again.
    caches::ByteSource peek = in;
    peek.wideText(type);
    if (type != recordContentNodeType()) {
      // A plain node is handed over whole as the data node, and properties is left untouched.
      dataNode = caches::decodeNode(in);
    } else {
      in = peek;
      if (properties) {
        caches::decodeProperties(in, *properties);
      } else {
        // Unwanted properties are decoded all the same, because the child nodes start only where
        // they end.
        auto scratch = CPropertyCollection::newInstance();
        caches::decodeProperties(in, *scratch);
      }
      decodeContentChildren(in, dataNode);
    }
    readPos_ = static_cast<std::uint64_t>(in.position() - bytes());
  } catch (const caches::ByteShortage& e) {
    failDamaged(W("the record content ") + fromUtf8(e.what));
  }
}

// Like AddRecordContent but with no leading type text, so the reader cannot tell the two layouts
// apart and must call the matching getter.
void vcCache::AddCompactRecordContent(const iPropertyCollection* properties, const iNode* dataNode) {
  caches::ByteSink out(ownBytes());
  caches::encodeNamedProperties(out, properties, names_);
  encodeContentChild(out, dataNode);
}

void vcCache::GetCompactRecordContent(iPropertyCollection* properties, Ptr<iNode>& dataNode) {
  caches::ByteSource in(bytes() + readPos_, static_cast<std::size_t>(readEnd_ - readPos_));
  try {
    if (properties) {
      caches::decodeNamedProperties(in, *properties, names_);
    } else {
      auto scratch = CPropertyCollection::newInstance();
      caches::decodeNamedProperties(in, *scratch, names_);
    }
    decodeContentChildren(in, dataNode);
    readPos_ = static_cast<std::uint64_t>(in.position() - bytes());
  } catch (const caches::ByteShortage& e) {
    failDamaged(W("the record content ") + fromUtf8(e.what));
  }
}

// ParseCommonCompactContent passes the parser's result on unchanged, so callers comparing it with
// the class's constant need both to be equal.
static_assert(vcCache::kNotCommon == caches::kNotCommon);

// Works on the bytes it is given and leaves the read window alone. The entry and values it yields
// are what FillCommonCompactContent takes.
std::size_t vcCache::ParseCommonCompactContent(const unsigned char* p, std::size_t n,
                                               const CacheNameTable::Entry*& names, CachedScalar* values,
                                               std::size_t room) const noexcept {
  return caches::parseCommonNamedProperties(p, n, names_, names, values, room);
}

void vcCache::FillCommonCompactContent(iPropertyCollection& properties, const CacheNameTable::Entry& names,
                                       const CachedScalar* values, const unsigned char* end) {
  caches::fillCommonNamedProperties(properties, names, values, end);
}

void vcCache::Clear(iContext*) {
  data_.clear();
  mapped_.reset();
  mappedBytes_ = 0;
  ends_.clear();
  readPos_ = readEnd_ = 0;
  current_ = -1;
  version_ = kCurrentSerializationVersion;
  names_.clear();
}

// Replaces all content and closes the read window, so GetRecord must come before the next read.
// The ends are taken as given and must be offsets into bytes.
void vcCache::adoptRecords(std::vector<unsigned char> bytes, std::vector<std::uint64_t> ends, int version) {
  data_ = std::move(bytes);
  mapped_.reset();
  mappedBytes_ = 0;
  ends_ = std::move(ends);
  readPos_ = readEnd_ = 0;
  current_ = -1;
  version_ = version;
  names_.clear();
}

void vcCache::adoptRecords(std::vector<unsigned char> bytes, std::vector<std::uint64_t> ends, int version,
                           CacheNameTable names) {
  adoptRecords(std::move(bytes), std::move(ends), version);
  // Set after the call above, which empties the table.
  names_ = std::move(names);
}

void vcCache::adoptRecords(std::shared_ptr<const unsigned char> mapped, std::size_t byteCount,
                           std::vector<std::uint64_t> ends, int version, CacheNameTable names) {
  // Starts from an empty own buffer; the mapping is set afterwards because the inner call drops
  // it.
  adoptRecords(std::vector<unsigned char>(), std::move(ends), version, std::move(names));
  mapped_ = std::move(mapped);
  mappedBytes_ = mapped_ ? byteCount : 0;
}

}  // namespace quorl
