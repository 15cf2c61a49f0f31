#pragma once
// A component library loaded with the platform's dynamic loader and driven as the host drives
// it: process attach after loading, detach before unloading.

#include <memory>
#include <string>

#include "quorl/component.h"

namespace quorl {

class ComponentLibrary {
 public:
  /// Loads the library and runs its process attach. Throws a quorl::Exception naming the path
  /// when it cannot be loaded or lacks an entry point.
  static std::unique_ptr<ComponentLibrary> open(const std::string& path);
  ComponentLibrary(const ComponentLibrary&) = delete;
  ComponentLibrary& operator=(const ComponentLibrary&) = delete;
  /// Runs process detach and unloads the library.
  ~ComponentLibrary();

  /// DllCreateInstance: a new component, or null for an unknown identifier.
  DynamicObject* create(const char* progId) const;
  /// DllRegisterServer / DllUnregisterServer results (0 or 0x80004005).
  long registerServer() const;
  long unregisterServer() const;
  const std::string& path() const noexcept { return path_; }

 private:
  ComponentLibrary() = default;
  using MainFn = int (*)(void*, unsigned long, void*);
  using CreateFn = DynamicObject* (*)(const char*);
  using RegisterFn = long (*)();
  std::string path_;
  void* handle_ = nullptr;
  MainFn main_ = nullptr;
  CreateFn create_ = nullptr;
  RegisterFn register_ = nullptr, unregister_ = nullptr;
};

}  // namespace quorl
