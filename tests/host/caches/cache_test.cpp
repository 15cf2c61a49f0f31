// vcCache: byte runs per record and the node encoding.
#include "quorl/cache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace quorl;
using ::testing::HasSubstr;

namespace {

// Writes only the characters and not the terminating zero, so a record holds exactly the visible
// text. Calls add to the record being built until SaveRecord closes it, which is how "third" and
// "!" end up as one record.
void writeText(vcCache& c, const char* text) {
  c.write(reinterpret_cast<const unsigned char*>(text), static_cast<unsigned>(std::strlen(text)));
}

// Sizes the string from the bytes still unread, so it drains the selected record from the current
// read position and not from its start. A record must have been chosen with GetRecord first.
std::string readAll(vcCache& c) {
  std::string s(c.getRemainingBytes(), '\0');
  c.read(reinterpret_cast<unsigned char*>(s.data()), static_cast<unsigned>(s.size()));
  return s;
}

}  // namespace

TEST(CacheByteRuns, RecordsAreNumberedAndReadInAnyOrder) {
  auto c = make<vcCache>();
  writeText(*c, "first");
  // SaveRecord answers the zero-based index of the record it has just closed. Saving with nothing
  // written still takes up an index, so later records keep their numbers.
  EXPECT_EQ(c->SaveRecord(), 0);
  EXPECT_EQ(c->SaveRecord(), 1);  // an empty record
  writeText(*c, "third");
  writeText(*c, "!");
  EXPECT_EQ(c->SaveRecord(), 2);
  ASSERT_EQ(c->getRecordCount(), 3);
  c->GetRecord(2);
  EXPECT_EQ(readAll(*c), "third!");
  c->GetRecord(0);
  unsigned char b[10];
  // "first" has 5 bytes: a read of 3 leaves 2, the request for 10 gets those 2, and the next gets
  // 0. A short read is reported through the count and is not an error.
  EXPECT_EQ(c->read(b, 3), 3u);
  EXPECT_EQ(c->read(b, 10), 2u);  // only what the record holds
  EXPECT_EQ(c->read(b, 10), 0u);
  c->GetRecord(1);
  EXPECT_EQ(c->getRemainingBytes(), 0u);
}

TEST(CacheByteRuns, ReadingWhileWritingKeepsPositions) {
  auto c = make<vcCache>();
  writeText(*c, "abc");
  c->SaveRecord();
  c->GetRecord(0);
  unsigned char b;
  c->read(&b, 1);
  // Appends 160,000 bytes (10,000 times 16) between two reads of record 0. The read position must
  // survive any move of the storage, and the later SaveRecord must not select the new record, or
  // the rest "bc" would be lost.
  for (int i = 0; i < 10000; ++i) writeText(*c, "grow the buffer ");
  c->SaveRecord();
  EXPECT_EQ(readAll(*c), "bc");
}

TEST(CacheByteRuns, BadIndexAndShortOldFormatReadsThrow) {
  auto c = make<vcCache>();
  c->setDisplayName(W("runs"));
  writeText(*c, "ab");
  c->SaveRecord();
  // Only record 0 exists, so 1 is the first index past the end and -1 the first before the start.
  EXPECT_THROW(c->GetRecord(1), InvalidIndexException);
  EXPECT_THROW(c->GetRecord(-1), InvalidIndexException);
  c->GetRecord(0);
  unsigned char b[4] = {};
  try {
    // GetBytes demands the full count: asking for 4 bytes of a 2-byte record throws, where read
    // would just answer 2. The message must carry the display name in quotes and the record index.
    c->GetBytes(b, 4);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_THAT(e.utf8(), HasSubstr("Cache \"runs\" is damaged: record 0"));
  }
}

TEST(CacheByteRuns, ClearForgetsRecordsAndRestoresCurrentVersion) {
  auto c = make<vcCache>();
  // Version 2 is set so that Clear has a setting to undo as well as records to drop; a cache
  // filled again after Clear must not go on with the earlier choice.
  c->setSerializationVersion(2);
  writeText(*c, "x");
  c->SaveRecord();
  c->Clear();
  EXPECT_EQ(c->getRecordCount(), 0);
  EXPECT_EQ(c->getSerializationVersion(), vcCache::kCurrentSerializationVersion);
}

