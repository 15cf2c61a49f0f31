#include "readers/datacache/data_cache_io.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "quorl/cache_record_codec.h"
#include "quorl/checkpoint_cache.h"
#include "quorl/constants.h"
#include "quorl/context.h"
#include "quorl/util.h"
#include "quorl/worker_threads.h"

KEX_COMPONENT_STATICS(CDataCacheIO)

void CDataCacheIO::resetRunState() {
  settings_.rangeMinimum = 1;
  settings_.rangeMaximum = 0;
  settings_.append = false;
  settings_.jobId.clear();
  settings_.category = quorl::WString(quorl::KVR_DefaultCacheCategory);
  settings_.location = quorl::vcPersistentCache::kJobOnly;
  settings_.scopeText = quorl::WString(u"Job Only");
  indexSwitchText_ = quorl::WString(u"false");
  cacheId_.clear();
  listing_.clear();
}

void CDataCacheIO::readCacheIdentifier(quorl::iPropertyCollection* params) {
  const quorl::iProperty* id = quorl::util::findParameter(params, u"CacheID");
  if (id && id->getValue() && id->getValue()->findString(cacheId_))
    cacheId_ = quorl::util::trimBlanks(cacheId_);
  if (!cacheId_.empty()) return;
  if (const quorl::iProperty* source = quorl::util::findParameter(params, quorl::KVR_Source);
      source && source->getValue())
    cacheId_ = source->getValue()->getString();
}

void CDataCacheIO::prepareCheckpointCache(quorl::iPropertyCollection* params) {
  quorl::WString checkpointId;
  const quorl::iProperty* p = quorl::util::findParameter(params, quorl::KVR_ComponentCheckpoint);
  if (p && p->getValue()) checkpointId = p->getValue()->getString();
  if (!checkpointId.empty()) {
    cacheId_ = checkpointId;
    settings_.category = quorl::WString(quorl::KVR_CheckpointCacheCategory);
    if (checkpoint_ == quorl::kCheckpointNone) setCheckpointBehavior(quorl::kCheckpointRestore);
  }
  if (cacheId_.empty()) throw quorl::Exception(u"No cache or checkpoint identifier specified");
  if (!cache_) cache_ = quorl::make<quorl::vcCheckpointCache>(checkpoint_);
  if (checkpoint_ == quorl::kCheckpointSave) mode_ = CacheMode::kCheckpointSave;
  if (checkpoint_ == quorl::kCheckpointRestore) mode_ = CacheMode::kReader;
}

quorl::ComponentState CDataCacheIO::answerForMode() const {
  if (mode_ == CacheMode::kWriter) return quorl::kStateConsumes;
  if (mode_ == CacheMode::kCheckpointSave) return quorl::kStateCheckpointSave;
  return quorl::kStateMore;
}

