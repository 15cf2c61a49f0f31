// The data cache as the lookup side of a join: a hash from key texts to stored record numbers,
// built by a Writer run with "Create Index for Join" or by createIndex over the stored cache, and
// look-ups that read the matching records back from the cache.

#include "quorl/cache_record_codec.h"
#include "quorl/context.h"
#include "readers/datacache/data_cache_io.h"

using quorl::WString;

WString CDataCacheIO::indexFilePath() const {
  return cache_ ? cache_->GetCacheDirectory() + WString(u"/cache_stats.bin") : WString();
}

void CDataCacheIO::InitializeIndex(quorl::iContext* ctx, const quorl::Array<WString>& names,
                                   bool caseSensitive, const quorl::ClassTag& keyType, bool flag,
                                   bool listType, const WString& indexFilePath, bool keepOpen) {
  wrap(u"InitializeIndex", [&] {
    if (!cache_) quorl::throwNullDereference();
    readAhead_.reset();
    // A Writer run has prepared the cache itself: reloading would bring back the records that a
    // run without append has just set aside.
    if (mode_ != CacheMode::kWriter) cache_->ReloadCacheSnapshot();
    indexFileName().clear();
    const int count = cache_->getRecordCount();
    InitializeHash(ctx, caseSensitive, keyType, flag, listType, 0xFFFFFFFFu, names, indexSwitchText_,
                   indexFilePath, count, keepOpen);
    // An index file fits the snapshot in the folder when it was checked; if another writer has
    // replaced the snapshot since it was loaded here, that index may describe the other records,
    // so the records held are indexed afresh, in memory only.
    if (!fillRequired() && count > 0 && !cache_->IsSnapshotCurrent())
      InitializeHash(ctx, caseSensitive, keyType, flag, listType, 0xFFFFFFFFu, names,
                     quorl::WString(u"false"), indexFilePath, count, keepOpen);
    if (!fillRequired()) return;
    quorl::Ptr<quorl::iDataRecord> record(quorl::CDataRecord::newInstance());
    for (int i = 0; i < count; ++i) {
      cache_->GetRecord(i);
      quorl::coding::readRecord(*cache_, record);
      addDataRecordToIndex(record.get(), i, names);
    }
    keyText_.clear();
    if (!keepOpen) {
      // Stored as an index of the snapshot these records came from, whatever the folder holds now.
      setSourceDescription(cache_->DescribeSnapshot());
      CloseIndexFile(count);
    }
  });
}

void CDataCacheIO::addDataRecordToIndex(quorl::iDataRecord* record, long long position,
                                        const quorl::Array<WString>& names) {
  wrap(u"addDataRecordToIndex", [&] {
    if (!record) quorl::throwNullDereference();
    quorl::iPropertyCollection* props = record->getProperties();
    if (!props) quorl::throwNullDereference();
    if (listType()) {
      for (const WString& name : names)
        if (const quorl::iProperty* p = props->findProperty(name); p && p->getValue())
          AddToHash(p->getValue()->getString(), position);
      return;
    }
    if (GetKey(props, keyText_)) AddToHash(keyText_, position);
  });
}

void CDataCacheIO::createIndex(quorl::iContext* ctx, const quorl::Array<WString>& keyNames,
                               bool caseSensitive, const quorl::ClassTag& keyType, bool flag, bool listType) {
  wrap(u"createIndex", [&] {
    if (!ctx || !ctx->getWritableParameters()) quorl::throwNullDereference();
    ctx->getWritableParameters()->setString(WString(u"Mode"), WString(u"Reader"));
    onInitialize(ctx);
    WString path = indexFilePath();
    if (!cache_) indexSwitchText_ = WString(u"false");
    InitializeIndex(ctx, keyNames, caseSensitive, keyType, flag, listType, path, false);
  });
}

quorl::Ptr<quorl::iDataRecord> CDataCacheIO::recordAt(long long position) {
  quorl::Ptr<quorl::iDataRecord> record(quorl::CDataRecord::newInstance());
  cache_->GetRecord(static_cast<int>(static_cast<std::uint32_t>(position)));
  quorl::coding::readRecord(*cache_, record);
  return record;
}

int CDataCacheIO::getDataByKey(quorl::iPropertyCollection* key,
                               quorl::Array<quorl::Ptr<quorl::iDataRecord>>& out) {
  return wrap(u"getDataByKey", [&]() -> int {
    out.clear();
    const int result = setKey(key);
    if (result != quorl::iIndexData::kMatched) return result;
    out.resize(matchCount());
    for (std::size_t i = 0; i < matchCount(); ++i) out[i] = recordAt(matches()[i]);
    return quorl::iIndexData::kMatched;
  });
}

int CDataCacheIO::getNextDataByKey(quorl::iPropertyCollection* key, quorl::Ptr<quorl::iDataRecord>& out) {
  return wrap(u"getNextDataByKey", [&]() -> int {
    out.reset();
    const int result = setKey(key);
    if (result != quorl::iIndexData::kMatched) return result;
    if (cursor() >= matchCount()) return quorl::iIndexData::kNoFurtherMatch;
    out = recordAt(matches()[cursor()]);
    ++cursor();
    return quorl::iIndexData::kMatched;
  });
}

long long CDataCacheIO::getDataCountByKey(quorl::iPropertyCollection* key) {
  return wrap(u"getDataCountByKey", [&]() -> long long {
    setKey(key);
    return static_cast<long long>(matchCount());
  });
}

int CDataCacheIO::resetKey() {
  return wrap(u"resetKey", [&]() -> int { return setKey(nullptr); });
}
