// The cache record encoding, byte for byte.
#include "quorl/cache_record_codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quorl/registered_class.h"
#include "tests/host/caches/record_test_support.h"

using namespace quorl;
using namespace quorl::coding;
using ::testing::HasSubstr;
using Bytes = std::vector<unsigned char>;

namespace {

// Saves the pending record, steps to it and reads it whole; the remaining count taken right after
// GetRecord is its full length. The read position is left at the end, so a caller that wants to
// decode the record must call GetRecord again.
Bytes savedBytes(vcCache& c) {
  c.SaveRecord();
  c.GetRecord(c.getRecordCount() - 1);
  Bytes b(c.getRemainingBytes());
  c.read(b.data(), static_cast<unsigned>(b.size()));
  return b;
}

// Stores the bytes as they are, without encoding them, and returns the cache positioned at the
// start of record 0. The version is set while the cache is still empty, so the bytes are taken as
// being in that format. The display name is what the error tests look for.
Ptr<vcCache> cacheHolding(const Bytes& bytes, int version = vcCache::kCurrentSerializationVersion) {
  auto c = make<vcCache>();
  c->setDisplayName(W("vectors"));
  c->setSerializationVersion(version);
  c->write(bytes.data(), static_cast<unsigned>(bytes.size()));
  c->SaveRecord();
  c->GetRecord(0);
  return c;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Gives the characters alone; the length in front of them is added by the caller.
Bytes ascii(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

// Values from -16 to 15 take one byte holding four times the value: 15 gives 0x3C and -1 gives
// 0xFC. Beyond that a first byte of 1, 2 or 3 announces one, two or four bytes, lowest byte first,
// so 128 becomes 0x02 0x80 0x00. The rows sit on both sides of each change of length.
TEST(CompactInt, TestVectorsWriteAndReadBack) {
  const std::pair<int, Bytes> rows[] = {
      {0, {0x00}},
      {1, {0x04}},
      {-1, {0xFC}},
      {15, {0x3C}},
      {-16, {0xC0}},
      {16, {0x01, 0x10}},
      {-17, {0x01, 0xEF}},
      {127, {0x01, 0x7F}},
      {-128, {0x01, 0x80}},
      {128, {0x02, 0x80, 0x00}},
      {-129, {0x02, 0x7F, 0xFF}},
      {32767, {0x02, 0xFF, 0x7F}},
      {-32768, {0x02, 0x00, 0x80}},
      {32768, {0x03, 0x00, 0x80, 0x00, 0x00}},
      {2147483647, {0x03, 0xFF, 0xFF, 0xFF, 0x7F}},
      {-2147483647 - 1, {0x03, 0x00, 0x00, 0x00, 0x80}},
  };
  for (const auto& [value, bytes] : rows) {
    SCOPED_TRACE(value);
    auto c = make<vcCache>();
    writeCompactInt(*c, value);
    EXPECT_EQ(savedBytes(*c), bytes);
    // Reading starts from the expected bytes and not from those just written, so matching mistakes
    // in writer and reader cannot cancel out.
    auto r = cacheHolding(bytes);
    EXPECT_EQ(readCompactInt(*r), value);
    // Nothing may be left over, or the next field of a record would be read from the wrong place.
    EXPECT_EQ(r->getRemainingBytes(), 0u);
  }
}

// Just the exact bytes 1, 2 and 3 announce more bytes. Another first byte is shifted right by two
// with its sign, whatever its low bits: 0x05 and 0x07 both give 1, and 0xFF gives -1.
TEST(CompactInt, UntaggedFirstBytesDecodeInPlace) {
  EXPECT_EQ(readCompactInt(*cacheHolding({0x05})), 1);
  EXPECT_EQ(readCompactInt(*cacheHolding({0xFF})), -1);
  EXPECT_EQ(readCompactInt(*cacheHolding({0x07})), 1);
}

// Each row stops one byte short of what its first byte asks for, or has no first byte at all. The
// error names the step that failed in its first line and the cache and record elsewhere in its
// text.
TEST(CompactInt, ShortReadsNameTheStepAndTheRecord) {
  const std::pair<Bytes, const char*> rows[] = {
      {{}, "EOF reading int header"},
      {{0x01}, "EOF reading int as byte"},
      {{0x02, 0x10}, "EOF reading int as short"},
      {{0x03, 0x01, 0x02, 0x03}, "EOF reading int as int"},
  };
  for (const auto& [bytes, message] : rows) {
    SCOPED_TRACE(message);
    auto c = cacheHolding(bytes);
    try {
      readCompactInt(*c);
      // Reached when nothing was thrown. FAIL also leaves the test function, so the remaining rows
      // are not run.
      FAIL() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(toUtf8(e.lines().at(0)), message);
      EXPECT_THAT(e.utf8(), HasSubstr("Cache \"vectors\", record 0"));
    }
  }
}

// The stored number is the length plus one, which leaves 0 for an absent text. An empty text is 1,
// written 0x04; "abc" is 4, written 0x10; twenty letters give 21, which no longer fits one byte
// and becomes 0x01 0x15.
TEST(NarrowString, TestVectorsWriteAndReadBack) {
  const std::pair<NarrowString, Bytes> rows[] = {
      {std::nullopt, {0x00}},
      {std::string(), {0x04}},
      {std::string("abc"), {0x10, 0x61, 0x62, 0x63}},
      {std::string(20, 'z'), concat({{0x01, 0x15}, Bytes(20, 'z')})},
  };
  for (const auto& [text, bytes] : rows) {
    SCOPED_TRACE(text ? *text : "(absent)");
    auto c = make<vcCache>();
    writeNarrowString(*c, text);
    EXPECT_EQ(savedBytes(*c), bytes);
    // Starts with other contents so that the absent and the empty row prove that the reader
    // overwrites its target.
    NarrowString back = std::string("previous contents");
    readNarrowString(*cacheHolding(bytes), back);
    EXPECT_EQ(back, text);
  }
}

// In the current format 0x10 decodes to 4 and so promises 3 characters, and 0x01 0x80 decodes to
// -128. Version 2 has a plain four-byte count instead. The test pins the cache name and record
// number in the error, not its wording.
TEST(NarrowString, CountsBeyondTheRecordRaise) {
  const std::pair<Bytes, int> rows[] = {
      {{0x10, 0x61}, vcCache::kCurrentSerializationVersion},  // states 3 bytes, holds 1
      {{0x01, 0x80}, vcCache::kCurrentSerializationVersion},  // a negative length
      {{0x05, 0x00, 0x00, 0x00, 0x61}, 2},                    // old format: 5 stated, 1 held
      {{0x05, 0x00}, 2},                                      // old format: count cut short
  };
  for (const auto& [bytes, version] : rows) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    NarrowString s;
    try {
      readNarrowString(*cacheHolding(bytes, version), s);
      FAIL() << "no exception";
    } catch (const Exception& e) {
      EXPECT_THAT(e.utf8(), HasSubstr("\"vectors\""));
      EXPECT_THAT(e.utf8(), HasSubstr("record 0"));
    }
  }
}

namespace {

// Eighteen lies above the one-byte limit of 15, hence the 0x01 in front of the 0x12.
const Bytes kRecordClass = concat({{0x01, 0x12}, ascii("quorl.CDataRecord")});  // length 17 + 1 = 18

// A record class of its own, registered with the host's class registry.
class TaggedRecord : public CDataRecord {
 public:
  static const ClassTag& classTag() {
    static const ClassTagDecl tag("Test.TaggedRecord");
    return tag;
  }
  const ClassTag& getClassTag() const override { return classTag(); }
  // The order of the tests matters: the host record's tag has to be turned down before the base
  // class is asked. Other tags still go to the base class.
  void* _SeekClassIdentity(const ClassTag& tag) override {
    if (tag == classTag()) return this;
    if (tag == CDataRecord::classTag()) return nullptr;  // a class of its own, not the host record
    return CDataRecord::_SeekClassIdentity(tag);
  }
};

}  // namespace

// The code 200 is above 127 and takes the two-byte form, the outcome 1 becomes 0x04, and the
// closing 0x00 says that neither properties nor a node follow.
TEST(RecordEncoding, RecordWithoutContentIsClassCodeOutcomeAndZeroFlag) {
  auto record = CDataRecord::newInstance();
  record->setRecordCode(200);
  record->setOutcome(1);
  auto c = make<vcCache>();
  writeRecord(*c, record.get());
  EXPECT_EQ(savedBytes(*c), concat({kRecordClass, {0x02, 0xC8, 0x00}, {0x04}, {0x00}}));
}

TEST(RecordEncoding, RecordWithPropertiesAndNodeRoundTrips) {
  auto record = CDataRecord::newInstance();
  record->setRecordCode(-3);
  record->setOutcome(-1);
  record->getProperties()->setString(W("Name"), W("water"));
  record->getProperties()->adoptValue(W("Count"), make<IntegerValue>(3));
  auto node = CBaseNode::newInstance(W("Dravelin.Molecule"));
  node->getNodeProperties()->setString(W("smiles"), W("O"));
  record->setNode(node.get());

  auto c = make<vcCache>();
  writeRecord(*c, record.get());
  const Bytes bytes = savedBytes(*c);
  // After the class name come -3 as 0xF4, -1 as 0xFC and the flag 1 as 0x04, which announces
  // content. The content itself is not compared by bytes; reading it back checks it.
  const Bytes head = concat({kRecordClass, {0xF4}, {0xFC}, {0x04}});
  // Checked first because the next line slices off that many bytes.
  ASSERT_GT(bytes.size(), head.size());
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(head.size())), head);

