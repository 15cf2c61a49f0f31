// The library's exported entry points.
#include "frame/platform/windows_layer.h"
#include "frame/src/class_table.h"
#include "frame/src/library_init.h"
#include "quorl/component.h"
#include "quorl/library_utils.h"

#define KEX_EXPORT extern "C" __attribute__((visibility("default")))

KEX_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    kex::initializeLibrary(module);
  } else if (reason == DLL_PROCESS_DETACH) {
    if (kex::libraryInitialized()) CKexLibraryUtils::ClearFactoryComponentMap();
  }
  return 1;
}

KEX_EXPORT quorl::DynamicObject* DllCreateInstance(const char* progId) {
  if (!kex::libraryInitialized()) kex::initializeLibrary(nullptr);
  try {
    return CKexLibraryUtils::CreateClassInstance(progId);
  } catch (quorl::Exception&) {
    return nullptr;
  }
}

namespace {
template <class HostCall>
long registration(HostCall call) {
  if (!kex::libraryInitialized()) kex::initializeLibrary(nullptr);
  quorl::Array<CKexClassInfo> classes;
  try {
    kex::BuildClassArray(classes);
    call(classes, kex::libraryIdentifier().c_str());
  } catch (quorl::Exception& e) {
    e.raise();
    classes.clear();
    return E_FAIL;
  }
  classes.clear();
  return S_OK;
}
}  // namespace

KEX_EXPORT long DllRegisterServer() { return registration(&CKexLibraryUtils::RegisterLibraryClasses); }

KEX_EXPORT long DllUnregisterServer() { return registration(&CKexLibraryUtils::UnregisterLibraryClasses); }