namespace {

// Two of the six slots are filled, with different value types, so the encoding must store a type
// for each element and also mark the four empty ones.
Ptr<Value> ndArray() {
  auto nd = make<NDimensionalValueArrayValue>();
  nd->setDimensions(Array<unsigned>{2, 3});
  IntegerValue one(1);
  StringValue text(W("mid"));
  nd->setElement(Array<int>{0, 0}, &one);
  nd->setElement(Array<int>{1, 1}, &text);  // the other slots stay empty
  return nd;
}

Ptr<Value> dateTime() {
  auto dt = make<DateTimeValue>();
  // A leap day with a fraction of a second. 7.25 is exact in binary, so the seconds can be
  // compared for equality after the round trip.
  dt->set(2024, 2, 29, 13, 45, 7.25);
  dt->setDateTimeFormat(W("%d/%m/%Y"));
  return dt;
}

// Mixes types with a null pointer and a missing value, which must stay two different things. The
// elements are compared only through equals and getString of the whole array.
Ptr<Value> flexArray() {
  auto f = make<FlexArrayValue>();
  f->getArray().add(make<IntegerValue>(7));
  f->getArray().add(make<StringValue>(W("seven")));
  f->getArray().add(Ptr<Value>());
  f->getArray().add(make<MissingValue>(W("NA")));
  return f;
}

// The characters take two, three and four bytes in UTF-8, and the last one needs a surrogate pair
// in 16-bit units. A lone surrogate has no valid UTF-8 form, so this text shows whether the
// encoding keeps code units as they are.
WString wideText() {
  WString w = fromUtf8("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80");
  w.push_back(0xD800);  // an unpaired surrogate survives too
  return w;
}

// Null matches only null. The type check comes before the casts below, which rely on both values
// being of the same class. A failed ASSERT leaves just this call, so the caller goes on with its
// next value.
void expectSameValue(const Value* a, const Value* b) {
  ASSERT_EQ(a == nullptr, b == nullptr);
  if (!a) return;
  ASSERT_EQ(a->getType(), b->getType());
  // NaN is unequal to itself, so it has to be handled before the equals check, which would
  // otherwise be at risk of failing for a correct round trip.
  if (a->getType() == kDoubleType && std::isnan(a->getDouble())) {
    EXPECT_TRUE(std::isnan(b->getDouble()));
    return;
  }
  EXPECT_TRUE(a->equals(*b)) << toUtf8(a->getString()) << " vs " << toUtf8(b->getString());
  EXPECT_EQ(a->getString(), b->getString());
  if (a->getType() == kNDimensionalArrayType) {
    const auto& x = static_cast<const NDimensionalValueArrayValue&>(*a);
    const auto& y = static_cast<const NDimensionalValueArrayValue&>(*b);
    // The dimensions are compared on their own because six elements could equally be 2 by 3 or 3
    // by 2. The size check then keeps the element loop in range for both arrays.
    EXPECT_EQ(x.getDimensions(), y.getDimensions());
    ASSERT_EQ(x.elements().size(), y.elements().size());
    for (std::size_t i = 0; i < x.elements().size(); ++i)
      expectSameValue(x.elements()[i].get(), y.elements()[i].get());
  }
  if (a->getType() == kMissingType) {
    EXPECT_EQ(static_cast<const MissingValue*>(a)->getMissingString(),
              static_cast<const MissingValue*>(b)->getMissingString());
  }
  if (a->getType() == kDateTimeType) {
    EXPECT_EQ(static_cast<const DateTimeValue*>(a)->seconds(),
              static_cast<const DateTimeValue*>(b)->seconds());
    EXPECT_EQ(static_cast<const DateTimeValue*>(a)->getDateTimeFormat(),
              static_cast<const DateTimeValue*>(b)->getDateTimeFormat());
  }
}

// Pairs properties, values and children by position, so a changed order counts as a difference
// even if the content is the same. Each count is asserted before its loop, which keeps the indexes
// valid for the second node.
void expectSameNode(iNode* a, iNode* b) {
  ASSERT_TRUE(b);
  EXPECT_EQ(a->getNodeType(), b->getNodeType());
  iPropertyCollection* pa = a->getNodeProperties();
  iPropertyCollection* pb = b->getNodeProperties();
  ASSERT_EQ(pa->getCount(), pb->getCount());
  for (std::size_t i = 0; i < pa->getCount(); ++i) {
    SCOPED_TRACE(toUtf8(pa->getPropertyAt(i)->getName()));
    EXPECT_EQ(pa->getPropertyAt(i)->getName(), pb->getPropertyAt(i)->getName());
    ASSERT_EQ(pa->getPropertyAt(i)->getValueCount(), pb->getPropertyAt(i)->getValueCount());
    for (std::size_t k = 0; k < pa->getPropertyAt(i)->getValueCount(); ++k)
      expectSameValue(pa->getPropertyAt(i)->getValueAt(k), pb->getPropertyAt(i)->getValueAt(k));
  }
  ASSERT_EQ(a->getChildCount(), b->getChildCount());
  for (std::size_t i = 0; i < a->getChildCount(); ++i) expectSameNode(a->getChild(i), b->getChild(i));
}

}  // namespace

