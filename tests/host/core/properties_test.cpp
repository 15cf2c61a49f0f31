#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorl/context.h"
#include "quorl/data_record.h"

namespace {

using namespace quorl;

TEST(PropertyCollection, SetAppendDefineRemoveMerge) {
  CPropertyCollection c;
  StringValue v(u"one");
  iProperty* p = c.setValue(u"a", &v);
  v = WString(u"changed");
  EXPECT_EQ(p->getValue()->getString(), WString(u"one"));  // a copy was stored
  p->appendString(u"two");
  EXPECT_EQ(c.getProperty(u"a")->getValueCount(), 2u);
  c.defineEmpty(u"empty");
  EXPECT_EQ(c.findProperty(u"empty")->getValue(), nullptr);
  EXPECT_EQ(c.findProperty(u"A"), nullptr);  // names compare exactly
  EXPECT_THROW(c.getProperty(u"missing"), Exception);
  c.setString(u"a", u"replaced");
  EXPECT_EQ(c.getProperty(u"a")->getValueCount(), 1u);

  CPropertyCollection other;
  other.setString(u"a", u"from other");
  other.setString(u"b", u"new");
  c.merge(other, false);
  EXPECT_EQ(c.getProperty(u"a")->getValue()->getString(), WString(u"replaced"));
  EXPECT_EQ(c.getProperty(u"b")->getValue()->getString(), WString(u"new"));
  c.merge(other, true);
  EXPECT_EQ(c.getProperty(u"a")->getValue()->getString(), WString(u"from other"));
  EXPECT_TRUE(c.removeProperty(u"a"));
  EXPECT_FALSE(c.hasProperty(u"a"));
  EXPECT_EQ(toUtf8(c.getPropertyAt(0)->getName()), "empty");
}

TEST(PropertyCollection, ManyPropertiesKeepOrderAndLookup) {
  CPropertyCollection c;
  for (int i = 0; i < 100; ++i) c.setString(W("p" + std::to_string(i)), W(std::to_string(i)));
  EXPECT_EQ(c.getCount(), 100u);
  EXPECT_EQ(c.findProperty(u"p77")->getValue()->getInteger(), 77);
  c.removeProperty(u"p3");
  EXPECT_EQ(c.findProperty(u"p77")->getValue()->getInteger(), 77);
  EXPECT_EQ(toUtf8(c.getPropertyAt(3)->getName()), "p4");
}

// A cleared collection keeps its properties for the next fill; a refill must still give exactly
// the new values, and never change a property or value that something else holds.
TEST(PropertyCollection, RefillAfterClearGivesOnlyTheNewValues) {
  const WString names[] = {u"a", u"b", u"c"};
  // Spans over texts kept alive here; a null text stands for no value.
  std::vector<WString> kept;
  auto texts = [&kept](const char16_t* a, const char16_t* b, const char16_t* c) {
    std::vector<TextSpan> spans;
    for (const char16_t* t : {a, b, c}) {
      if (!t) {
        spans.push_back({nullptr, 0});
        continue;
      }
      kept.emplace_back(t);
      spans.push_back({kept.back().data(), kept.back().size()});
    }
    return spans;
  };
  kept.reserve(64);
  CPropertyCollection c;
  c.appendNewTexts(names, texts(u"1", u"2", u"3").data(), 3);
  Ptr<iProperty> heldProperty(c.findProperty(u"b"));
  Ptr<Value> heldValue(c.findProperty(u"c")->getValue());
  c.clearProperties();
  EXPECT_EQ(c.getCount(), 0u);
  EXPECT_EQ(c.findProperty(u"a"), nullptr);
  c.clearProperties();  // cleared twice, as a host and a reader both do

  c.appendNewTexts(names, texts(u"one", nullptr, u"three").data(), 3);
  ASSERT_EQ(c.getCount(), 3u);
  EXPECT_EQ(c.getProperty(u"a")->getValue()->getString(), WString(u"one"));
  EXPECT_EQ(c.getProperty(u"b")->getValueCount(), 0u);  // a null text: no value
  EXPECT_EQ(c.getProperty(u"c")->getValue()->getString(), WString(u"three"));
  EXPECT_EQ(heldProperty->getValue()->getString(), WString(u"2"));  // not taken up while held
  EXPECT_EQ(heldValue->getString(), WString(u"3"));                 // a shared value is not refilled

  // Other kinds of values left from the last fill, other names, and the setters one by one.
  auto array = make<StringArrayValue>();
  array->getArray() = {u"x", u"y"};
  c.adoptValue(u"a", array);
  c.getProperty(u"c")->appendString(u"more");
  c.clearProperties();
  iProperty* a = c.appendForRefill(u"a");
  a->setInteger(42);
  iProperty* b = c.appendForRefill(u"b");
  b->setDouble(2.5);
  const WString zed(u"zed"), single(u"single");
  c.appendForRefill(u"z")->setText(zed.data(), zed.size());
  iProperty* cc = c.appendForRefill(u"c");
  cc->setText(single.data(), single.size());
  ASSERT_EQ(c.getCount(), 4u);
  EXPECT_EQ(a->getValue()->getType(), kIntegerType);
  EXPECT_EQ(a->getValue()->getInteger(), 42);
  EXPECT_EQ(b->getValue()->getType(), kDoubleType);
  EXPECT_EQ(b->getValue()->getDouble(), 2.5);
  EXPECT_EQ(toUtf8(c.getPropertyAt(2)->getName()), "z");
  EXPECT_EQ(cc->getValueCount(), 1u);
  EXPECT_EQ(cc->getValue()->getString(), WString(u"single"));

  // A large text kept from the last fill, then a small one: the value is right either way.
  const WString large(10000, u'L');
  c.clearProperties();
  std::vector<TextSpan> withLarge = texts(u"", u"s", u"t");
  withLarge[0] = TextSpan{large.data(), large.size()};
  c.appendNewTexts(names, withLarge.data(), 3);
  EXPECT_EQ(c.getProperty(u"a")->getValue()->getString().size(), large.size());
  c.clearProperties();
  c.appendNewTexts(names, texts(u"small", u"s", u"t").data(), 3);
  EXPECT_EQ(c.getProperty(u"a")->getValue()->getString(), WString(u"small"));
}

TEST(PropertyCollection, MergeIntoARefilledCollectionCopiesAndLeavesHeldValuesAlone) {
  // A joined record refilled row after row from two sources, as the runner's join does.
  CPropertyCollection left, right, target;
  left.setString(u"id", u"7");
  left.setValue(u"qty", make<IntegerValue>(3).get());
  right.setString(u"id", u"7");
  right.setString(u"name", u"first name");
  right.getProperty(u"name")->appendString(u"second");  // several values
  target.merge(left, false);
  target.merge(right, false);
  Ptr<Value> heldQty(target.getProperty(u"qty")->getValue());

  target.clearProperties();
  left.setString(u"id", u"8");
  left.setValue(u"qty", make<DoubleValue>(4.5).get());  // another class than last time
  right.setString(u"id", u"8");
  right.setString(u"name", u"n");
  target.merge(left, false);
  target.merge(right, false);
  ASSERT_EQ(target.getCount(), 3u);
  EXPECT_EQ(target.getProperty(u"id")->getValue()->getString(), WString(u"8"));
  EXPECT_EQ(target.getProperty(u"qty")->getValue()->getType(), kDoubleType);
  EXPECT_EQ(target.getProperty(u"name")->getValueCount(), 1u);
  EXPECT_EQ(target.getProperty(u"name")->getValue()->getString(), WString(u"n"));
  EXPECT_EQ(heldQty->getInteger(), 3);  // a value held outside is not refilled
  // The merged values are copies: changing a source later leaves them as they were.
  static_cast<StringValue*>(right.getProperty(u"name")->getValue())->str() = WString(u"changed");
  EXPECT_EQ(target.getProperty(u"name")->getValue()->getString(), WString(u"n"));
  // With replace, a property present is given the other's values.
  target.merge(right, true);
  EXPECT_EQ(target.getProperty(u"name")->getValue()->getString(), WString(u"changed"));
}

TEST(PropertyCollection, RefillWithANamesStampStillGivesTheNamesOfThisFill) {
  std::vector<WString> names{u"a", u"b"};
  const WString one(u"1"), two(u"2");
  const std::vector<TextSpan> texts{{one.data(), one.size()}, {two.data(), two.size()}};
  auto namesOf = [](const CPropertyCollection& c) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < c.getCount(); ++i) out.push_back(toUtf8(c.getPropertyAt(i)->getName()));
    return out;
  };
  CPropertyCollection c;
  std::uint64_t stamp = iPropertyRefill::newNamesStamp();
  for (int round = 0; round < 2; ++round) {
    c.clearProperties();
    c.appendNewTexts(names.data(), texts.data(), 2, stamp);
  }
  EXPECT_EQ(namesOf(c), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(c.getProperty(u"b")->getValue()->getString(), two);

  // Names changed in place come with a new stamp.
  names[1] = u"renamed";
  stamp = iPropertyRefill::newNamesStamp();
  c.clearProperties();
  c.appendNewTexts(names.data(), texts.data(), 2, stamp);
  EXPECT_EQ(namesOf(c), (std::vector<std::string>{"a", "renamed"}));

  // The list changed one property at a time since: the stamp alone is not taken at its word.
  c.removeProperty(u"renamed");
  c.setString(u"other", u"x");
  c.clearProperties();
  c.appendNewTexts(names.data(), texts.data(), 2, stamp);
  EXPECT_EQ(namesOf(c), (std::vector<std::string>{"a", "renamed"}));
  EXPECT_EQ(c.getProperty(u"renamed")->getValue()->getString(), two);
}

