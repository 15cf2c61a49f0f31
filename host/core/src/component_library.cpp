/*
 * Loads a component library with dlopen, looks up its four entry points and forwards calls to
 * them. open tells the module that it is being attached once all four are found; the destructor
 * sends the matching detach before it closes the handle. A failure on the way throws an Exception
 * naming the path.
 */
#include "quorl/component_library.h"

#include <dlfcn.h>

namespace quorl {

namespace {
constexpr unsigned long kProcessDetach = 0;
constexpr unsigned long kProcessAttach = 1;
}  // namespace

std::unique_ptr<ComponentLibrary> ComponentLibrary::open(const std::string& path) {
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps the
  // module's symbols from resolving references in libraries loaded afterwards.
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* why = ::dlerror();
    throw Exception(u"Cannot load the component library '%s': %s", path.c_str(), why ? why : "unknown error");
  }
  std::unique_ptr<ComponentLibrary> lib(new ComponentLibrary());
  lib->path_ = path;
  lib->handle_ = h;
  auto sym = [&](const char* name) {
    void* s = ::dlsym(h, name);
    if (!s) {
      ::dlclose(h);
      // The exception destroys lib; with a null handle its destructor neither calls main_, which
      // may still be unset, nor closes the module twice.
      lib->handle_ = nullptr;
      throw Exception(u"'%s' is not a component library: it has no entry point %s", path.c_str(), name);
    }
    return s;
  };
  lib->main_ = reinterpret_cast<MainFn>(sym("DllMain"));
  lib->create_ = reinterpret_cast<CreateFn>(sym("DllCreateInstance"));
  lib->register_ = reinterpret_cast<RegisterFn>(sym("DllRegisterServer"));
  lib->unregister_ = reinterpret_cast<RegisterFn>(sym("DllUnregisterServer"));
  // The module handle is an address inside the module, from which the library derives its
  // identifier.
  lib->main_(reinterpret_cast<void*>(lib->main_), kProcessAttach, nullptr);
  return lib;
}

// Objects got from create must be gone by now, since dlclose may unmap the code they run.
ComponentLibrary::~ComponentLibrary() {
  if (!handle_) return;
  main_(reinterpret_cast<void*>(main_), kProcessDetach, nullptr);
  ::dlclose(handle_);
}

DynamicObject* ComponentLibrary::create(const char* progId) const { return create_(progId); }
long ComponentLibrary::registerServer() const { return register_(); }
long ComponentLibrary::unregisterServer() const { return unregister_(); }

}  // namespace quorl
