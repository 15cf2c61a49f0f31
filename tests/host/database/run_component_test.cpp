// vcRunComponent and ContextParamsPushPop: making a component from a definition, driving it and
// the parameters current while it runs.

#include "quorl/run_component.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quorl/component_database.h"
#include "support/temp_tree.h"
#include "support/test_components.h"

using quorl::W;
using testing::HasSubstr;

namespace {

class RunComponent : public testing::Test {
 protected:
  void SetUp() override {
    // The component classes must be registered before a test loads a definition, as loading
    // creates the object from its ProgID.
    dbtest::registerTestComponents();
    // The log is shared by the whole process, so counts from an earlier test would otherwise add
    // to this one's.
    dbtest::readerLog().reset();
    tree.write("R.xml", dbtest::componentXml(
                            "Recorder", dbtest::kRecordingReaderProgId,
                            "<parameter name=\"Count\" type=\"Integer\"><default>2</default></parameter>",
                            "{00000000-0000-0000-0000-0000000000AA}"));
    // Nothing registers this ProgID. The database still opens with it; the error comes when the
    // component is loaded.
    tree.write("Bad.xml", dbtest::componentXml("Bad", "No.Such.Component.1", ""));
    db = quorl::CComponentDatabase::open(tree.path());
    ctx = quorl::CContext::newInstance();
    ctx->setComponentDatabase(db.get());
  }
  // Declared first and so destroyed last: the folder goes away after the context and the database
  // have been released.
  dbtest::TempTree tree;
  quorl::Ptr<quorl::CComponentDatabase> db;
  quorl::Ptr<quorl::CContext> ctx;
};

TEST_F(RunComponent, LoadsByIdentifierAndRunsStepByStep) {
  quorl::Ptr<quorl::vcRunComponent> runner = quorl::vcRunComponent::newInstance();
  // The definition spells the identifier with "AA" and the test asks with "aa", so identifiers
  // match without regard to case.
  ASSERT_TRUE(runner->loadComponent(ctx.get(), u"{00000000-0000-0000-0000-0000000000aa}"));
  ASSERT_NE(runner->getComponentInfo(), nullptr);
  EXPECT_NE(runner->getIndexData(), nullptr);
  // Changed after loading but before the first step. The log later shows 3 at onInitialize, so
  // initialization must not happen before this point.
  runner->getComponentInfo()->getParameters()->setString(u"Count", u"3");

  quorl::Ptr<quorl::CDataRecord> record = quorl::CDataRecord::newInstance();
  int steps = 0;
  while (runner->runStep(record.get())) ++steps;
  // With Count 3, the first two calls report more to come and the third delivers its record
  // together with the done state. runStep answers false for that third call although the record is
  // filled, so steps is 2 while processCalls is 3.
  EXPECT_EQ(steps, 2);  // the third record ends the run
  EXPECT_EQ(dbtest::readerLog().processCalls, 3);
  EXPECT_EQ(dbtest::readerLog().finalizeCalls, 1);
  EXPECT_EQ(dbtest::readerLog().initParams->getProperty(u"Count")->getValue()->getString(), W("3"));
  // Compares pointers: the component sees the runner's own definition object, not a copy.
  EXPECT_EQ(dbtest::readerLog().initInfo, runner->getComponentInfo());
  // After the end a further call just answers false.
  EXPECT_FALSE(runner->runStep(record.get()));
}

TEST_F(RunComponent, SharesTheCallersGlobalsAndDatabase) {
  quorl::Ptr<quorl::vcRunComponent> runner = quorl::vcRunComponent::newInstance();
  ASSERT_TRUE(runner->loadComponent(ctx.get(), u"Recorder"));
  // Set after loading, so finding it through the runner shows a shared collection rather than a
  // copy taken at load time.
  ctx->getGlobalProperties()->setString(u"G", u"1");
  EXPECT_NE(runner->getContext()->getGlobalProperties()->findProperty(u"G"), nullptr);
  EXPECT_EQ(runner->getContext()->getComponentDatabase(), db.get());
}

TEST_F(RunComponent, UnknownDefinitionsAndProgIds) {
  quorl::Ptr<quorl::vcRunComponent> runner = quorl::vcRunComponent::newInstance();
  // A definition that cannot be found gives false and leaves the runner empty, whereas one that is
  // found but cannot be created throws, as below.
  EXPECT_FALSE(runner->loadComponent(ctx.get(), u"{no-such-id}"));
  EXPECT_EQ(runner->getComponentInfo(), nullptr);
  EXPECT_EQ(runner->getComponent(), nullptr);
  try {
    runner->loadComponent(ctx.get(), u"Bad");
    FAIL();
  } catch (const quorl::Exception& e) {
    EXPECT_THAT(e.utf8(), HasSubstr("Cannot create component 'Bad' from 'No.Such.Component.1'"));
  }
}

TEST_F(RunComponent, PushPopMakesDefinitionAndRecordCurrent) {
  quorl::Ptr<quorl::iComponentInfo> info = db->findComponent(u"Recorder");
  ctx->getParameters()->setString(u"Outer", u"yes");
  quorl::Ptr<quorl::CDataRecord> record = quorl::CDataRecord::newInstance();
  record->getProperties()->setString(u"FromRecord", u"r");
  {
    quorl::ContextParamsPushPop current(ctx.get(), info.get(), record.get());
    EXPECT_EQ(ctx->getComponentInfo(), info.get());
    EXPECT_NE(ctx->getParameters()->findProperty(u"Count"), nullptr);
    EXPECT_NE(ctx->getParameters()->findProperty(u"FromRecord"), nullptr);
    // The pushed parameters replace the outer ones instead of being laid over them, so Outer is
    // hidden until the scope ends.
    EXPECT_EQ(ctx->getParameters()->findProperty(u"Outer"), nullptr);
  }
  // Leaving the block restored the previous collection.
  EXPECT_NE(ctx->getParameters()->findProperty(u"Outer"), nullptr);
  {
    quorl::ContextParamsPushPop current(ctx.get(), info.get());
    // Without a record the definition's own collection is current, so changes stay on it.
    ctx->getWritableParameters()->setString(u"Count", u"9");
  }
  EXPECT_EQ(info->getParameters()->getProperty(u"Count")->getValue()->getString(), W("9"));
}

TEST_F(RunComponent, KeptOverlayShowsTheDefinitionAndKeepsWritesOffIt) {
  quorl::Ptr<quorl::iComponentInfo> info = db->findComponent(u"Recorder");
  quorl::Ptr<quorl::CDataRecord> record = quorl::CDataRecord::newInstance();
  // Starts out null. The first push fills it, and later pushes take the same overlay again.
  quorl::Ptr<quorl::ParameterOverlay> reuse;
  quorl::iPropertyCollection* definition = info->getParameters();
  quorl::iPropertyCollection* first = nullptr;
  {
    // An empty record: the definition's own properties answer, nothing is copied.
    quorl::ContextParamsPushPop current(ctx.get(), info.get(), record.get(), reuse);
    // A plain pointer that outlives this block; it stays valid because reuse holds the overlay.
    first = ctx->getParameters();
    EXPECT_EQ(ctx->getComponentInfo(), info.get());
    EXPECT_EQ(first->findProperty(u"Count"), definition->findProperty(u"Count"));
    EXPECT_EQ(first->getCount(), definition->getCount());
    // A change made while current goes to a copy, never to the definition.
    ctx->getWritableParameters()->setString(u"Count", u"7");
    ctx->getWritableParameters()->setString(u"Extra", u"x");
    // Read through the pointer taken before the write, so writing changes the overlay in place and
    // does not swap in another collection.
    EXPECT_EQ(first->getProperty(u"Count")->getValue()->getString(), W("7"));
    // Count replaces an existing entry and only Extra is new, hence one more than the definition
    // has.
    EXPECT_EQ(first->getCount(), definition->getCount() + 1);
  }
  EXPECT_EQ(definition->getProperty(u"Count")->getValue()->getString(), W("2"));
  EXPECT_EQ(definition->findProperty(u"Extra"), nullptr);
  {
    // The next call starts over from the definition in the same overlay, the record's
    // properties (as they are when the call starts) laid over it.
    record->getProperties()->setString(u"Count", u"5");
    record->getProperties()->setString(u"FromRecord", u"r");
    quorl::ContextParamsPushPop current(ctx.get(), info.get(), record.get(), reuse);
    EXPECT_EQ(ctx->getParameters(), first);
    // Added to the record after the push, so it must not show up in the current parameters.
    record->getProperties()->setString(u"Later", u"l");
    EXPECT_EQ(ctx->getParameters()->getProperty(u"Count")->getValue()->getString(), W("5"));
    EXPECT_NE(ctx->getParameters()->findProperty(u"FromRecord"), nullptr);
    EXPECT_EQ(ctx->getParameters()->findProperty(u"Later"), nullptr);
    EXPECT_EQ(ctx->getParameters()->findProperty(u"Extra"), nullptr);
    // Overriding Count from the record leaves the definition's order as it was.
    EXPECT_EQ(ctx->getParameters()->getPropertyAt(0)->getName(), definition->getPropertyAt(0)->getName());
  }
  // Removes the record's Count of 5, so the definition's 2 shows through again below.
  record->reset();
  quorl::Ptr<quorl::iPropertyCollection> kept;
  {
    quorl::ContextParamsPushPop current(ctx.get(), info.get(), record.get(), reuse);
    kept = ctx->getParameters();  // a component holding on to its parameters
  }
  {
    quorl::ContextParamsPushPop current(ctx.get(), info.get(), record.get(), reuse);
    // The extra reference in kept forces a new overlay. Starting the old one over would change the
    // parameters under whoever still holds them.
    EXPECT_NE(ctx->getParameters(), kept.get());
    EXPECT_EQ(ctx->getParameters()->getProperty(u"Count")->getValue()->getString(), W("2"));
  }
  // The held overlay still answers after its scope has ended and reuse has moved on to another.
  EXPECT_EQ(kept->getProperty(u"Count")->getValue()->getString(), W("2"));
  EXPECT_THAT(
      [&] {
        // Turns the error into its text; if nothing is thrown, the empty string fails the match.
        try {
          kept->getProperty(u"Nothing");
        } catch (const quorl::Exception& e) {
          return e.utf8();
        }
        return std::string();
      }(),
      HasSubstr("Property 'Nothing' not found"));
}

}  // namespace
