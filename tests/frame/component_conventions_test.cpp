// The pattern every component class follows: creation, copy ban, identity, leak tracking and the
// handler error wrapping.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "frame/src/component_headers.h"
#include "kex/component_base.h"
#include "quorl/context.h"
#include "quorl/leak_detector.h"

using ::testing::HasSubstr;

namespace {

// Kept at namespace scope because the sink is a plain function pointer and cannot carry a list of
// its own.
std::vector<std::string> g_raised;
void keepRaised(const quorl::Exception& e) { g_raised.push_back(e.utf8()); }

// Collects the texts raised during its lifetime, starting from an empty list. The destructor sets
// the sink to null and not to an earlier one, so two captures must not overlap.
struct RaisedCapture {
  RaisedCapture() {
    g_raised.clear();
    quorl::setErrorSink(&keepRaised);
  }
  ~RaisedCapture() { quorl::setErrorSink(nullptr); }
};

quorl::Object* create(const char* progId) { return quorl::newInstance(progId); }

// The leak test derives class names from these ids, so each needs the 8-character prefix and the
// 2-character version ending.
const char* const kProgIds[] = {
    "Korvath.DelimitedReader.1", "Korvath.ComponentReader.1",    "Korvath.TextReader.1",
    "Korvath.HTMLReader.1",      "Korvath.FileReader.1",         "Korvath.MultipleSourceReader.1",
    "Korvath.XMLReader.1",       "Korvath.LearnedModelReader.1", "Korvath.XLSReader.1",
    "Korvath.DataCacheIO.1",     "Korvath.XPTReader.1"};

TEST(ComponentConventions, EveryClassIsCreatedAndFreedWithoutLeaks) {
  for (const char* id : kProgIds) {
    SCOPED_TRACE(id);
    quorl::Object* o = create(id);
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->getClassTag().text(), id);
    ASSERT_NE(o->getClass(), nullptr);
    EXPECT_STREQ(o->getClass()->getTag().text(), id);
    auto* counted = quorl::as<quorl::CountedObject>(o);
    ASSERT_NE(counted, nullptr);
    // Drops the 8 characters of "Korvath." and the 2 of ".1": "Korvath.TextReader.1" has 20
    // characters, so 10 are kept from position 8, giving "CTextReader".
    std::string leakName = std::string("C") + std::string(id).substr(8, std::string(id).size() - 10);
    EXPECT_EQ(quorl::LeakDetector::liveCount(leakName.c_str()), 1) << leakName;
    { quorl::Ptr<quorl::CountedObject> hold(counted); }
    // The holder in the block above has released the object by now, so the class's count must be
    // back at zero.
    EXPECT_EQ(quorl::LeakDetector::liveCount(leakName.c_str()), 0) << leakName;
  }
  // The total also catches objects of other classes that a component created and left behind.
  EXPECT_EQ(quorl::LeakDetector::totalLive(), 0);
}

TEST(ComponentConventions, CopyBanNamesTheClass) {
  // The wording differs between classes, so each message is spelled out. LearnedModelReader is
  // left out because it can be cloned, as the next test shows.
  const std::pair<const char*, const char*> cases[] = {
      {"Korvath.ComponentReader.1", "Can't call CComponentReader(const CComponentReader&)"},
      {"Korvath.DataCacheIO.1", "Cannot clone CDataCacheIO"},
      {"Korvath.DelimitedReader.1", "Can't call CDelimitedReader(const CDelimitedReader&)"},
      {"Korvath.FileReader.1", "Cannot call 'CFileReader(const CFileReader&)'"},
      {"Korvath.HTMLReader.1", "Can't call CHTMLReader(const CHTMLReader&)"},
      {"Korvath.MultipleSourceReader.1", "Cannot call 'CMultipleSourceReader(const CMultipleSourceReader&)'"},
      {"Korvath.TextReader.1", "Can't call CTextReader(const CTextReader&)"},
      {"Korvath.XLSReader.1", "Can't call CXLSReader(const CXLSReader&)"},
      {"Korvath.XMLReader.1", "Can't call CXMLReader(const CXMLReader&)"},
      {"Korvath.XPTReader.1", "Can't call CXPTReader(const CXPTReader&)"},
  };
  for (auto& [id, message] : cases) {
    SCOPED_TRACE(id);
    RaisedCapture capture;
    quorl::Ptr<quorl::CountedObject> original(quorl::as<quorl::CountedObject>(create(id)));
    // A refused copy does not throw to the caller: clone gives null and the message arrives
    // through the error sink, exactly once.
    EXPECT_EQ(original->clone(), nullptr);
    ASSERT_EQ(g_raised.size(), 1u);
    EXPECT_EQ(g_raised[0], message);
  }
  // Each original went away with its loop pass, so anything counted here would be left over from a
  // refused copy.
  EXPECT_EQ(quorl::LeakDetector::totalLive(), 0);
}