  // savedBytes has read the record to its end, so it must be selected again.
  c->GetRecord(0);
  Ptr<iDataRecord> back = CDataRecord::newInstance(false);
  // The count of 2 below holds only if reading removes this property.
  back->getProperties()->setString(W("Stale"), W("gone after reading"));
  readRecord(*c, back);
  EXPECT_EQ(back->getRecordCode(), -3);
  EXPECT_EQ(back->getOutcome(), -1);
  EXPECT_EQ(back->getProperties()->getCount(), 2u);
  EXPECT_EQ(back->getProperties()->getProperty(W("Name"))->getValue()->getString(), W("water"));
  EXPECT_EQ(back->getProperties()->getProperty(W("Count"))->getValue()->getInteger(), 3);
  // Stops the test here if there is no node, since the following lines dereference it.
  ASSERT_TRUE(back->hasNode());
  EXPECT_EQ(back->getNode()->getNodeType(), W("Dravelin.Molecule"));
  EXPECT_EQ(back->getNode()->getNodeProperties()->getProperty(W("smiles"))->getValue()->getString(), W("O"));
}

// readRecord takes its record by reference: it refills the object when the stored class fits it
// and otherwise puts a new object of the stored class in its place. The second row shows that case
// does not matter in the stored name.
TEST(RecordEncoding, SameClassKeepsTheRecordObjectOtherClassReplacesIt) {
  // Makes the class name known to the registry, so that readRecord can create a TaggedRecord from
  // the stored name.
  RegisteredClass<TaggedRecord> registered;
  struct Row {
    const char* storedName;
    bool kept;
  };
  const Row rows[] = {{"quorl.CDataRecord", true}, {"QUORL.cdatarecord", true}, {"Test.TaggedRecord", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.storedName);
    auto c = make<vcCache>();
    // The record is put together by hand, in the field order of writeRecord: class name, code,
    // outcome, content flag.
    writeNarrowString(*c, std::string(row.storedName));
    writeCompactInt(*c, 9);
    writeCompactInt(*c, 1);
    writeCompactInt(*c, 0);
    c->SaveRecord();
    c->GetRecord(0);
    auto original = CDataRecord::newInstance(false);
    // original keeps its own reference, so the first object stays alive even when held is
    // replaced. Otherwise a new object could take the freed address and the pointer comparison
    // would mislead.
    Ptr<iDataRecord> held(original.get());
    readRecord(*c, held);
    EXPECT_EQ(held.get() == static_cast<iDataRecord*>(original.get()), row.kept);
    EXPECT_EQ(held->getRecordCode(), 9);
    EXPECT_EQ(recordClassName(held.get()), row.kept ? "quorl.CDataRecord" : "Test.TaggedRecord");
  }
}

