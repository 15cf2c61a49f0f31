// Failures of every kind thrown by the host under each entry point: none may cross the C
// boundary. This binary exports its own definitions of the host functions the entry points call,
// which the loaded module binds to ahead of the host library's; each throws the fault set for it
// and otherwise calls the host library's own.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "quorl/component.h"
#include "quorl/exception.h"
#include "quorl/library_utils.h"
#include "tests/support/temp_folder.h"

using ::testing::HasSubstr;

namespace {

enum class Fault { kNone, kHost, kRuntimeError, kBadAlloc, kForeign };
struct ForeignFailure {};  // a type no handler knows

Fault g_fault = Fault::kNone;
std::string g_faultyCall;  // the host function that throws g_fault

void throwIfFaulty(const char* call) {
  if (g_fault == Fault::kNone || g_faultyCall != call) return;
  switch (g_fault) {
    case Fault::kHost:
      throw quorl::Exception(u"host refused %s", call);
    case Fault::kRuntimeError:
      throw std::runtime_error(std::string("disk on fire in ") + call);
    case Fault::kBadAlloc:
      throw std::bad_alloc();
    case Fault::kForeign:
      throw ForeignFailure{};
    case Fault::kNone:
      break;
  }
}

template <class F>
F hostOwn(const char* symbol) {
  void* f = ::dlsym(RTLD_NEXT, symbol);
  if (!f) std::abort();
  return reinterpret_cast<F>(f);
}

std::vector<std::string> g_raised;
void keepRaised(const quorl::Exception& e) { g_raised.push_back(e.utf8()); }

}  // namespace

// ---- The host functions the module binds to.

quorl::DynamicObject* CKexLibraryUtils::CreateClassInstance(const char* progId) {
  throwIfFaulty("CreateClassInstance");
  static auto own =
      hostOwn<quorl::DynamicObject* (*)(const char*)>("_ZN16CKexLibraryUtils19CreateClassInstanceEPKc");
  return own(progId);
}

void CKexLibraryUtils::InitFactoryComponentMap() {
  throwIfFaulty("InitFactoryComponentMap");
  static auto own = hostOwn<void (*)()>("_ZN16CKexLibraryUtils23InitFactoryComponentMapEv");
  own();
}

void CKexLibraryUtils::ClearFactoryComponentMap() {
  throwIfFaulty("ClearFactoryComponentMap");
  static auto own = hostOwn<void (*)()>("_ZN16CKexLibraryUtils24ClearFactoryComponentMapEv");
  own();
}

void CKexLibraryUtils::RegisterLibraryClasses(const quorl::Array<CKexClassInfo>& classes, const char* id) {
  throwIfFaulty("RegisterLibraryClasses");
  static auto own = hostOwn<void (*)(const quorl::Array<CKexClassInfo>&, const char*)>(
      "_ZN16CKexLibraryUtils22RegisterLibraryClassesERKN5quorl5ArrayI13CKexClassInfoEEPKc");
  own(classes, id);
}

void CKexLibraryUtils::UnregisterLibraryClasses(const quorl::Array<CKexClassInfo>& classes, const char* id) {
  throwIfFaulty("UnregisterLibraryClasses");
  static auto own = hostOwn<void (*)(const quorl::Array<CKexClassInfo>&, const char*)>(
      "_ZN16CKexLibraryUtils24UnregisterLibraryClassesERKN5quorl5ArrayI13CKexClassInfoEEPKc");
  own(classes, id);
}