TEST(ComponentConventions, LearnedModelReaderCloneIsAFreshReader) {
  quorl::Ptr<quorl::CountedObject> original(
      quorl::as<quorl::CountedObject>(create("Korvath.LearnedModelReader.1")));
  quorl::Object* copy = original->clone();
  ASSERT_NE(copy, nullptr);
  // The cast brings both pointers to the same base, so the comparison is between whole objects.
  EXPECT_NE(copy, static_cast<quorl::Object*>(original.get()));
  EXPECT_EQ(quorl::LeakDetector::liveCount("CLearnedModelReader"), 2);
  // Takes hold of the copy so that it is released at the end of the test, as the original is.
  quorl::Ptr<quorl::CountedObject> hold(quorl::as<quorl::CountedObject>(copy));
}

TEST(ComponentConventions, MultipleSourceReaderSkipsTheFileReadersIdentity) {
  quorl::Ptr<quorl::CountedObject> multi(
      quorl::as<quorl::CountedObject>(create("Korvath.MultipleSourceReader.1")));
  quorl::Ptr<quorl::CountedObject> file(quorl::as<quorl::CountedObject>(create("Korvath.FileReader.1")));
  // getAs returns an untyped pointer, so the expected address must be that of the exact class;
  // with several bases, another base's address may differ.
  EXPECT_EQ(multi->getAs(CMultipleSourceReader::classTag()),
            static_cast<void*>(dynamic_cast<CMultipleSourceReader*>(multi.get())));
  // The file reader answers to this tag and the next one, as checked below, while the multiple
  // source reader must refuse both.
  EXPECT_EQ(multi->getAs(quorl::iIndexData::classTag()), nullptr);
  EXPECT_EQ(multi->getAs(CFileReader::classTag()), nullptr);
  EXPECT_NE(multi->getAs(quorl::ComponentObject::classTag()), nullptr);
  EXPECT_NE(file->getAs(quorl::iIndexData::classTag()), nullptr);
  EXPECT_NE(file->getAs(CFileReader::classTag()), nullptr);
}

TEST(ComponentConventions, AllocationFailureIsAMemoryException) {
  quorl::AllocBase::failNextAllocations(1);
  EXPECT_THROW(create("Korvath.TextReader.1"), quorl::MemoryException);
  // Sets the count back to zero, so a failure that was not used up cannot hit a later allocation.
  quorl::AllocBase::failNextAllocations(0);
  EXPECT_EQ(quorl::LeakDetector::totalLive(), 0);
}

// A component of the test's own, to drive the wrapping through every kind of failure.
class CProbe : public kex::Component<CProbe, kex::Identity<quorl::ComponentObject>, quorl::ComponentObject> {
 public:
  static constexpr kex::ComponentValues kValues{"Test.Probe.1", u"Probe", "CProbe", u"Cannot clone CProbe"};
  CProbe() = default;
  // Delegating first completes the object, so an exception leaving the body would still run the
  // destructor.
  CProbe(const CProbe&) : CProbe() { refuseCopy(); }

  int failure = 0;  // 0 host exception, 1 bad_alloc, 2 foreign exception, 3 null pointer