// A stored name that the registry does not know gives no object to fill. The read raises then and
// does not fall back on the record passed in.
TEST(RecordEncoding, UnknownClassRaisesNullDereference) {
  auto c = make<vcCache>();
  writeNarrowString(*c, std::string("No.Such.Class"));
  writeCompactInt(*c, 1);
  writeCompactInt(*c, 1);
  writeCompactInt(*c, 0);
  c->SaveRecord();
  c->GetRecord(0);
  Ptr<iDataRecord> held = CDataRecord::newInstance();
  try {
    readRecord(*c, held);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_THAT(e.utf8(), HasSubstr("Cannot dereference a NULL pointer"));
  }
}

TEST(RecordEncoding, VersionTwoCachesAreReadAndRewrittenInTheCurrentFormat) {
  // Old format: 4-byte count and text, then 4-byte code, outcome and node flag.
  const Bytes oldRecord =
      concat({{17, 0, 0, 0}, ascii("quorl.CDataRecord"), {0x39, 0x30, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}});
  auto c = cacheHolding(oldRecord, 2);
  Ptr<iDataRecord> record = CDataRecord::newInstance();
  readRecord(*c, record);
  // The four bytes are lowest first: 0x39 and 0x30 make 0x3039, which is 12345.
  EXPECT_EQ(record->getRecordCode(), 12345);
  EXPECT_EQ(record->getOutcome(), 1);
  EXPECT_EQ(c->getRemainingBytes(), 0u);

  // Adding a record to a version 2 cache moves the whole cache to the current version, so old and
  // new encodings do not end up side by side.
  writeRecord(*c, record.get());
  c->SaveRecord();
  EXPECT_EQ(c->getSerializationVersion(), vcCache::kCurrentSerializationVersion);
  ASSERT_EQ(c->getRecordCount(), 2);
  // Both records hold the same values, so one expected encoding serves for both; 12345 now takes
  // the two-byte form.
  const Bytes current = concat({kRecordClass, {0x02, 0x39, 0x30}, {0x04}, {0x00}});
  for (int i = 0; i < 2; ++i) {  // the old record was converted too
    SCOPED_TRACE(i);
    c->GetRecord(i);
    Bytes b(c->getRemainingBytes());
    c->read(b.data(), static_cast<unsigned>(b.size()));
    EXPECT_EQ(b, current);
  }
}