quorl::ComponentState CDataCacheIO::onInitialize(quorl::iContext* ctx) {
  return wrap(quorl::KVR_FunctionNameOnInitialize, [&] {
    if (!ctx) quorl::throwNullDereference();
    quorl::iPropertyCollection* params = ctx->getParameters();
    if (!params) quorl::throwNullDereference();
    readAhead_.reset();
    writeBehind_.reset();
    serialWrites_ = 0;
    const int workers = quorl::parallel::workersFor(ctx->getHostSettings().threads);
    writeWorkers_ = std::min(workers, kex::datacache::CacheWriteBehind::kMostWorkers);
    readWorkers_ = std::max(workers, 0);  // the read-ahead takes no more than suit it
    resetRunState();
    readCacheIdentifier(params);
    if (checkpoint_ == quorl::kCheckpointNone) {
      mode_ = CacheMode::kReader;
      const quorl::iProperty* mode = quorl::util::findParameter(params, u"Mode");
      quorl::WString text;
      if (mode && mode->getValue() && mode->getValue()->findString(text))
        mode_ = kex::datacache::parseMode(text);
    }
    if (const quorl::iProperty* p = quorl::util::findParameter(params, u"UseIndexFile"); p && p->getValue())
      indexSwitchText_ = p->getValue()->getString();

    if (checkpoint_ == quorl::kCheckpointNone && (!cacheId_.empty() || mode_ == CacheMode::kList)) {
      kex::datacache::readOrdinaryCacheSettings(params, settings_);
      if (!cache_) cache_ = quorl::make<quorl::vcPersistentCache>();
    } else {
      prepareCheckpointCache(params);
    }

    if (mode_ == CacheMode::kList) {
      BuildCacheList(ctx);
      return quorl::kStateMore;
    }
    cacheFound_ =
        cache_ && cache_->Reset(ctx, settings_.category, cacheId_, settings_.jobId, settings_.location);
    join_ = kex::datacache::JoinSettings{};
    indexOpen_ = false;
    if (mode_ == CacheMode::kWriter && cache_) {
      kex::datacache::readJoinParameters(params, join_);
      if (join_.indexCreation) indexSwitchText_ = quorl::WString(u"true");
    }
    if (mode_ == CacheMode::kReader && !cacheFound_)
      throw quorl::Exception(u"Data cache not found:\nIdentifier=%ls\nCategory=%ls\nScope=%ls\nJobID=%ls",
                             cacheId_.c_str(), settings_.category.c_str(), settings_.scopeText.c_str(),
                             settings_.jobId.c_str());
    readPosition_ = settings_.rangeMinimum;
    writeCounter_ = 0;
    snapshotLoaded_ = false;
    written_ = false;
    rewriting_ = false;
    firstWritePending_ = true;
    return answerForMode();
  });
}

quorl::ComponentState CDataCacheIO::onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) {
  return wrap(quorl::KVR_FunctionNameOnProcess, [&] {
    if (!record) quorl::throwNullDereference();
    return record->isNewRecord() ? produce(ctx, record) : consume(record);
  });
}

quorl::ComponentState CDataCacheIO::produce(quorl::iContext* ctx, quorl::iDataRecord* record) {
  if (checkpoint_ == quorl::kCheckpointSave) setCheckpointBehavior(quorl::kCheckpointRestore);
  switch (mode_) {
    case CacheMode::kReader:
      return replay(ctx, record);
    case CacheMode::kDelete:
      if (cacheFound_) cache_->Delete();
      record->setOutcome(0);
      return quorl::kStateDone;
    case CacheMode::kList:
      return listNext(record);
    default:
      return answerForMode();
  }
}

void CDataCacheIO::startReadAhead() {
  readAhead_.reset();
  // Below this many records a replay is over before a second thread would pay for itself.
  constexpr int kReadAheadFrom = 4096;
  if (cache_->getSerializationVersion() < quorl::vcCache::kCompactSerializationVersion) return;
  int last = cache_->getRecordCount();  // positions are numbered from 1
  if (settings_.rangeMaximum > 0) last = std::min(last, settings_.rangeMaximum);
  if (last - readPosition_ + 1 < kReadAheadFrom) return;
  try {
    readAhead_ =
        std::make_unique<kex::datacache::CacheReadAhead>(*cache_, readPosition_ - 1, last - 1, readWorkers_);
  } catch (const std::bad_alloc&) {
    // No memory for the batches read ahead: the replay reads every record itself.
  }
}

bool CDataCacheIO::pastRangeEnd(int position) const {
  return position > cache_->getRecordCount() ||
         (settings_.rangeMaximum > 0 && position > settings_.rangeMaximum);
}

