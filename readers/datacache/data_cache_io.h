#pragma once
// CDataCacheIO: keeps a pipeline's records in a named persistent cache and gives them back.
// Writer stores the incoming records (or a numbered range of them), Reader replays a stored cache
// (or a range of it), Delete removes one, List emits one record per stored cache, and under a
// checkpoint behaviour the component stores the passing records and then replays them.

#include "kex/component_base.h"
#include "quorl/index_data_utils.h"
#include "quorl/persistent_cache.h"
#include "readers/datacache/cache_join_parameters.h"
#include "readers/datacache/cache_listing.h"
#include "readers/datacache/cache_read_ahead.h"
#include "readers/datacache/cache_write_behind.h"
#include "readers/datacache/data_cache_settings.h"

class CDataCacheIO
    : public kex::Component<CDataCacheIO,
                            kex::Identity<quorl::ComponentObject, quorl::iIndexData,
                                          quorl::iIndexDataIterator, quorl::iCheckpointBehavior>,
                            quorl::ComponentObject, quorl::iIndexData, quorl::iIndexDataIterator,
                            quorl::iCheckpointBehavior, quorl::CIndexDataUtils> {
 public:
  static constexpr kex::ComponentValues kValues{"Korvath.DataCacheIO.1", u"CDataCacheIO", "CDataCacheIO",
                                                u"Cannot clone CDataCacheIO"};
  CDataCacheIO() = default;
  CDataCacheIO(const CDataCacheIO&) : CDataCacheIO() { refuseCopy(); }

  quorl::ComponentState onInitialize(quorl::iContext* ctx) override;
  quorl::ComponentState onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) override;
  void onFinalize(quorl::iContext* ctx) override;
  void setCheckpointBehavior(quorl::CheckpointBehavior behavior) override;

  void createIndex(quorl::iContext* ctx, const quorl::Array<quorl::WString>& keyNames, bool caseSensitive,
                   const quorl::ClassTag& keyType, bool flag, bool listType) override;
  int getDataByKey(quorl::iPropertyCollection* key,
                   quorl::Array<quorl::Ptr<quorl::iDataRecord>>& out) override;
  int resetKey() override;
  int getNextDataByKey(quorl::iPropertyCollection* key, quorl::Ptr<quorl::iDataRecord>& out) override;
  long long getDataCountByKey(quorl::iPropertyCollection* key) override;

  /// Fills the listing of the caches in the current category and scope.
  void BuildCacheList(quorl::iContext* ctx);

  // Keyed lookup (cache_keyed_lookup.cpp).
  /// Starts the index over the stored records, filling it unless the index file could be reused.
  void InitializeIndex(quorl::iContext* ctx, const quorl::Array<quorl::WString>& names, bool caseSensitive,
                       const quorl::ClassTag& keyType, bool flag, bool listType,
                       const quorl::WString& indexFilePath, bool keepOpen);
  void addDataRecordToIndex(quorl::iDataRecord* record, long long position,
                            const quorl::Array<quorl::WString>& names);

 private:
  using CacheMode = kex::datacache::CacheMode;

  void resetRunState();
  void readCacheIdentifier(quorl::iPropertyCollection* params);
  void prepareCheckpointCache(quorl::iPropertyCollection* params);
  quorl::ComponentState answerForMode() const;
  quorl::ComponentState produce(quorl::iContext* ctx, quorl::iDataRecord* record);
  quorl::ComponentState replay(quorl::iContext* ctx, quorl::iDataRecord* record);
  quorl::ComponentState listNext(quorl::iDataRecord* record);
  quorl::ComponentState consume(quorl::iDataRecord* record);
  bool pastRangeEnd(int position) const;
  /// Starts reading the records of the replay ahead on a second thread when there are many.
  void startReadAhead();
  /// Hands the encoding of the write's records to other threads once it has gone on for a while.
  void startWriteBehind();
  /// Stores the records still being encoded behind the write into cache_.
  void finishWriting();
  quorl::WString indexFilePath() const;
  /// Reads the stored record at an index position into a new record.
  quorl::Ptr<quorl::iDataRecord> recordAt(long long position);

  quorl::WString cacheId_;
  quorl::WString indexSwitchText_;
  CacheMode mode_ = CacheMode::kReader;
  quorl::CheckpointBehavior checkpoint_ = quorl::kCheckpointNone;
  kex::datacache::CacheSettings settings_;
  int readPosition_ = 0;
  int writeCounter_ = 0;
  bool cacheFound_ = false;
  bool firstWritePending_ = false;
  bool snapshotLoaded_ = false;
  bool written_ = false;
  bool rewriting_ = false;  // this run started the cache afresh and has not yet published it
  quorl::Ptr<quorl::vcPersistentCache> cache_;
  kex::datacache::CacheListing listing_;
  kex::datacache::JoinSettings join_;
  bool indexOpen_ = false;  // a Writer run keeps its index open until onFinalize
  quorl::WString keyText_;
  // Reads cache_'s records ahead during a long replay; stopped before anything changes cache_.
  std::unique_ptr<kex::datacache::CacheReadAhead> readAhead_;
  int readWorkers_ = 0;  // worker threads the host grants a replay's read-ahead
  // Encodes a long write's records on other threads; its records are in cache_ once finished.
  int writeWorkers_ = 0;
  int serialWrites_ = 0;  // records this run wrote before the encoding went to other threads
  std::unique_ptr<kex::datacache::CacheWriteBehind> writeBehind_;
};