TEST(RecordEncoding, TruncatedRecordsRaiseInsteadOfReadingPastTheEnd) {
  auto record = CDataRecord::newInstance();
  record->getProperties()->setString(W("Name"), W("a text long enough to cut"));
  auto full = make<vcCache>();
  writeRecord(*full, record.get());
  const Bytes bytes = savedBytes(*full);
  // The cuts leave nothing, the two length bytes with three letters of the class name, one byte
  // beyond the class name, and all but the last byte.
  for (std::size_t keep : {std::size_t{0}, std::size_t{5}, kRecordClass.size() + 1, bytes.size() - 1}) {
    SCOPED_TRACE(keep);
    auto c = cacheHolding(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)));
    Ptr<iDataRecord> back = CDataRecord::newInstance();
    try {
      readRecord(*c, back);
      FAIL() << "no exception";
    } catch (const Exception& e) {
      EXPECT_THAT(e.utf8(), HasSubstr("\"vectors\""));
      EXPECT_THAT(e.utf8(), HasSubstr("record 0"));
    }
  }
}

using cache_test::compactCache;
using cache_test::describe;
using cache_test::recordOf;

TEST(CompactRecordEncoding, OneRefilledRecordReadsRecordsOfChangingColumnsAndTypes) {
  // Records whose columns and value types change from one to the next, read into one record
  // refilled each time: no value of an earlier record may survive into a later one.
  const std::vector<Ptr<CDataRecord>> written = {
      recordOf({{"Name", {make<StringValue>(W("water"))}},
                {"Count", {make<IntegerValue>(3)}},
                {"Mass", {make<DoubleValue>(18.015)}}}),
      recordOf({{"Name", {make<StringValue>(W("a longer name than before, \u00e9 and all"))}},
                {"Count", {make<IntegerValue>(-1234567890123LL)}},
                {"Mass", {make<DoubleValue>(-0.5)}}}),
      recordOf({{"Name", {make<IntegerValue>(7)}}, {"Count", {make<StringValue>(W("seven"))}}, {"Mass", {}}}),
      recordOf({{"Name", {make<StringValue>(W("x")), make<StringValue>(W("y"))}},
                {"Flags", {make<BooleanValue>(true)}},
                {"Mass", {make<NullValue>()}}}),
      recordOf({}),
      recordOf({{"Name", {make<StringValue>(W(""))}},
                {"Count", {make<IntegerValue>(0)}},
                {"Mass", {make<DoubleValue>(1e300)}}}),
  };
  // The same records go into a compact cache and into one of the default version, so that their
  // sizes can be compared.
  auto c = compactCache();
  auto v3 = make<vcCache>();
  for (const auto& r : written) {
    writeRecord(*c, r.get());
    c->SaveRecord();
    writeRecord(*v3, r.get());
    v3->SaveRecord();
  }
  EXPECT_EQ(c->getSerializationVersion(), vcCache::kCompactSerializationVersion);
  EXPECT_LT(c->getDataByteCount(), v3->getDataByteCount());
  Ptr<iDataRecord> back = CDataRecord::newInstance(true);
  // In the first pass record 0 meets a new object. In the second it is read over what the last
  // record left behind, which covers one more change of contents.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < written.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "pass " << pass << " record " << i);
      // The record is emptied before each read, as a caller that refills one record would do.
      back->getProperties()->clearProperties();
      c->GetRecord(static_cast<int>(i));
      readRecord(*c, back);
      EXPECT_EQ(describe(*back), describe(*written[i]));
      // A value read too short or too long would show here even if the record happened to look
      // right.
      EXPECT_EQ(c->getRemainingBytes(), 0u);
    }
  }
}