TEST(CacheNodeEncoding, EveryValueClassRoundTrips) {
  struct Row {
    const char* name;
    std::function<Ptr<Value>()> make;
  };
  // The rows aim at edges of the encoding: empty text, the smallest 64-bit integer, which has no
  // positive counterpart, NaN, infinity, an empty array, and an integer of 1 << 62 that does not
  // fit in 32 bits. Each row holds a function, so adoptValue gets a fresh value.
  const Row rows[] = {
      {"text", [] { return make<StringValue>(W("plain")); }},
      {"empty text", [] { return make<StringValue>(); }},
      {"wide text", [] { return make<StringValue>(wideText()); }},
      {"integer", [] { return make<IntegerValue>(-1234567890123LL); }},
      {"integer min", [] { return make<IntegerValue>(std::numeric_limits<long long>::min()); }},
      {"double", [] { return make<DoubleValue>(-0.1); }},
      {"double nan", [] { return make<DoubleValue>(std::nan("")); }},
      {"double inf", [] { return make<DoubleValue>(HUGE_VAL); }},
      {"boolean", [] { return make<BooleanValue>(true); }},
      {"date-time", dateTime},
      {"missing", [] { return make<MissingValue>(W("not measured")); }},
      {"null", [] { return make<NullValue>(); }},
      {"string array",
       [] {
         return make<StringArrayValue>(Array<WString>{W("a"), WString(), wideText()});
       }},
      {"integer array",
       [] {
         return make<IntegerArrayValue>(Array<long long>{0, -1, 1LL << 62});
       }},
      {"double array",
       [] {
         return make<DoubleArrayValue>(Array<double>{1.5, -2.25});
       }},
      {"byte array",
       [] {
         return make<ByteArrayValue>(Array<unsigned char>{0, 255, 10});
       }},
      {"empty byte array", [] { return make<ByteArrayValue>(); }},
      {"flex array", flexArray},
      {"n-dimensional array", ndArray},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto node = CBaseNode::newInstance(W("Dravelin.Molecule"));
    node->getNodeProperties()->adoptValue(W("v"), row.make());
    auto c = make<vcCache>();
    c->AddNode(node.get());
    c->SaveRecord();
    c->GetRecord(0);
    Ptr<iNode> back = c->GetNode();
    expectSameNode(node.get(), back.get());
    // Nothing may be left over: the decoder must take exactly the bytes the encoder wrote, or
    // whatever follows a node in the same record would be read from the wrong place.
    EXPECT_EQ(c->getRemainingBytes(), 0u);
  }
}