quorl::ComponentState CDataCacheIO::replay(quorl::iContext* ctx, quorl::iDataRecord* record) {
  if (!snapshotLoaded_) {
    readAhead_.reset();
    finishWriting();
    if (written_) {
      cache_->FlushCacheSnapshot();
      cache_->UnlockWriting();
      rewriting_ = false;
    } else {
      cache_->ReloadCacheSnapshot();
      if (!settings_.sizePropertyName.empty()) {
        if (quorl::iPropertyCollection* globals = ctx ? ctx->getGlobalProperties() : nullptr) {
          const quorl::IntegerValue count(cache_->getRecordCount());
          globals->setValue(settings_.sizePropertyName, &count);
        }
      }
      if (cache_->getRecordCount() == 0) {
        // The empty cache is published again, but only while no writer is at work and its
        // snapshot is still the empty one read: a writer's records are never replaced by it.
        if (cache_->TryLockForWriting()) {
          if (cache_->IsSnapshotCurrent()) cache_->FlushCacheSnapshot();
          cache_->UnlockWriting();
        }
        snapshotLoaded_ = true;
        record->setOutcome(0);
        return quorl::kStateDone;
      }
    }
    snapshotLoaded_ = true;
    startReadAhead();
  }
  if (pastRangeEnd(readPosition_)) {
    record->setOutcome(0);
  } else {
    const int index = readPosition_ - 1;
    if (!readAhead_ || !readAhead_->fill(index, *record)) {
      cache_->GetRecord(index);
      quorl::Ptr<quorl::iDataRecord> target(record);
      quorl::coding::readRecord(*cache_, target);
    }
    // A checkpoint replay keeps the outcome stored with each record, but one stored unmarked is
    // marked passed here (what unmarked means), so that the call answering 0 for the last record
    // still hands it on.
    if (checkpoint_ == quorl::kCheckpointNone || record->getOutcome() == -1) record->setOutcome(1);
  }
  ++readPosition_;
  if (pastRangeEnd(readPosition_)) {
    readAhead_.reset();
    return quorl::kStateDone;
  }
  return quorl::kStateMore;
}

quorl::ComponentState CDataCacheIO::listNext(quorl::iDataRecord* record) {
  const auto position = static_cast<std::size_t>(readPosition_);
  if (position >= listing_.size()) {
    record->setOutcome(0);
    return quorl::kStateDone;
  }
  quorl::iPropertyCollection* props = record->getProperties();
  if (!props) quorl::throwNullDereference();
  listing_.describe(position, settings_.scopeText, *props);
  // Marked passed: the host may reuse a record whose outcome an earlier stage set, and the call
  // that answers 0 for the last entry still hands that entry on.
  record->setOutcome(1);
  ++readPosition_;
  return static_cast<std::size_t>(readPosition_) >= listing_.size() ? quorl::kStateDone : quorl::kStateMore;
}

quorl::ComponentState CDataCacheIO::consume(quorl::iDataRecord* record) {
  if (!cache_) quorl::throwNullDereference();
  if (firstWritePending_) {
    // The whole write holds the cache's lock, so that writers follow one another. An appender
    // reads the cache only once it holds the lock: what another writer published meanwhile (a
    // cache it made since this run started included) is kept.
    cache_->LockForWriting();
    if (settings_.append && cache_->ReloadCacheSnapshot()) {
      writeCounter_ = cache_->getRecordCount();
    } else {
      // The cache starts empty; the stored snapshot is replaced only when this run publishes its
      // own, so a run that dies midway leaves the previous cache whole.
      cache_->BeginRewrite();
      rewriting_ = true;
    }
    firstWritePending_ = false;
    // A cache started afresh (or still empty) stores compact records; one holding records of an
    // earlier format keeps that format.
    if (cache_->getRecordCount() == 0)
      cache_->setSerializationVersion(quorl::vcCache::kCompactSerializationVersion);
    if (join_.indexCreation) {
      InitializeIndex(nullptr, join_.names, join_.caseSensitive, *join_.keyType, true, join_.listType,
                      indexFilePath(), true);
      indexOpen_ = true;
    }
  }
  ++writeCounter_;
  if (writeCounter_ >= settings_.rangeMinimum &&
      (settings_.rangeMaximum == 0 || writeCounter_ <= settings_.rangeMaximum)) {
    int stored;
    if (writeBehind_) {
      stored = writeBehind_->add(record);
    } else {
      try {
        quorl::coding::writeRecord(*cache_, record);
      } catch (...) {
        // The bytes of the record that could not be written do not stay to start the next one.
        cache_->DiscardPendingRecord();
        throw;
      }
      stored = cache_->SaveRecord();
      startWriteBehind();
    }
    if (indexOpen_ && !join_.names.empty()) addDataRecordToIndex(record, stored, join_.names);
    record->setOutcome(0);
    written_ = true;
  }
  return answerForMode();
}