TEST(CompactRecordEncoding, RefilledTextsOfEveryShortLengthReadBackExactly) {
  // The same columns record after record, so each text is written over the one before: lengths
  // grow and shrink across the inline buffer of a string, texts sit in the middle of a record and
  // at its very end (where fewer bytes follow them than a wide load takes).
  const std::vector<std::size_t> lengths = {0, 8,  7, 1, 9, 3, 8,  0,  16, 5,  12, 7,
                                            2, 15, 8, 4, 6, 0, 11, 17, 16, 20, 9};
  // The seed shifts the starting letter, so letters left from an earlier text differ from the
  // expected ones: length 3 with seed 1 gives "bcd".
  const auto textOf = [](std::size_t n, std::size_t seed) {
    std::string t;
    for (std::size_t k = 0; k < n; ++k) t += static_cast<char>('a' + (seed + k) % 26);
    return fromUtf8(t);
  };
  std::vector<Ptr<CDataRecord>> written;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    // Seven shares no factor with the 23 lengths, so this walks through them all in another order:
    // record 0 takes entry 3, record 1 takes entry 10. The two texts of a record thus change
    // length independently.
    const std::size_t other = lengths[(i * 7 + 3) % lengths.size()];
    written.push_back(recordOf({{"First", {make<StringValue>(textOf(lengths[i], i))}},
                                {"Count", {make<IntegerValue>(static_cast<long long>(i))}},
                                {"Last", {make<StringValue>(textOf(other, i + 5))}}}));
  }
  auto c = compactCache();
  for (const auto& r : written) {
    writeRecord(*c, r.get());
    c->SaveRecord();
  }
  // Read as a whole, and as the replay's read-ahead does: parsed from the bytes, then filled.
  for (const bool parsed : {false, true}) {
    // Each way of reading starts with its own record, so neither profits from what the other
    // filled in.
    Ptr<iDataRecord> back = CDataRecord::newInstance(true);
    for (std::size_t i = 0; i < written.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "record " << i << (parsed ? ", parsed and filled" : ", read"));
      back->getProperties()->clearProperties();
      if (parsed) {
        CommonRecord common;
        CachedScalar values[8];
        // parseCommonRecord takes the record number itself and needs no GetRecord before it. Eight
        // slots are ample for the three values, and they have to live until fillCommonRecord has
        // used them.
        ASSERT_TRUE(parseCommonRecord(*c, static_cast<int>(i), common, values, 8));
        ASSERT_TRUE(fillCommonRecord(common, values, *back));
      } else {
        c->GetRecord(static_cast<int>(i));
        readRecord(*c, back);
      }
      for (const char* name : {"First", "Last"}) {
        const Value* value = back->getProperties()->getProperty(fromUtf8(name))->getValue();
        // Must hold before the cast to StringValue below, which is unchecked.
        ASSERT_EQ(value->getType(), kStringType) << name;
        const WString& got = static_cast<const StringValue*>(value)->str();
        const WString want =
            written[i]->getProperties()->getProperty(fromUtf8(name))->getValue()->getString();
        EXPECT_EQ(got.size(), want.size()) << name;
        EXPECT_EQ(toUtf8(got), toUtf8(want)) << name;
        // When a shorter text is written over a longer one, the terminator has to move as well;
        // the size alone would not show a leftover character there.
        EXPECT_EQ(got.c_str()[got.size()], 0) << name;
      }
    }
  }
}