// A stamped refill sets the values while it checks the kept properties; one held outside stops
// it part way, and the record must still be exactly the new one, the held property untouched.
TEST(PropertyCollection, StampedRefillWithAPropertyHeldPartWay) {
  const std::vector<WString> names{u"a", u"b", u"c", u"d"};
  // Each round's texts: the same length, shorter and longer than the round before, and none.
  const std::vector<std::vector<const char16_t*>> rounds{
      {u"abcd", u"long text one", u"x", u"12345678"},
      {u"wxyz", u"short", u"grown longer", nullptr},
      {u"1", u"much longer than short", u"", u"back"},
      {u"1234", u"s", u"grown longer", u"again"},
  };
  CPropertyCollection c;
  iPropertyCollection& general = c;
  const std::uint64_t stamp = iPropertyRefill::newNamesStamp();
  Ptr<iProperty> held;
  WString heldText;
  for (std::size_t r = 0; r < rounds.size(); ++r) {
    SCOPED_TRACE(r);
    std::vector<WString> kept;
    std::vector<TextSpan> spans;
    for (const char16_t* t : rounds[r]) kept.emplace_back(t ? t : u"");
    for (std::size_t i = 0; i < kept.size(); ++i)
      spans.push_back(rounds[r][i] ? TextSpan{kept[i].data(), kept[i].size()} : TextSpan{nullptr, 0});
    general.clearProperties();
    appendNewTexts(general, names.data(), spans.data(), names.size(), stamp);
    ASSERT_EQ(c.getCount(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      iProperty* p = c.getPropertyAt(i);
      EXPECT_EQ(p->getName(), names[i]);
      EXPECT_EQ(c.findProperty(names[i]), p);
      if (!rounds[r][i]) {
        EXPECT_EQ(p->getValueCount(), 0u);
        continue;
      }
      ASSERT_EQ(p->getValueCount(), 1u);
      EXPECT_EQ(p->getValue()->getString(), kept[i]);
    }
    if (held) {
      EXPECT_EQ(held->getValue()->getString(), heldText);
    }
    if (r == 1) {
      // Held from the second round on: the third round is stopped at it.
      held = c.getPropertyAt(2);
      heldText = kept[2];
    } else if (r == 2) {
      EXPECT_NE(c.getPropertyAt(2), held.get());
      held.reset();
    }
  }
}

TEST(PropertyCollection, RefillOfManyPropertiesKeepsLookupByName) {
  std::vector<WString> names;
  std::vector<WString> values;
  for (int i = 0; i < 40; ++i) {
    names.push_back(W("column" + std::to_string(i)));
    values.push_back(W(std::to_string(i * 3)));
  }
  std::vector<TextSpan> spans;
  for (const WString& v : values) spans.push_back({v.data(), v.size()});
  CPropertyCollection c;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    c.clearProperties();
    c.appendNewTexts(names.data(), spans.data(), names.size());
    ASSERT_EQ(c.getCount(), 40u);
    EXPECT_EQ(c.getProperty(u"column33")->getValue()->getInteger(), 99);
    c.setString(u"extra", u"x");  // a lookup builds the name index; later appends must keep it
    c.appendNewTexts(names.data() + 0, spans.data(), 0);
    EXPECT_EQ(c.getProperty(u"extra")->getValue()->getString(), WString(u"x"));
    EXPECT_EQ(c.getProperty(u"column0")->getValue()->getString(), WString(u"0"));
  }
}

