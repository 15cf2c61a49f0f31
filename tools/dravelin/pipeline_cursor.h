#pragma once
// A pull-style run of a pipeline: each next() answers the next record that passed every stage,
// driving the source (and then any stage that replays what it stored for a checkpoint) only as
// far as that record. The records and the order of the calls on the components are those of
// runPipeline, which is built on it; hosts that hand records out one at a time (the Python
// package's iterator) use it directly.
//
// Part of the runner's core (dravelin_runner_core).

#include <cstddef>
#include <vector>

#include "pipeline.h"

namespace dravelin {

class PipelineCursor {
 public:
  /// Works on `stages` (built by buildPipeline), which must outlive the cursor. Nothing is
  /// called on the components before the first next().
  explicit PipelineCursor(std::vector<PipelineStage>& stages, RunObserver* observer = nullptr);
  PipelineCursor(const PipelineCursor&) = delete;
  PipelineCursor& operator=(const PipelineCursor&) = delete;
  /// Finalises the stages still initialised, swallowing their failures: a run left before its
  /// end, or one that failed, must not hide the failure that ended it.
  ~PipelineCursor();

  /// The next record that passed every stage, or null once every stage has ended (also after a
  /// failure was thrown). The record is the cursor's own, refilled by the next call; a caller
  /// that keeps a reference to it gets a fresh one on the next call.
  quorl::iDataRecord* next();

  /// Finalises the stages that were initialised, in order; a failure of one is thrown. Call it
  /// after next() answered null to end the run as the runner does.
  void finish();

 private:
  bool forward(std::size_t first);
  void start();
  void reportPending();

  std::vector<PipelineStage>& stages_;
  RunObserver* observer_;
  quorl::Ptr<quorl::CDataRecord> record_;
  quorl::ComponentState state_ = quorl::kStateDone;
  std::size_t driving_ = 0;  // the stage whose produce calls make the records now
  long long made_ = 0;       // records the source passed
  bool started_ = false, ended_ = false, pendingMade_ = false;
};

}  // namespace dravelin
