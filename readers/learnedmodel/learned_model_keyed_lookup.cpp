// The learned model reader as the lookup side of a join: createIndex reads every record the
// reader's parameters select into a record cache and indexes their positions by key text; the
// look-ups read the matching records back from that cache.

#include "quorl/cache_record_codec.h"
#include "readers/learnedmodel/learned_model_reader.h"

using quorl::Array;
using quorl::Ptr;
using quorl::WString;

// Runs a complete read first and then answers key queries from the stored copies. The number
// returned by SaveRecord ties the two stores together: index_ files it under the key text, and the
// look-ups hand it to GetRecord. getDataByKey collects all matches in one call, while
// getDataCountByKey, getNextDataByKey and resetKey work through the current key held in index_.
// createIndex has to run before any of them.
void CLearnedModelReader::createIndex(quorl::iContext* ctx, const Array<WString>& keyNames,
                                      bool caseSensitive, const quorl::ClassTag&, bool, bool) {
  wrap(u"createIndex", [&] {
    onInitialize(ctx);
    index_.initialize(keyNames, caseSensitive);
    indexCache_.Clear(ctx);
    indexRecord_ = quorl::CDataRecord::newInstance(true);
    indexRecord_->setOutcome(1);
    for (;;) {
      const quorl::ComponentState state = onProcess(ctx, indexRecord_.get());
      if (state == quorl::kStateDone) break;
      // Calls that only moved on to the next model or property come back with outcome 0 and are
      // not stored. A record for which getKey fails stays in the cache without an index entry, so
      // no key leads to it.
      if (indexRecord_->getOutcome() != 0) {
        quorl::coding::writeRecord(indexCache_, indexRecord_.get());
        const int number = indexCache_.SaveRecord();
        if (index_.getKey(indexRecord_->getProperties(), scratchText_)) index_.add(scratchText_, number);
      }
      // Each call fills a fresh record, as the host hands out.
      indexRecord_->reset();
      indexRecord_->setOutcome(1);
    }
  });
}

// Tells a key that cannot be formed (kNoKey) from one that no record has (kNoMatch); out is empty
// in both cases. Each match becomes a new record, in the order the index lists the positions.
int CLearnedModelReader::getDataByKey(quorl::iPropertyCollection* key, Array<Ptr<quorl::iDataRecord>>& out) {
  return wrap(u"getDataByKey", [&]() -> int {
    out.clear();
    if (!index_.getKey(key, scratchText_)) return quorl::iIndexData::kNoKey;
    const Array<long long>& positions = index_.find(scratchText_);
    if (positions.empty()) return quorl::iIndexData::kNoMatch;
    out.setSize(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
      Ptr<quorl::iDataRecord> rec(quorl::CDataRecord::newInstance(false).get());
      indexCache_.GetRecord(static_cast<int>(positions[i] & 0xFFFFFFFF));
      quorl::coding::readRecord(indexCache_, rec);
      out[i] = rec;
    }
    return quorl::iIndexData::kMatched;
  });
}

// Makes key the current key of index_ as a side effect, which getNextDataByKey shares.
long long CLearnedModelReader::getDataCountByKey(quorl::iPropertyCollection* key) {
  return wrap(u"getDataCountByKey", [&]() -> long long {
    index_.setKey(key);
    return static_cast<long long>(index_.positions().size());
  });
}

// Hands the key to setKey on each call before taking a single position, so whether a repeated key
// continues or starts over is settled there. out is null unless the answer is kMatched.
int CLearnedModelReader::getNextDataByKey(quorl::iPropertyCollection* key, Ptr<quorl::iDataRecord>& out) {
  return wrap(u"getNextDataByKey", [&]() -> int {
    out.reset();
    const int result = index_.setKey(key);
    if (result != quorl::iIndexData::kMatched) return result;
    if (!index_.hasNext()) return quorl::iIndexData::kNoFurtherMatch;
    getDataAtPosition(index_.next(), out);
    return quorl::iIndexData::kMatched;
  });
}

// The cache numbers records with an int, so only the low 32 bits of the position are used;
// position 7 reads record 7.
void CLearnedModelReader::getDataAtPosition(long long position, Ptr<quorl::iDataRecord>& out) {
  wrap(u"getDataAtPosition", [&] {
    out = quorl::CDataRecord::newInstance(false).get();
    indexCache_.GetRecord(static_cast<int>(position & 0xFFFFFFFF));
    quorl::coding::readRecord(indexCache_, out);
  });
}

int CLearnedModelReader::resetKey() {
  return wrap(u"resetKey", [&]() -> int { return index_.setKey(nullptr); });
}
