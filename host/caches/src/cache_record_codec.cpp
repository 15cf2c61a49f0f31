#include "quorl/cache_record_codec.h"

#include <cstring>
#include <span>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace quorl::coding {

namespace {

using quorl::vcCache;

bool sameClassName(std::string_view a, const NarrowString& b) {
  if (!b) return false;
  if (a.size() != b->size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (quorl::foldAsciiCase(a[i]) != quorl::foldAsciiCase((*b)[i])) return false;
  return true;
}

// The record's class name as recordClassName gives it, without making a string.
const char* recordClassText(quorl::iDataRecord* record) {
  // The host record itself is told by its type without a call.
  if (typeid(*record) == typeid(quorl::CDataRecord) || record->findAs(quorl::CDataRecord::classTag()))
    return quorl::CDataRecord::classTag().text();
  return record->getClassTag().text();
}

quorl::Ptr<quorl::iDataRecord> makeRecord(const NarrowString& name) {
  if (name) {
    if (quorl::Object* made = quorl::newInstance(name->c_str())) {
      auto* record = static_cast<quorl::iDataRecord*>(made->getAs(quorl::iDataRecord::classTag()));
      if (record) return record;
      // Not a record: nothing holds the object, so it is destroyed here.
      auto* counted = static_cast<quorl::CountedObject*>(made->getAs(quorl::CountedObject::classTag()));
      if (!counted || counted->refCount() == 0) made->deleteInstance();
      return nullptr;
    }
    // The host record class is made directly when the class registry does not know it.
    if (sameClassName(quorl::CDataRecord::classTag().text(), name))
      return quorl::CDataRecord::newInstance(false);
  }
  return nullptr;
}

// Whether a name table entry names the class whose tag text is classText.
bool namesClass(const quorl::CacheNameTable::Entry& entry, const char* classText) {
  if (entry.matchedClass.get() == classText) return true;
  const quorl::WString& name = entry.names[0];
  const std::size_t n = std::strlen(classText);
  if (name.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (quorl::foldAsciiCase(name[i]) !=
        static_cast<quorl::wchar>(quorl::foldAsciiCase(static_cast<unsigned char>(classText[i]))))
      return false;
  entry.matchedClass.set(classText);
  return true;
}

// The class entry of a number a compact record starts with.
const quorl::CacheNameTable::Entry& classEntry(const vcCache& cache, int number) {
  const quorl::CacheNameTable::Entry* entry =
      number >= 0 ? cache.nameTable().find(static_cast<std::uint64_t>(number)) : nullptr;
  if (!entry || entry->names.size() != 1)
    failRecord(cache, quorl::format(u"Bad class name number %d (the cache holds %zu names)", number,
                                    cache.nameTable().size()));
  return *entry;
}

// Takes the class number, record code, outcome and content flag a compact record starts with
// at once when each is a single byte (the usual case); answers whether they were.
bool readSingleByteFields(vcCache& cache, int (&fields)[4]) {
  if (cache.getRemainingBytes() < 4) return false;
  const unsigned char* p = cache.getCurrentBytes();
  for (int k = 0; k < 4; ++k)
    if (static_cast<unsigned char>(p[k] - 1) < 3) return false;  // 1, 2, 3 start longer forms
  for (int k = 0; k < 4; ++k) fields[k] = static_cast<signed char>(p[k]) >> 2;
  cache.skipBytes(4);
  return true;
}

// Reads a compact record (serialization version 4).
void readCompactRecord(vcCache& cache, quorl::Ptr<quorl::iDataRecord>& record) {
  int fields[4];
  const bool single = readSingleByteFields(cache, fields);
  if (!single) fields[0] = readCompactInt(cache);
  const quorl::CacheNameTable::Entry& entry = classEntry(cache, fields[0]);
  if (!single)
    for (int k = 1; k < 4; ++k) fields[k] = readCompactInt(cache);
  const bool keep = record && namesClass(entry, recordClassText(record.get()));
  if (!keep) record = makeRecord(quorl::toUtf8(entry.names[0]));
  record->setRecordCode(fields[1]);
  record->setOutcome(fields[2]);
  const int nodeFlag = fields[3];
  quorl::iPropertyCollection* props = record->getProperties();
  if (props) props->clearProperties();
  if (nodeFlag == 0) {
    record->setNode(nullptr);
    return;
  }
  quorl::Ptr<quorl::iNode> node;
  try {
    cache.GetCompactRecordContent(props, node);
  } catch (...) {
    // Properties refilled before the damage are not left holding a mix of two records.
    if (props) props->clearProperties();
    throw;
  }
  record->setNode(node.get());
}

// Rewrites every record of an old-format cache in the current format. The node content after
// the four leading fields is the same in both formats and is copied as it is.
void convertToCurrentFormat(vcCache& cache) {
  const int count = cache.getRecordCount();
  std::vector<unsigned char> pending(
      cache.recordBytes().begin() + static_cast<std::ptrdiff_t>(cache.getDataByteCount()),
      cache.recordBytes().end());
  auto converted = quorl::make<vcCache>();
  converted->setDisplayName(cache.getDisplayName());
  std::vector<unsigned char> rest;
  for (int i = 0; i < count; ++i) {
    cache.GetRecord(i);
    NarrowString name;
    readNarrowString(cache, name);
    const int code = readOldInt(cache);
    const int outcome = readOldInt(cache);
    const int nodeFlag = readOldInt(cache);
    rest.resize(static_cast<std::size_t>(cache.getRemainingBytes()));
    cache.read(rest.data(), static_cast<unsigned>(rest.size()));
    writeNarrowString(*converted, name);
    writeCompactInt(*converted, code);
    writeCompactInt(*converted, outcome);
    writeCompactInt(*converted, nodeFlag);
    converted->write(rest.data(), static_cast<unsigned>(rest.size()));
    converted->SaveRecord();
  }
  const std::span<const unsigned char> convertedBytes = converted->recordBytes();
  std::vector<unsigned char> bytes(convertedBytes.begin(), convertedBytes.end());
  bytes.insert(bytes.end(), pending.begin(), pending.end());
  cache.adoptRecords(std::move(bytes), converted->recordEnds(), vcCache::kCurrentSerializationVersion);
}

}  // namespace

bool parseCommonRecord(const vcCache& cache, int index, CommonRecord& out, quorl::CachedScalar* values,
                       std::size_t room) noexcept {
  if (cache.getSerializationVersion() < vcCache::kCompactSerializationVersion) return false;
  const std::span<const unsigned char> bytes = cache.recordAt(index);
  const unsigned char* p = bytes.data();
  // The class number, record code, outcome and content flag, each a single byte.
  if (bytes.size() < 4) return false;
  for (int k = 0; k < 4; ++k)
    if (static_cast<unsigned char>(p[k] - 1) < 3) return false;  // 1, 2, 3 start longer forms
  const int number = static_cast<signed char>(p[0]) >> 2;
  out.code = static_cast<signed char>(p[1]) >> 2;
  out.outcome = static_cast<signed char>(p[2]) >> 2;
  if ((static_cast<signed char>(p[3]) >> 2) != 1) return false;
  out.classEntry = number >= 0 ? cache.nameTable().find(static_cast<std::uint64_t>(number)) : nullptr;
  if (!out.classEntry || out.classEntry->names.size() != 1) return false;
  out.begin = p;
  out.end = p + bytes.size();
  return cache.ParseCommonCompactContent(p + 4, bytes.size() - 4, out.names, values, room) !=
         vcCache::kNotCommon;
}

bool fillCommonRecord(const CommonRecord& in, const quorl::CachedScalar* values, quorl::iDataRecord& record) {
  if (!namesClass(*in.classEntry, recordClassText(&record))) return false;
  record.setRecordCode(in.code);
  record.setOutcome(in.outcome);
  if (quorl::iPropertyCollection* props = record.getProperties()) {
    props->clearProperties();
    vcCache::FillCommonCompactContent(*props, *in.names, values, in.end);
  }
  record.setNode(nullptr);
  return true;
}

std::string recordClassName(quorl::iDataRecord* record) {
  // The host record does not name its own class through getClassTag, so it is asked by identity.
  if (record->findAs(quorl::CDataRecord::classTag())) return quorl::CDataRecord::classTag().text();
  return record->getClassTag().text();
}

const char* classTextOf(quorl::iDataRecord* record) { return recordClassText(record); }

vcCache& writeRecord(vcCache& cache, quorl::iDataRecord* record) {
  if (!record) quorl::throwNullDereference();
  if (cache.getSerializationVersion() < vcCache::kCurrentSerializationVersion) {
    if (cache.getRecordCount() == 0)
      cache.setSerializationVersion(vcCache::kCurrentSerializationVersion);
    else
      convertToCurrentFormat(cache);
  }
  const bool compact = cache.getSerializationVersion() >= vcCache::kCompactSerializationVersion;
  if (compact)
    writeCompactInt(cache,
                    static_cast<int>(cache.nameTable().internName(quorl::fromUtf8(recordClassText(record)))));
  else
    writeNarrowString(cache, recordClassName(record));
  writeCompactInt(cache, record->getRecordCode());
  writeCompactInt(cache, record->getOutcome());
  // The record's properties travel with its node: a record carrying either gets the flag.
  quorl::iPropertyCollection* props = record->getProperties();
  const bool hasContent = record->hasNode() || (props && props->getCount() > 0);
  writeCompactInt(cache, hasContent ? 1 : 0);
  if (hasContent) {
    if (compact)
      cache.AddCompactRecordContent(props, record->getNode());
    else
      cache.AddRecordContent(props, record->getNode());
  }
  return cache;
}

vcCache& readRecord(vcCache& cache, quorl::Ptr<quorl::iDataRecord>& record) {
  if (cache.getSerializationVersion() >= vcCache::kCompactSerializationVersion) {
    readCompactRecord(cache, record);
    return cache;
  }
  // The class name's buffer is kept from record to record of a thread.
  thread_local NarrowString name;
  readNarrowString(cache, name);
  const bool keep = record && sameClassName(recordClassText(record.get()), name);
  if (!keep) record = makeRecord(name);
  const int code = readInt(cache);
  record->setRecordCode(code);
  const int outcome = readInt(cache);
  record->setOutcome(outcome);
  const int nodeFlag = readInt(cache);
  quorl::iPropertyCollection* props = record->getProperties();
  if (props) props->clearProperties();
  if (nodeFlag != 0) {
    quorl::Ptr<quorl::iNode> node;
    cache.GetRecordContent(props, node);
    record->setNode(node.get());
  } else {
    record->setNode(nullptr);
  }
  return cache;
}

}  // namespace quorl::coding
