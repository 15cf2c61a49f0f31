// The library's entry points, reached through the platform's dynamic loader as the host does.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "quorl/component.h"
#include "quorl/library_utils.h"
#include "tests/support/temp_folder.h"

using ::testing::HasSubstr;

namespace {

using MainFn = int (*)(void*, unsigned long, void*);
using CreateFn = quorl::DynamicObject* (*)(const char*);
using RegisterFn = long (*)();

// Loads the module without running its process attach, so that each test decides the order.
struct Module {
  Module() {
    // RTLD_NOW binds all function references at load, so an unresolved one fails here rather than
    // in the middle of a test. RTLD_LOCAL keeps the module's names out of the global scope, so
    // they are reached only through this handle.
    handle = ::dlopen(DRAVELIN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << ::dlerror();
    main = reinterpret_cast<MainFn>(::dlsym(handle, "DllMain"));
    create = reinterpret_cast<CreateFn>(::dlsym(handle, "DllCreateInstance"));
    reg = reinterpret_cast<RegisterFn>(::dlsym(handle, "DllRegisterServer"));
    unreg = reinterpret_cast<RegisterFn>(::dlsym(handle, "DllUnregisterServer"));
  }
  ~Module() {
    // Detach has to come before dlclose, because main points into the module. It runs only after
    // attach(), which leaves tests free to send reason 0 themselves.
    if (attached) main(reinterpret_cast<void*>(main), 0, nullptr);
    ::dlclose(handle);
  }
  void attach() {
    // The address of DllMain serves as a non-null module handle that lies inside the module; 1 is
    // the process attach reason.
    EXPECT_EQ(main(reinterpret_cast<void*>(main), 1, nullptr), 1);
    attached = true;
  }
  void* handle = nullptr;
  MainFn main = nullptr;
  CreateFn create = nullptr;
  RegisterFn reg = nullptr, unreg = nullptr;
  bool attached = false;
};

/// A folder of the test binary's own, removed when it exits.
std::string tempDir() {
  // Created on the first call and shared by later ones, so each test uses a file name of its own
  // in it.
  static const testsupport::TempFolder folder("entry");
  return folder.path().string();
}

TEST(EntryPoints, OnlyTheFourEntryPointsAreExported) {
  Module m;
  EXPECT_NE(m.main, nullptr);
  EXPECT_NE(m.create, nullptr);
  EXPECT_NE(m.reg, nullptr);
  EXPECT_NE(m.unreg, nullptr);
  // An internal function, looked up by its mangled name, must stay hidden.
  EXPECT_EQ(::dlsym(m.handle, "_ZN3kex17initializeLibraryEPv"), nullptr);
}

TEST(EntryPoints, UnknownIdentifiersAnswerNull) {
  Module m;
  m.attach();
  for (const char* id : {"Korvath.DataModelReader.1", "Korvath.Nothing.1", ""}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(m.create(id), nullptr);
  }
  // A known identifier still works, so the nulls above come from the identifiers. Declared after
  // m, the reader is released before the module is unloaded.
  quorl::Ptr<quorl::DynamicObject> reader(m.create("Korvath.TextReader.1"));
  EXPECT_NE(reader.get(), nullptr);
}

TEST(EntryPoints, CreateBeforeAttachInitialisesLazily) {
  // The map belongs to the host and outlives each Module, so entries left by an earlier test would
  // hide a missing lazy initialisation.
  CKexLibraryUtils::ClearFactoryComponentMap();
  Module m;
  quorl::Ptr<quorl::DynamicObject> reader(m.create("Korvath.XPTReader.1"));
  ASSERT_NE(reader.get(), nullptr);
  EXPECT_EQ(CKexLibraryUtils::FactoryProgIds().size(), 11u);
  // Without a module handle the library identifier stays empty: registration records no library.
  std::string store = tempDir() + "/lazy.tsv";
  CKexLibraryUtils::SetRegistrationStorePath(store);
  EXPECT_EQ(m.reg(), 0);
  auto rows = CKexLibraryUtils::ReadRegistrationStore();
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows[0].library, "");
}

TEST(EntryPoints, DetachWithoutAttachLeavesTheFactoryMapAlone) {
  CKexLibraryUtils::InitFactoryComponentMap();
  CKexClassInfo marker;
  marker.progId = quorl::NString("Test.Marker.1");
  CKexLibraryUtils::PopulateFactoryComponentMap(marker);
  Module m;
  EXPECT_EQ(m.main(reinterpret_cast<void*>(m.main), 0, nullptr), 1);
  EXPECT_EQ(m.main(reinterpret_cast<void*>(m.main), 2, nullptr), 1);  // thread attach: nothing
  ASSERT_EQ(CKexLibraryUtils::FactoryProgIds().size(), 1u);
  EXPECT_EQ(CKexLibraryUtils::FactoryProgIds()[0], "Test.Marker.1");
  m.attach();
  // Attaching rebuilds the map: 11 entries rather than 12, as the marker is gone.
  EXPECT_EQ(CKexLibraryUtils::FactoryProgIds().size(), 11u);
}

TEST(EntryPoints, RegisteringTwiceAndUnregistering) {
  Module m;
  m.attach();
  std::string store = tempDir() + "/twice.tsv";
  std::filesystem::remove(store);
  CKexLibraryUtils::SetRegistrationStorePath(store);
  EXPECT_EQ(m.reg(), 0);
  // The second registration replaces the rows of the first, leaving 11 and not 22.
  EXPECT_EQ(m.reg(), 0);
  auto rows = CKexLibraryUtils::ReadRegistrationStore();
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows[4].progId, "Korvath.FileReader.1");
  EXPECT_EQ(rows[4].description, "A component for reading files.");
  EXPECT_THAT(rows[4].library, HasSubstr("KexBaseSources.so"));
  EXPECT_EQ(m.unreg(), 0);
  EXPECT_TRUE(CKexLibraryUtils::ReadRegistrationStore().empty());
}

TEST(EntryPoints, AStoreThatCannotBeWrittenFailsRegistration) {
  Module m;
  m.attach();
  std::string blocker = tempDir() + "/not-a-folder";
  // The temporary stream closes at the end of the statement, leaving a regular file where the
  // store path needs a folder.
  std::ofstream(blocker) << "x";
  CKexLibraryUtils::SetRegistrationStorePath(blocker + "/store.tsv");
  // Compared as unsigned long: where long has 64 bits, a sign-extended code, 0xFFFFFFFF80004005,
  // would not match.
  EXPECT_EQ(static_cast<unsigned long>(m.reg()), 0x80004005ul);
  EXPECT_EQ(static_cast<unsigned long>(m.unreg()), 0x80004005ul);
}

}  // namespace
