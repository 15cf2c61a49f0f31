#include "pipeline_cursor.h"

namespace dravelin {

namespace {

bool passed(quorl::iDataRecord& r) { return r.getOutcome() == 1 || r.getOutcome() == -1; }

bool holdsSomething(quorl::iDataRecord& r) {
  return (r.getProperties() && r.getProperties()->getCount() > 0) || r.hasNode();
}

void finalizeAll(std::vector<PipelineStage>& stages, bool failed) {
  for (auto& s : stages) {
    if (!s.initialized) continue;
    s.initialized = false;
    if (failed) {
      try {
        s.component->onFinalize(s.context.get());
      } catch (...) {
      }
    } else {
      s.component->onFinalize(s.context.get());
    }
  }
}

}  // namespace

PipelineCursor::PipelineCursor(std::vector<PipelineStage>& stages, RunObserver* observer)
    : stages_(stages), observer_(observer) {}

PipelineCursor::~PipelineCursor() { finalizeAll(stages_, true); }

void PipelineCursor::finish() {
  ended_ = true;
  finalizeAll(stages_, false);
}

void PipelineCursor::start() {
  started_ = true;
  for (std::size_t i = 1; i < stages_.size(); ++i) {
    auto st = stages_[i].component->onInitialize(stages_[i].context.get());
    stages_[i].initialized = true;
    stages_[i].consumes = st != quorl::kStateDone;
    if (st == quorl::kStateCheckpointSave) stages_[i].replays = true;
  }
  PipelineStage& source = stages_.front();
  state_ = source.component->onInitialize(source.context.get());
  source.initialized = true;
  driving_ = 0;
  record_ = quorl::CDataRecord::newInstance(true);
}

// The observer hears of a record the source passed once the record has gone on (as the runner
// tells it after writing the record).
void PipelineCursor::reportPending() {
  if (!pendingMade_) return;
  pendingMade_ = false;
  if (observer_) observer_->recordMade(stages_.front().object.get(), made_);
}

// Hands the record to the stages from `first` on; true when all of them pass it.
bool PipelineCursor::forward(std::size_t first) {
  quorl::iDataRecord& record = *record_;
  record_->setNewRecord(false);
  for (std::size_t i = first; i < stages_.size(); ++i) {
    if (!stages_[i].consumes) continue;
    record.setOutcome(-1);
    auto st = stages_[i].component->onProcess(stages_[i].context.get(), &record);
    if (st == quorl::kStateDone) stages_[i].consumes = false;
    if (st == quorl::kStateCheckpointSave) stages_[i].replays = true;
    if (!passed(record)) return false;
  }
  return true;
}

quorl::iDataRecord* PipelineCursor::next() {
  if (ended_ || stages_.empty()) return nullptr;
  try {
    reportPending();
    if (!started_) start();
    while (driving_ < stages_.size()) {
      if (state_ != quorl::kStateMore) {
        if (driving_ == 0 && observer_) observer_->finished();
        // A stage that stored its records for a checkpoint gives them back once everything
        // before it has ended: produce calls on it, its records going on to the stages after it.
        std::size_t k = driving_ + 1;
        while (k < stages_.size() && !stages_[k].replays) ++k;
        driving_ = k;
        if (k == stages_.size()) break;
        state_ = quorl::kStateMore;
        record_ = quorl::CDataRecord::newInstance(true);
        continue;
      }
      PipelineStage& stage = stages_[driving_];
      // One record is refilled call after call, as a host does, unless someone kept it.
      if (record_->refCount() > 1) record_ = quorl::CDataRecord::newInstance(true);
      record_->reset();
      record_->setNewRecord(true);
      state_ = stage.component->onProcess(stage.context.get(), record_.get());
      const int outcome = record_->getOutcome();
      // A record no component marks is passed on; the call that ends the run may have made none.
      const bool pass =
          outcome == 1 || (outcome == -1 && (state_ == quorl::kStateMore || holdsSomething(*record_)));
      if (!pass) continue;
      if (driving_ == 0) ++made_;
      const bool kept = forward(driving_ + 1);
      if (driving_ == 0) {
        pendingMade_ = true;
        if (!kept) reportPending();
      }
      if (kept) return record_.get();
    }
  } catch (...) {
    ended_ = true;
    pendingMade_ = false;
    throw;
  }
  ended_ = true;
  return nullptr;
}

}  // namespace dravelin
