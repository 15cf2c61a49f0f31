#pragma once
// One run of a pipeline: the source stage makes records, each later stage works on the records
// the stages before it passed, as the host drives its components. Records that pass every stage
// are handed out one at a time.

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "quorl/component.h"
#include "quorl/context.h"
#include "quorl/host_settings.h"

namespace dravelin::py {

/// A mistake in naming a component or its parameters (the runner's usage errors).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct StageSpec {
  std::string component;  // ProgID, or a definition's path, name or identifier
  std::vector<std::pair<std::string, std::string>> params;
};

class StageRun {
 public:
  /// Builds the stages (throws UsageError for an unknown component, quorl::Exception when the
  /// library or a named database cannot be opened). Call with libraryLock() held.
  StageRun(const std::vector<StageSpec>& stages, const quorl::HostSettings& settings);
  StageRun(const StageRun&) = delete;
  StageRun& operator=(const StageRun&) = delete;
  /// Finalises the stages still initialised, swallowing their failures. Call with libraryLock() held.
  ~StageRun();

  /// The next record that passed every stage, or null at the end (the stages are then finalised).
  /// The record is the run's own and is refilled by the next call. Call with libraryLock() held.
  quorl::iDataRecord* next();
  /// Why the default database was left out, when it was; empty otherwise.
  const std::string& databaseWarning() const noexcept { return dbWarning_; }

 private:
  struct Stage {
    quorl::Ptr<quorl::DynamicObject> object;
    quorl::iComponent* component = nullptr;
    quorl::Ptr<quorl::CContext> context;
    bool initialized = false;
    bool consumes = true;
  };
  void start();
  void finish(bool failed);

  std::vector<Stage> stages_;
  quorl::Ptr<quorl::CDataRecord> record_;
  quorl::ComponentState state_ = quorl::kStateDone;
  bool started_ = false, ended_ = false;
  std::string dbWarning_;
};

}  // namespace dravelin::py