namespace {

using MainFn = int (*)(void*, unsigned long, void*);
using CreateFn = quorl::DynamicObject* (*)(const char*);
using RegisterFn = long (*)();
constexpr long kFailed = static_cast<long>(0x80004005L);

struct Module {
  Module() {
    handle = ::dlopen(DRAVELIN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << ::dlerror();
    main = reinterpret_cast<MainFn>(::dlsym(handle, "DllMain"));
    create = reinterpret_cast<CreateFn>(::dlsym(handle, "DllCreateInstance"));
    reg = reinterpret_cast<RegisterFn>(::dlsym(handle, "DllRegisterServer"));
    unreg = reinterpret_cast<RegisterFn>(::dlsym(handle, "DllUnregisterServer"));
  }
  ~Module() { ::dlclose(handle); }
  int attach() { return main(reinterpret_cast<void*>(main), 1, nullptr); }
  int detach() { return main(reinterpret_cast<void*>(main), 0, nullptr); }
  void* handle = nullptr;
  MainFn main = nullptr;
  CreateFn create = nullptr;
  RegisterFn reg = nullptr, unreg = nullptr;
};

struct FaultCase {
  Fault fault;
  const char* message;  // what the raised failure holds, the entry point's name left out
};

const FaultCase kFaults[] = {
    {Fault::kHost, "host refused"},
    {Fault::kRuntimeError, "disk on fire in"},
    {Fault::kBadAlloc, "Out of memory"},
    {Fault::kForeign, "Severe error caught"},
};

// One entry point and the host function under it that fails.
struct EntryCase {
  const char* entryPoint;
  const char* hostCall;
  bool lazy;  // the module is not attached first: the failure comes from the lazy initialisation
  std::function<bool(Module&)> callFails;  // calls the entry point; true when it answered failure
};

// Runs one entry point with its host call failing in a module loaded afresh; answers 0 when the
// entry point answered as it must and raised the failure once with its message, else tells on
// stderr what went wrong.
int runCase(const EntryCase& entry, const FaultCase& fault) {
  Module m;
  if (!entry.lazy && m.attach() != 1) return 1;
  g_raised.clear();
  g_fault = fault.fault;
  g_faultyCall = entry.hostCall;
  const bool failed = entry.callFails(m);
  g_fault = Fault::kNone;
  // DllMain answers true whatever happens; the others answer their failure.
  if (failed != (std::string(entry.entryPoint) != "DllMain")) {
    std::fprintf(stderr, "the entry point answered %s\n", failed ? "failure" : "success");
    return 2;
  }
  if (g_raised.size() != 1) {
    std::fprintf(stderr, "%zu failures raised\n", g_raised.size());
    return 3;
  }
  const std::string& raised = g_raised[0];
  if (raised.find(fault.message) == std::string::npos ||
      (fault.fault != Fault::kHost && raised.find(entry.entryPoint) == std::string::npos)) {
    std::fprintf(stderr, "raised: %s\n", raised.c_str());
    return 4;
  }
  m.detach();
  return 0;
}

class EntryPointFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = folder_.path().string() + "/store.tsv";
    CKexLibraryUtils::SetRegistrationStorePath(store_);
    g_raised.clear();
    quorl::setErrorSink(&keepRaised);
  }
  void TearDown() override {
    g_fault = Fault::kNone;
    quorl::setErrorSink(nullptr);
  }
  testsupport::TempFolder folder_{"entry-faults"};
  std::string store_;
};

TEST_F(EntryPointFaults, NoFailureOfAnyKindLeavesAnEntryPoint) {
  const auto createFails = [](Module& m) { return m.create("Korvath.TextReader.1") == nullptr; };
  const EntryCase entries[] = {
      {"DllCreateInstance", "CreateClassInstance", false, createFails},
      {"DllCreateInstance", "InitFactoryComponentMap", true, createFails},
      {"DllRegisterServer", "RegisterLibraryClasses", false, [](Module& m) { return m.reg() == kFailed; }},
      {"DllRegisterServer", "InitFactoryComponentMap", true, [](Module& m) { return m.reg() == kFailed; }},
      {"DllUnregisterServer", "UnregisterLibraryClasses", false,
       [](Module& m) { return m.unreg() == kFailed; }},
      {"DllUnregisterServer", "InitFactoryComponentMap", true,
       [](Module& m) { return m.unreg() == kFailed; }},
      {"DllMain", "InitFactoryComponentMap", true, [](Module& m) { return m.attach() != 1; }},
      {"DllMain", "ClearFactoryComponentMap", false, [](Module& m) { return m.detach() != 1; }},
  };
  // Each case in a process of its own (the test binary run again), so that the module is loaded
  // afresh: not every loader unloads it on dlclose, and a lazy initialisation happens only once.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const EntryCase& entry : entries) {
    for (const FaultCase& fault : kFaults) {
      SCOPED_TRACE(std::string(entry.entryPoint) + " over " + entry.hostCall + ", " + fault.message);
      EXPECT_EXIT(std::_Exit(runCase(entry, fault)), ::testing::ExitedWithCode(0), "");
    }
  }
}

TEST_F(EntryPointFaults, TheLibraryWorksOnOnceTheHostStopsFailing) {
  Module m;
  ASSERT_EQ(m.attach(), 1);
  g_fault = Fault::kRuntimeError;
  g_faultyCall = "CreateClassInstance";
  EXPECT_EQ(m.create("Korvath.TextReader.1"), nullptr);
  g_fault = Fault::kNone;
  quorl::Ptr<quorl::DynamicObject> reader(m.create("Korvath.TextReader.1"));
  EXPECT_NE(reader.get(), nullptr);
  EXPECT_EQ(m.reg(), 0);
  EXPECT_EQ(CKexLibraryUtils::ReadRegistrationStore().size(), 11u);
  reader.reset();
  m.detach();
}

TEST_F(EntryPointFaults, ASinkThatThrowsStaysInside) {
  Module m;
  ASSERT_EQ(m.attach(), 1);
  quorl::setErrorSink([](const quorl::Exception&) { throw std::runtime_error("sink broken"); });
  g_fault = Fault::kBadAlloc;
  g_faultyCall = "RegisterLibraryClasses";
  EXPECT_EQ(m.reg(), kFailed);
  g_faultyCall = "CreateClassInstance";
  EXPECT_EQ(m.create("Korvath.TextReader.1"), nullptr);
  m.detach();
}

}  // namespace