void CDataCacheIO::startWriteBehind() {
  // Below this many records a write is over before other threads would pay for themselves.
  constexpr int kWriteBehindFrom = 1024;
  // Without workers too: the records then go into the snapshot file as they come, encoded on the
  // caller's thread, instead of all being held until it is published.
  if (writeWorkers_ < 0 || ++serialWrites_ < kWriteBehindFrom) return;
  if (cache_->getSerializationVersion() < quorl::vcCache::kCompactSerializationVersion) return;
  try {
    // The records go straight into the snapshot this run publishes.
    writeBehind_ = std::make_unique<kex::datacache::CacheWriteBehind>(
        *cache_, writeWorkers_, kex::datacache::CacheWriteBehind::kBatchRecords, cache_.get());
  } catch (const std::bad_alloc&) {
    // No memory for the batches: the write encodes every record itself.
  }
  writeWorkers_ = -1;  // tried once a run
}

void CDataCacheIO::finishWriting() {
  if (!writeBehind_) return;
  const std::unique_ptr<kex::datacache::CacheWriteBehind> behind = std::move(writeBehind_);
  try {
    behind->finish();
  } catch (...) {
    // A snapshot whose records could not all be written is never published: its file goes.
    if (cache_->IsStreaming()) cache_->Clear(nullptr);
    throw;
  }
}

void CDataCacheIO::onFinalize(quorl::iContext* ctx) {
  wrap(quorl::KVR_FunctionNameOnFinalize, [&] {
    readAhead_.reset();
    // The write lock goes with the end of the run, whatever happens on the way.
    struct Unlock {
      quorl::vcPersistentCache* cache;
      ~Unlock() {
        if (cache) cache->UnlockWriting();
      }
    } unlock{cache_.get()};
    finishWriting();
    if (cache_ && written_ && !snapshotLoaded_) {
      cache_->FlushCacheSnapshot();
      rewriting_ = false;
    } else if (cache_ && rewriting_ && !written_) {
      cache_->Delete();  // the run kept none of its records: the cache ends up empty, i.e. gone
      rewriting_ = false;
    }
    if (indexOpen_) {
      // After the snapshot is published, so that the index file describes it.
      // Stored as an index of the snapshot this run published, even if another writer has
      // replaced it since (a later lookup then sees the index does not fit and rebuilds it).
      if (cache_ && written_) {
        setSourceDescription(cache_->DescribeSnapshot());
        CloseIndexFile(cache_->getRecordCount());
      }
      indexOpen_ = false;
    }
    if (cache_) {
      cache_->Clear(nullptr);
      if (settings_.deleteWhenFinished) cache_->Delete();
    }
    (void)ctx;
  });
}

void CDataCacheIO::setCheckpointBehavior(quorl::CheckpointBehavior behavior) {
  checkpoint_ = behavior;
  if (behavior == quorl::kCheckpointSave) mode_ = CacheMode::kCheckpointSave;
  if (behavior == quorl::kCheckpointRestore) mode_ = CacheMode::kReader;
}

void CDataCacheIO::BuildCacheList(quorl::iContext* ctx) {
  wrap(u"BuildCacheList", [&] {
    listing_.clear();
    listing_.build(ctx, settings_.category, settings_.jobId, settings_.location);
    readPosition_ = 0;
  });
}