TEST(CompactRecordEncoding, IntegersOfEveryEncodedLengthReadBack) {
  // Integers on both sides of every length of their variable-length encoding, each followed by
  // another integer (eight bytes and more readable after it) and last in the record (fewer).
  std::vector<long long> values = {0, -1, 1, INT64_MAX, INT64_MIN};
  // Stops at 62 because shifting a signed 64-bit one by 63 overflows; the two extreme values are
  // listed above instead. For 6 bits the edge is 64 and the values are 63, 64, -64 and -65.
  for (int bits = 1; bits < 63; ++bits) {
    const long long edge = 1LL << bits;
    for (long long v : {edge - 1, edge, -edge, -edge - 1}) values.push_back(v);
  }
  auto c = compactCache();
  // Next wraps round to the first value after the last, and Last runs through the list backwards,
  // so neighbouring values mix different encoded lengths.
  for (std::size_t i = 0; i < values.size(); ++i) {
    writeRecord(*c, recordOf({{"Value", {make<IntegerValue>(values[i])}},
                              {"Next", {make<IntegerValue>(values[(i + 1) % values.size()])}},
                              {"Last", {make<IntegerValue>(values[values.size() - 1 - i])}}})
                        .get());
    c->SaveRecord();
  }
  Ptr<iDataRecord> back = CDataRecord::newInstance(true);
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "value " << values[i]);
    back->getProperties()->clearProperties();
    c->GetRecord(static_cast<int>(i));
    readRecord(*c, back);
    iPropertyCollection& props = *back->getProperties();
    EXPECT_EQ(props.getProperty(W("Value"))->getValue()->getInteger(), values[i]);
    EXPECT_EQ(props.getProperty(W("Next"))->getValue()->getInteger(), values[(i + 1) % values.size()]);
    EXPECT_EQ(props.getProperty(W("Last"))->getValue()->getInteger(), values[values.size() - 1 - i]);
    EXPECT_EQ(c->getRemainingBytes(), 0u);
  }
}

TEST(CompactRecordEncoding, RecordsOfManyPropertiesAreRefilled) {
  // More properties than the decoder keeps room for on its stack.
  auto c = compactCache();
  std::vector<Ptr<CDataRecord>> written;
  // The record number goes into each value, so P7 is 70 in the first record and 71 in the second.
  // A value that was not refilled would therefore differ.
  for (int k = 0; k < 2; ++k) {
    auto r = CDataRecord::newInstance(false);
    for (int i = 0; i < 100; ++i)
      r->getProperties()->adoptValue(fromUtf8("P" + std::to_string(i)), make<IntegerValue>(i * 10 + k));
    writeRecord(*c, r.get());
    c->SaveRecord();
    written.push_back(r);
  }
  Ptr<iDataRecord> back = CDataRecord::newInstance(true);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    back->getProperties()->clearProperties();
    c->GetRecord(k);
    readRecord(*c, back);
    EXPECT_EQ(describe(*back), describe(*written[static_cast<std::size_t>(k)]));
  }
}