TEST(Context, ParametersPushedForADefinitionAndGlobals) {
  auto ctx = CContext::newInstance();
  ctx->getParameters()->setString(u"Source", u"outer");
  auto params = make<CPropertyCollection>();
  params->setString(u"Source", u"inner");
  {
    ContextParamsPushPop push(ctx.get(), params.get());
    EXPECT_EQ(ctx->getParameters()->getProperty(u"Source")->getValue()->getString(), WString(u"inner"));
  }
  EXPECT_EQ(ctx->getParameters()->getProperty(u"Source")->getValue()->getString(), WString(u"outer"));
  ASSERT_NE(ctx->getGlobalProperties(), nullptr);
  ctx->getGlobalProperties()->setString(u"FileNames", u"x");
  auto second = CContext::newInstance();
  second->setRootObject(ctx->getRootObject());
  EXPECT_TRUE(second->getGlobalProperties()->hasProperty(u"FileNames"));
}

TEST(DataRecord, AnswersItsPropertyCollectionAndNode) {
  auto r = CDataRecord::newInstance();
  EXPECT_EQ(r->getOutcome(), -1);
  EXPECT_NE(as<iPropertyCollection>(r.get()), nullptr);
  auto node = CBaseNode::newInstance(u"Dravelin.Molecule");
  node->getNodeProperties()->setString(u"name", u"water");
  r->setNode(node.get());
  Ptr<iNode> copy = r->getNode()->cloneNode();
  node->getNodeProperties()->setString(u"name", u"ice");
  EXPECT_EQ(copy->getNodeProperties()->getProperty(u"name")->getValue()->getString(), WString(u"water"));
  EXPECT_NE(copy->getAs(ClassTag("Dravelin.Molecule")), nullptr);
}

}  // namespace

