// The library's exported entry points. No exception leaves them: the caller is C, so every
// failure, of whatever type, is reported to the host's error sink as a quorl::Exception and
// answered with the entry point's failure result.
#include <exception>
#include <new>

#include "frame/platform/windows_layer.h"
#include "frame/src/class_table.h"
#include "frame/src/library_init.h"
#include "quorl/component.h"
#include "quorl/exception.h"
#include "quorl/library_utils.h"

#define KEX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Runs body and answers its result; on a failure answers failed. A host exception is raised as
// it is; any other becomes one naming the entry point and, for a standard exception, its text.
template <class Result, class Body>
Result guarded(const char16_t* entryPoint, Result failed, Body&& body) noexcept {
  try {
    try {
      return body();
    } catch (quorl::Exception& e) {
      e.raise();
    } catch (const std::bad_alloc&) {
      quorl::Exception(u"%ls: Out of memory", entryPoint).raise();
    } catch (const std::exception& e) {
      quorl::Exception(u"%ls: %s", entryPoint, e.what()).raise();
    } catch (...) {
      quorl::Exception(u"%ls: Severe error caught", entryPoint).raise();
    }
  } catch (...) {
    // Reporting failed too (no memory for the message, or a sink that throws): the result
    // alone tells the failure.
  }
  return failed;
}

void initializeOnFirstUse() {
  if (!kex::libraryInitialized()) kex::initializeLibrary(nullptr);
}

template <class HostCall>
long registration(const char16_t* entryPoint, HostCall call) {
  return guarded(entryPoint, static_cast<long>(E_FAIL), [&] {
    initializeOnFirstUse();
    quorl::Array<CKexClassInfo> classes;
    kex::BuildClassArray(classes);
    call(classes, kex::libraryIdentifier().c_str());
    return static_cast<long>(S_OK);
  });
}

}  // namespace

KEX_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    guarded(u"DllMain", 0, [&] {
      kex::initializeLibrary(module);
      return 0;
    });
  } else if (reason == DLL_PROCESS_DETACH) {
    guarded(u"DllMain", 0, [] {
      if (kex::libraryInitialized()) CKexLibraryUtils::ClearFactoryComponentMap();
      return 0;
    });
  }
  return 1;
}

KEX_EXPORT quorl::DynamicObject* DllCreateInstance(const char* progId) {
  return guarded(u"DllCreateInstance", static_cast<quorl::DynamicObject*>(nullptr), [&] {
    initializeOnFirstUse();
    return CKexLibraryUtils::CreateClassInstance(progId);
  });
}

KEX_EXPORT long DllRegisterServer() {
  return registration(u"DllRegisterServer", &CKexLibraryUtils::RegisterLibraryClasses);
}

KEX_EXPORT long DllUnregisterServer() {
  return registration(u"DllUnregisterServer", &CKexLibraryUtils::UnregisterLibraryClasses);
}