  quorl::ComponentState onInitialize(quorl::iContext*) override {
    // Wraps a call that is itself wrapped, so each failure passes through two layers and can
    // collect a context line from both.
    return wrap(u"onInitialize", [&] { return Inner(); });
  }
  quorl::ComponentState onProcess(quorl::iContext*, quorl::iDataRecord*) override {
    return quorl::kStateDone;
  }
  void onFinalize(quorl::iContext*) override {}
  // The callable always throws, so the result shows what the absorbing form returns after a
  // failure.
  bool absorbing() {
    return absorb(u"onProcessCatch", [] { throw quorl::Exception(u"bad source"); });
  }

 private:
  quorl::ComponentState Inner() {
    return wrap(u"Inner", [&]() -> quorl::ComponentState {
      switch (failure) {
        case 0:
          // The parameter's name comes first here, although the message prints the value first.
          throw quorl::BadParameterException(u"Mode", u"Sideways");
        case 1:
          throw std::bad_alloc();
        case 2:
          throw 42;
        default: {
          // Using the empty pointer is the failure itself; the return below only gives the lambda
          // a value to end on.
          quorl::Ptr<quorl::StringValue> empty;
          empty->clear();
          return quorl::kStateMore;
        }
      }
    });
  }
};
KEX_COMPONENT_STATICS(CProbe)

TEST(HandlerWrapping, ContextLinesAreAddedInnermostFirst) {
  // One value of CProbe::failure and the lines expected for it, the cause first and the outermost
  // context last.
  struct Case {
    int failure;
    std::vector<std::string> lines;
  };
  // Host exceptions bring a line of their own, so cases 0 and 3 expect three lines. In cases 1 and
  // 2 the inner wrap's line is the first to name the cause, so there are two. The outer line is
  // the same in all four, because by then the inner wrap has turned the failure into a host
  // exception.
  const Case cases[] = {
      {0,
       {"Illegal value 'Sideways' for parameter 'Mode'", "Probe::Inner: Dravelin exception caught",
        "Probe::onInitialize: Dravelin exception caught"}},
      {1, {"Probe::Inner: Out of memory", "Probe::onInitialize: Dravelin exception caught"}},
      {2, {"Probe::Inner: Severe error caught", "Probe::onInitialize: Dravelin exception caught"}},
      {3,
       {"Cannot dereference a NULL pointer", "Probe::Inner: Dravelin exception caught",
        "Probe::onInitialize: Dravelin exception caught"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    quorl::Ptr<quorl::CountedObject> hold(quorl::as<quorl::CountedObject>(create("Test.Probe.1")));
    // The static cast is valid only because getAs was asked for this very class; the tag and the
    // cast must name the same type.
    auto* probe = static_cast<CProbe*>(hold->getAs(CProbe::classTag()));
    probe->failure = c.failure;
    try {
      // A null context will do, since the probe's handler ignores it.
      probe->onInitialize(nullptr);
      FAIL() << "no exception";
    } catch (const quorl::Exception& e) {
      // Rethrown as a plain host exception, whatever it started as.
      EXPECT_EQ(typeid(e), typeid(quorl::Exception));
      std::vector<std::string> lines;
      for (auto& l : e.lines()) lines.push_back(quorl::toUtf8(l));
      EXPECT_EQ(lines, c.lines);
    }
  }
}

TEST(HandlerWrapping, AbsorbingFormClearsTheFailure) {
  RaisedCapture capture;
  quorl::Ptr<quorl::CountedObject> hold(quorl::as<quorl::CountedObject>(create("Test.Probe.1")));
  auto* probe = static_cast<CProbe*>(hold->getAs(CProbe::classTag()));
  EXPECT_FALSE(probe->absorbing());
  ASSERT_EQ(g_raised.size(), 1u);
  // Both lines arrive as one raised text joined by a line feed, the cause before its context.
  EXPECT_EQ(g_raised[0], "bad source\nProbe::onProcessCatch: Dravelin exception caught");
}

}  // namespace