// Reads a plain record and then one of another class into the same pointer, so the compact form is
// held to the same rule of keeping or replacing the object.
TEST(CompactRecordEncoding, ClassCodeOutcomeAndDataNodeRoundTrip) {
  RegisteredClass<TaggedRecord> registered;
  auto c = compactCache();
  auto plain = CDataRecord::newInstance(false);
  plain->setRecordCode(-3);
  plain->setOutcome(200);
  auto node = CBaseNode::newInstance(W("Dravelin.Molecule"));
  node->getNodeProperties()->setString(W("smiles"), W("O"));
  plain->setNode(node.get());
  Ptr<CDataRecord> tagged(new TaggedRecord());
  tagged->getProperties()->setString(W("Name"), W("tagged"));
  for (iDataRecord* r : {static_cast<iDataRecord*>(plain.get()), static_cast<iDataRecord*>(tagged.get())}) {
    writeRecord(*c, r);
    c->SaveRecord();
  }
  Ptr<iDataRecord> held = CDataRecord::newInstance(false);
  // Kept for comparing addresses; it holds no reference and must not be dereferenced once held has
  // been replaced.
  iDataRecord* original = held.get();
  c->GetRecord(0);
  readRecord(*c, held);
  EXPECT_EQ(held.get(), original);
  EXPECT_EQ(held->getRecordCode(), -3);
  EXPECT_EQ(held->getOutcome(), 200);
  ASSERT_TRUE(held->hasNode());
  EXPECT_EQ(held->getNode()->getNodeType(), W("Dravelin.Molecule"));
  c->GetRecord(1);
  readRecord(*c, held);
  EXPECT_EQ(recordClassName(held.get()), "Test.TaggedRecord");
  // The node belonged to the record read before and must not carry over.
  EXPECT_FALSE(held->hasNode());
  EXPECT_EQ(held->getProperties()->getProperty(W("Name"))->getValue()->getString(), W("tagged"));
}

TEST(CompactRecordEncoding, RepeatedNamesInATableAreSetOneAfterTheOther) {
  // A damaged or foreign table may list a name twice: the record then holds it once, with the
  // last value, as if the properties had been set in turn.
  auto c = compactCache();
  // The compact form stores numbers in place of names, so the class and the name list must be in
  // the cache's table before a record can refer to them.
  const std::uint32_t cls = c->nameTable().internName(W("quorl.CDataRecord"));
  const std::uint32_t names = c->nameTable().add({W("A"), W("B"), W("A")});
  EXPECT_FALSE(c->nameTable().at(names).distinct);
  // The fields come in the usual order, with the class number where the class name used to be:
  // class, code 0, outcome 1, and 1 for content.
  writeCompactInt(*c, static_cast<int>(cls));
  writeCompactInt(*c, 0);
  writeCompactInt(*c, 1);
  writeCompactInt(*c, 1);
  // name list, then per property its value count and a text value, then no child.
  const Bytes content = {static_cast<unsigned char>(names), 1, 6, 2, 'x', 1, 6, 2, 'y', 1, 6, 2, 'z', 0};
  c->write(content.data(), static_cast<unsigned>(content.size()));
  c->SaveRecord();
  Ptr<iDataRecord> back = CDataRecord::newInstance(true);
  // Setting and clearing A first gives the record an earlier property of that name, so the
  // repeated name is tested on a refill as well.
  back->getProperties()->setString(W("A"), W("stale"));
  back->getProperties()->clearProperties();
  c->GetRecord(0);
  readRecord(*c, back);
  // A keeps its first position but has the third value, z, while x is gone. The 6 is the same type
  // number as in the bytes above.
  EXPECT_EQ(describe(*back), "A=6:z|;B=6:y|;");
}