TEST(CacheNodeEncoding, SeveralValuesEmptyPropertiesAndNestedNodes) {
  auto node = CBaseNode::newInstance(W("Dravelin.Reaction"));
  // setString hands back the property, so values of other types can be appended to it. The
  // property then holds a string, an integer and a missing value under one name.
  iProperty* many = node->getNodeProperties()->setString(W("many"), W("one"));
  many->appendValue(make<IntegerValue>(2).get());
  many->appendValue(make<MissingValue>().get());
  // A property without values must come back as present but empty, not vanish. That is why the
  // test ends with a lookup by name and a count of 0.
  node->getNodeProperties()->defineEmpty(W("none"));
  auto child = CBaseNode::newInstance(W("Dravelin.Molecule"));
  child->getNodeProperties()->setString(W("name"), W("water"));
  auto grandChild = CBaseNode::newInstance();
  grandChild->getNodeProperties()->adoptValue(W("x"), make<DoubleValue>(3));
  child->addChild(grandChild);
  node->addChild(child);
  node->addChild(CBaseNode::newInstance(W("second")));

  auto c = make<vcCache>();
  c->AddNode(node.get());
  c->SaveRecord();
  c->GetRecord(0);
  Ptr<iNode> back = c->GetNode();
  expectSameNode(node.get(), back.get());
  EXPECT_EQ(back->getNodeProperties()->getProperty(W("none"))->getValueCount(), 0u);
}

TEST(CacheNodeEncoding, RecordContentCarriesPropertiesAndDataNode) {
  auto props = CPropertyCollection::newInstance();
  props->setString(W("ID"), W("7"));
  auto data = CBaseNode::newInstance(W("Dravelin.Molecule"));
  data->getNodeProperties()->setString(W("smiles"), W("O"));
  auto c = make<vcCache>();
  c->AddRecordContent(props.get(), data.get());
  c->SaveRecord();
  c->AddRecordContent(props.get(), nullptr);
  c->SaveRecord();
  // Writes with AddNode but is read below with GetRecordContent, so the reader must tell the two
  // record forms apart from the bytes alone.
  c->AddNode(data.get());  // a plain node becomes the data node
  c->SaveRecord();

  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    c->GetRecord(i);
    auto into = CPropertyCollection::newInstance();
    Ptr<iNode> node;
    c->GetRecordContent(into.get(), node);
    // Record 0 has one property and a node, record 1 the property only, record 2 the node only.
    // The collection and the node pointer are new in each pass, so nothing can be carried over
    // from the record before.
    EXPECT_EQ(into->getCount(), i == 2 ? 0u : 1u);
    EXPECT_EQ(static_cast<bool>(node), i != 1);
    if (node) expectSameNode(data.get(), node.get());
  }
}

TEST(CacheNodeEncoding, DamagedNodeBytesRaiseNamingCacheAndRecord) {
  auto node = CBaseNode::newInstance(W("t"));
  node->getNodeProperties()->setString(W("name"), W("a longer text value"));
  auto good = make<vcCache>();
  good->AddNode(node.get());
  good->SaveRecord();
  const std::vector<unsigned char> bytes(good->recordBytes().begin(), good->recordBytes().end());

  struct Row {
    const char* name;
    std::function<void(std::vector<unsigned char>&)> damage;
  };
  // The rows edit by fixed offsets and so depend on the node built above. The "unknown value type"
  // row counts back 22 bytes from the end, 19 of them for the text "a longer text value"; another
  // text length would hit a different byte.
  const Row rows[] = {
      {"cut short", [](std::vector<unsigned char>& b) { b.erase(b.end() - 4, b.end()); }},
      {"unknown value type", [](std::vector<unsigned char>& b) { b[b.size() - 2 - 19 - 1] = 99; }},
      {"huge count",
       [](std::vector<unsigned char>& b) {
         b[2] = 0xFF;
         b.insert(b.begin() + 3, {0xFF, 0xFF, 0x7F});
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<unsigned char> damaged = bytes;
    row.damage(damaged);
    auto c = make<vcCache>();
    c->setDisplayName(W("nodes"));
    // Raw write puts the edited bytes in unchanged, bypassing AddNode, so GetNode is the first to
    // interpret them.
    c->write(damaged.data(), static_cast<unsigned>(damaged.size()));
    c->SaveRecord();
    c->GetRecord(0);
    try {
      c->GetNode();
      // Without this, a GetNode that accepted the damaged bytes would let the row pass unnoticed.
      FAIL() << "no exception";
    } catch (const Exception& e) {
      EXPECT_THAT(e.utf8(), HasSubstr("Cache \"nodes\" is damaged: record 0"));
    }
  }
}
