#include <gtest/gtest.h>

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