TEST(CompactRecordEncoding, DamagedRecordsRaiseNamingCacheAndRecordAndLeaveNoValues) {
  auto good = recordOf(
      {{"Name", {make<StringValue>(W("a text long enough to cut"))}}, {"Count", {make<IntegerValue>(5)}}});
  Bytes bytes;
  {
    // This cache serves to obtain the encoded bytes; the damaged variants made from them are
    // stored in new caches below.
    auto c = compactCache();
    writeRecord(*c, good.get());
    bytes = savedBytes(*c);
  }
  struct Row {
    const char* name;
    Bytes bytes;
    const char* expected;
  };
  // The first four bytes are class, code, outcome and content flag, so byte 0 carries the class
  // number and byte 4 the name list. 0x3C decodes to 15 and 0x04 to 1. The last two rows leave the
  // numbers intact and shorten the record instead.
  const Row rows[] = {
      {"class number past the table", concat({{0x3C}, Bytes(bytes.begin() + 1, bytes.end())}),
       "Bad class name number 15"},
      {"class number naming a list of several", concat({{0x04}, Bytes(bytes.begin() + 1, bytes.end())}),
       "Bad class name number 1"},
      {"name list past the table",
       concat({Bytes(bytes.begin(), bytes.begin() + 4), {0x7F}, Bytes(bytes.begin() + 5, bytes.end())}),
       "refers to name list 127"},
      {"cut in the second value", Bytes(bytes.begin(), bytes.end() - 3), "record 1"},
      {"cut in the text", Bytes(bytes.begin(), bytes.begin() + 12), "record 1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Record 0 is whole and fills the record read into; record 1 is the damaged one.
    auto c = compactCache();
    // Writing the whole record first also enters the same class and names in this cache's table
    // under the same numbers. The bytes taken from the other cache would otherwise refer to
    // nothing here.
    writeRecord(*c, good.get());
    c->SaveRecord();
    c->write(row.bytes.data(), static_cast<unsigned>(row.bytes.size()));
    c->SaveRecord();
    Ptr<iDataRecord> back = CDataRecord::newInstance(true);
    c->GetRecord(0);
    readRecord(*c, back);
    back->getProperties()->clearProperties();
    c->GetRecord(1);
    try {
      readRecord(*c, back);
      FAIL() << "no exception";
    } catch (const Exception& e) {
      EXPECT_THAT(e.utf8(), HasSubstr("\"compact\""));
      EXPECT_THAT(e.utf8(), HasSubstr(row.expected));
    }
    // Values decoded before the damage was met must not stay behind, or a caller could take them
    // for a complete record.
    EXPECT_EQ(back->getProperties()->getCount(), 0u);
  }
}

TEST(CompactRecordEncoding, ValuesAtTheLimitsOfTheShortFormsReadBackAndEveryCutRaises) {
  // Texts of 7, 8, 63 and 64 units (the last needs a two-byte head), a wide text, the integers
  // whose encodings are longest, and other types between them: the values read straight from
  // the bytes and those decoded in full alternate within one record.
  const WString text63(63, u'a'), text64(64, u'b');
  auto written = recordOf({{"Seven", {make<StringValue>(W("1234567"))}},
                           {"Eight", {make<StringValue>(W("12345678"))}},
                           {"Max", {make<IntegerValue>(INT64_MAX)}},
                           {"Long63", {make<StringValue>(text63)}},
                           {"Long64", {make<StringValue>(text64)}},
                           {"Flag", {make<BooleanValue>(true)}},
                           {"Min", {make<IntegerValue>(INT64_MIN)}},
                           {"Wide", {make<StringValue>(W("\u00e9t\u00e9"))}},
                           {"Two", {make<IntegerValue>(1), make<IntegerValue>(2)}},
                           {"Ratio", {make<DoubleValue>(-2.5)}}});
  auto c = compactCache();
  writeRecord(*c, written.get());
  const Bytes bytes = savedBytes(*c);
  Ptr<iDataRecord> back = CDataRecord::newInstance(true);
  for (int pass = 0; pass < 2; ++pass) {  // the second pass refills the values of the first
    SCOPED_TRACE(pass);
    back->getProperties()->clearProperties();
    c->GetRecord(0);
    readRecord(*c, back);
    EXPECT_EQ(describe(*back), describe(*written));
  }
  // The record cut after every byte fails cleanly, leaving the refilled record without values.
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    SCOPED_TRACE(testing::Message() << "cut to " << length << " of " << bytes.size() << " bytes");
    auto cut = compactCache();
    // Writing and then discarding leaves the class and property names in the table but no record.
    // Without it the reads could fail on an unknown number and never reach the cut.
    writeRecord(*cut, written.get());
    cut->DiscardPendingRecord();
    cut->write(bytes.data(), static_cast<unsigned>(length));
    // At length 0 this still stores a record, an empty one, which GetRecord can select.
    cut->SaveRecord();
    cut->GetRecord(0);
    // The same record is used for all cuts, so each failed read must also leave it fit for the
    // next one.
    back->getProperties()->clearProperties();
    EXPECT_THROW(readRecord(*cut, back), Exception);
    EXPECT_EQ(back->getProperties()->getCount(), 0u);
  }
}
