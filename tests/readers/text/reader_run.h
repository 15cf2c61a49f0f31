/*
 * Turns name and value pairs into parameters, runs one component against a new context and returns
 * a Run that tests query afterwards. Each Call owns its record, so outcomes and values stay
 * readable once the component is gone. An exception from the component passes straight to the
 * test, and then there is no Run and onFinalize is not called.
 */
#pragma once
// Drives a component as the host does: onInitialize, onProcess with a fresh record per call while
// the answer is 2, onFinalize; keeps each call's outcome and properties.

#include <string>
#include <vector>

#include "io_fixtures.h"
#include "quorl/component.h"
#include "quorl/context.h"
#include "quorl/data_record.h"
#include "quorl/value.h"

namespace readertest {

struct Call {
  int outcome = -1;
  quorl::Ptr<quorl::CDataRecord> record;
  /// Every value of a property as UTF-8 texts; empty when absent.
  std::vector<std::string> values(const char* name) const {
    std::vector<std::string> out;
    if (quorl::iProperty* p = record->getProperties()->findProperty(quorl::W(name)))
      for (const auto& v : p->getValues()) out.push_back(iotest::narrow(v->getString()));
    return out;
  }
  std::string text(const char* name) const {
    auto v = values(name);
    // The marker tells a missing property from one whose value is an empty text.
    return v.empty() ? "<absent>" : v.front();
  }
};

struct Run {
  quorl::ComponentState initState{};
  std::vector<Call> calls;
  /// The calls that made a record (outcome 1).
  std::vector<const Call*> records() const {
    // The pointers lead into calls, so they hold just while this Run lives and its calls are left
    // alone.
    std::vector<const Call*> out;
    for (const Call& c : calls)
      if (c.outcome == 1) out.push_back(&c);
    return out;
  }
  std::vector<std::string> texts(const char* name) const {
    std::vector<std::string> out;
    for (const Call* c : records()) out.push_back(c->text(name));
    return out;
  }
  std::vector<int> outcomes() const {
    std::vector<int> out;
    for (const Call& c : calls) out.push_back(c.outcome);
    return out;
  }
};

using Params = std::vector<std::pair<std::string, std::string>>;

inline Run run(quorl::iComponent* component, const Params& params, int maxCalls = 10000,
               const quorl::HostSettings& settings = {}) {
  auto ctx = quorl::CContext::newInstance();
  ctx->setHostSettings(settings);
  auto collection = quorl::CPropertyCollection::newInstance();
  for (const auto& [name, value] : params) {
    // These two exact texts are passed as booleans, so they cannot be given as strings.
    if (value == "true" || value == "false") {
      quorl::BooleanValue b(value == "true");
      collection->setValue(quorl::W(name), &b, 0);
    } else {
      collection->setString(quorl::W(name), iotest::wide(value), 0);
    }
  }
  ctx->setParameters(collection.get());
  Run result;
  result.initState = component->onInitialize(ctx.get());
  if (result.initState == quorl::kStateMore) {
    for (int i = 0; i < maxCalls; ++i) {
      Call call;
      call.record = quorl::CDataRecord::newInstance();
      quorl::ComponentState state = component->onProcess(ctx.get(), call.record.get());
      // The call that ends the run is dropped with its record, so outcomes() covers just the calls
      // answered with kStateMore. Reaching maxCalls also ends the loop, without an error.
      if (state != quorl::kStateMore) break;
      call.outcome = call.record->getOutcome();
      result.calls.push_back(std::move(call));
    }
  }
  component->onFinalize(ctx.get());
  return result;
}

}  // namespace readertest