namespace {

// A collection that offers no refill interface: every call is passed to a host collection,
// which is not let out through identity lookup.
class PlainCollection : public iPropertyCollection {
 public:
  std::size_t getCount() const override { return inner_->getCount(); }
  iProperty* getPropertyAt(std::size_t i) const override { return inner_->getPropertyAt(i); }
  iProperty* getProperty(const WString& name) const override { return inner_->getProperty(name); }
  iProperty* findProperty(const WString& name) const override { return inner_->findProperty(name); }
  iProperty* setString(const WString& name, const WString& text, int flag) override {
    return inner_->setString(name, text, flag);
  }
  iProperty* setValue(const WString& name, const Value* v, int flag) override {
    return inner_->setValue(name, v, flag);
  }
  iProperty* adoptValue(const WString& name, Ptr<Value> v) override {
    return inner_->adoptValue(name, std::move(v));
  }
  iProperty* defineEmpty(const WString& name, int flag) override { return inner_->defineEmpty(name, flag); }
  iProperty* appendNewProperty(const WString& name, Ptr<Value> v) override {
    return inner_->appendNewProperty(name, std::move(v));
  }
  iProperty* appendNewText(const WString& name, const wchar* text, std::size_t n) override {
    return inner_->appendNewText(name, text, n);
  }
  bool removeProperty(const WString& name) override { return inner_->removeProperty(name); }
  void clearProperties() override { inner_->clearProperties(); }
  void merge(const iPropertyCollection& other, bool replace) override { inner_->merge(other, replace); }

 private:
  Ptr<CPropertyCollection> inner_ = CPropertyCollection::newInstance();
};

}  // namespace

TEST(PropertyRefill, ACollectionWithoutTheRefillInterfaceIsFilledPropertyByProperty) {
  CPropertyCollection host;
  EXPECT_EQ(refillOf(host), static_cast<iPropertyRefill*>(&host));
  PlainCollection plain;
  ASSERT_EQ(refillOf(plain), nullptr);

  const WString names[] = {u"a", u"b", u"c"};
  const WString one(u"one"), three(u"three");
  const TextSpan texts[] = {{one.data(), one.size()}, {nullptr, 0}, {three.data(), three.size()}};
  for (iPropertyCollection* c :
       {static_cast<iPropertyCollection*>(&host), static_cast<iPropertyCollection*>(&plain)}) {
    SCOPED_TRACE(c == &host ? "host collection" : "plain collection");
    for (int fill = 0; fill < 2; ++fill) {  // the second fill refills what the first left
      c->clearProperties();
      appendNewTexts(*c, names, texts, 3, 7);
      ASSERT_EQ(c->getCount(), 3u);
      EXPECT_EQ(c->getProperty(u"a")->getValue()->getString(), one);
      EXPECT_EQ(c->getProperty(u"b")->getValueCount(), 0u);
      EXPECT_EQ(c->getProperty(u"c")->getValue()->getString(), three);
    }
    c->clearProperties();
    iProperty* out[3] = {};
    appendForRefill(*c, names, 3, out, 7);
    out[0]->setInteger(4);
    out[1]->setDouble(0.5);
    out[2]->setText(one.data(), one.size());
    ASSERT_EQ(c->getCount(), 3u);
    EXPECT_EQ(c->getPropertyAt(0)->getValue()->getInteger(), 4);
    EXPECT_EQ(c->getPropertyAt(1)->getValue()->getDouble(), 0.5);
    EXPECT_EQ(c->getPropertyAt(2)->getValue()->getString(), one);
  }
}
