#pragma once
// Running a source component as the host runs it, for the fuzz targets that drive one: made by
// its class object, initialised, asked for records until it is done, and finalised. A host
// exception is the component refusing the input cleanly, so it ends the run quietly.

#include "quorl/component.h"
#include "quorl/context.h"
#include "quorl/data_record.h"
#include "quorl/exception.h"

namespace fuzzing {

/// A new instance of the component class C, made by its class object.
template <class C>
quorl::Ptr<C> newComponent() {
  return quorl::Ptr<C>(quorl::as<C>(C::statics().classObject.createInstance()));
}

/// Calls onFinalize, taking a host exception as a clean failure.
template <class C>
void finalizeQuietly(C& component, quorl::CContext& context) {
  try {
    component.onFinalize(&context);
  } catch (const quorl::Exception&) {
  }
}

/// onInitialize, then onProcess with a fresh record while the component answers "more" (at
/// most maxCalls times), then onFinalize.
template <class C>
void runToEnd(C& component, quorl::CContext& context, int maxCalls) {
  try {
    quorl::ComponentState state = component.onInitialize(&context);
    for (int calls = 0; state == quorl::kStateMore && calls < maxCalls; ++calls) {
      auto record = quorl::CDataRecord::newInstance();
      state = component.onProcess(&context, record.get());
    }
  } catch (const quorl::Exception&) {
  }
  finalizeQuietly(component, context);
}

}  // namespace fuzzing
