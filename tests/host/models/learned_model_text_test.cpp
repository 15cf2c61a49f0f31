// The model section's text: names and texts holding XML's special characters, blanks and line
// ends come back as they went in, and a section stored in the older escaped form reads the same.

#include <gtest/gtest.h>

#include <vector>

#include "quorl/learned_model.h"
#include "quorl/value.h"

using quorl::Array;
using quorl::W;
using quorl::WString;

namespace {

// The texts a model is built from and read back into, as UTF-8. namesOf leaves data empty, so the
// tests check the data section's name through HasData instead.
struct Names {
  std::string type, pointInfo, category, variable, output, term, data;
};

// Takes the first category, variable, equation and term of a model. Whatever the model lacks stays
// an empty string, so an element lost in reading shows up as a mismatch with the non-empty text
// expected for it.
Names namesOf(const quorl::vcLearnedModel& m) {
  Names n;
  n.type = quorl::toUtf8(m.GetModelType());
  n.pointInfo = quorl::toUtf8(m.GetPointInfoText());
  if (const quorl::vcVariableSetStatistics* s = m.GetStatistics()) {
    Array<WString> categories;
    s->GetCategoryNames(categories);
    if (!categories.empty()) n.category = quorl::toUtf8(categories[0]);
    WString name;
    const quorl::ClassTag* type = nullptr;
    // GetVariableInfo hands back name and type together; the type is not needed here. Without a
    // variable, name stays empty.
    if (s->GetVariableSet().GetNumVariables() > 0) s->GetVariableSet().GetVariableInfo(0, name, type);
    n.variable = quorl::toUtf8(name);
  }
  if (m.GetNumEquations() > 0) {
    n.output = quorl::toUtf8(m.GetEquation(0).GetOutputName());
    if (m.GetEquation(0).GetNumTerms() > 0)
      n.term = quorl::toUtf8(m.GetEquation(0).GetBasisFunction(0).text());
  }
  return n;
}

// Builds a model with one of each named element, so that index 0 finds them all in namesOf. The
// term text goes in twice, as a bin value and as the text of a basis function, which tests the
// same string in two places of the section.
quorl::vcLearnedModel modelNamed(const Names& n) {
  quorl::vcVariableSetStatistics stats;
  stats.addCategory(quorl::fromUtf8(n.category), 0);
  stats.GetVariableSet().addVariable(quorl::fromUtf8(n.variable), quorl::DoubleValue::classTag());
  quorl::vcDistribution d;
  d.addValueBin(quorl::make<quorl::StringValue>(quorl::fromUtf8(n.term)));
  stats.addDistribution(std::move(d));
  quorl::vcSimpleEquation e;
  e.SetOutputName(quorl::fromUtf8(n.output));
  e.addParameter(1.5);
  // The term refers to its parameter by index: 0 is the 1.5 added just above.
  e.addTerm(quorl::vcBasisFunction(quorl::fromUtf8(n.term), {0}));
  quorl::vcLearnedModel m;
  m.SetModelType(quorl::fromUtf8(n.type));
  m.SetPointInfoText(quorl::fromUtf8(n.pointInfo));
  m.SetStatistics(std::move(stats));
  m.addEquation(std::move(e));
  // The data's content holds special characters too, so the comparison of the whole written text
  // covers them as well.
  m.SetEncryptedData(quorl::fromUtf8(n.data), "opaque & <kept>");
  return m;
}

// EXPECT lets one run report every field that differs. The data field is not compared, because
// namesOf does not fill it.
void expectSameNames(const Names& got, const Names& want) {
  EXPECT_EQ(got.type, want.type);
  EXPECT_EQ(got.pointInfo, want.pointInfo);
  EXPECT_EQ(got.category, want.category);
  EXPECT_EQ(got.variable, want.variable);
  EXPECT_EQ(got.output, want.output);
  EXPECT_EQ(got.term, want.term);
}

// The texts mix tabs, line feeds, lone carriage returns and CR LF pairs. An XML parser turns a raw
// CR or CR LF into a line feed, and raw white space in an attribute into spaces, so these come
// back unchanged if they are written as character references.
TEST(LearnedModelText, SpecialCharactersAndLineEndsComeBackAsWritten) {
  const Names names{"Bayesian \"quoted\" & <x>\r\nnext",
                    "item\tinfo > 'one'\rend",
                    "Active & \"yes\"\nline",
                    "Weight\t<kg>\r\n",
                    "y = \"fit\"\nz",
                    "x<2 & y>3\t\"q\"",
                    "set\nwith & break"};
  const quorl::vcLearnedModel written = modelNamed(names);
  quorl::vcLearnedModel read;
  read.SetFromModelText(written.GetModelText());
  expectSameNames(namesOf(read), names);
  EXPECT_TRUE(read.HasData(quorl::fromUtf8(names.data)));
  const quorl::vcDistribution& bins = *read.GetStatistics()->GetDistribution(0);
  quorl::Ptr<quorl::Value> low, high;
  // The bin was made from a single value, which comes back as its low bound.
  bins.GetBinDefinition(0, low, high);
  EXPECT_EQ(quorl::toUtf8(low->getString()), names.term);
  // Written again, the section is the same text.
  EXPECT_EQ(read.GetModelText(), written.GetModelText());
}

// A section as stored by earlier versions, which wrote " as &quot; in element text too and left
// line feeds and tabs in attribute values raw (a parser reads those as spaces).
const char kStoredSection[] = R"(
    <modeltype>Bayesian &quot;Laplacian&quot; &amp; &lt;more&gt;</modeltype>
    <pointinfo>a &quot;b&quot;</pointinfo>
    <statistics>
      <category name="A&amp;B &quot;c&quot;" reference="0"/>
      <variable name="W
kg	x" type="Double">
        <samples>3</samples>
        <bin type="Double" low="0" high="1" counts="3"/>
      </variable>
    </statistics>
    <equation output="o&gt;p" constant="-1" r="0.5" lse="1">
      <parameter value="2"/>
      <term text="x&lt;2" parameters="0"/>
      <categorystats noncatn="1" catn="2" noncatmean="0.5" noncatstddev="0.25" catmean="1.5" catstddev="0.75" cutoff="3.5" auc="0.875" tp="3" fn="4" fp="5" tn="6">
      </categorystats>
    </equation>
    <data name="d&amp;e" encrypted="true">opaque &amp; text</data>
  )";

// The stored variable name has a raw line feed and a raw tab, so "W", "kg" and "x" come back
// joined by single spaces. The last expected text is empty because namesOf does not read data
// names.
TEST(LearnedModelText, SectionStoredInTheOlderFormReadsTheSame) {
  quorl::vcLearnedModel m;
  m.SetFromModelText(kStoredSection);
  expectSameNames(namesOf(m),
                  {"Bayesian \"Laplacian\" & <more>", "a \"b\"", "A&B \"c\"", "W kg x", "o>p", "x<2", ""});
  EXPECT_TRUE(m.HasData(W("d&e")));
  // The single parameter is the one of value 2; the constant attribute of -1 does not add another.
  EXPECT_EQ(m.GetEquation(0).GetNumParameters(), 1);
  EXPECT_EQ(m.GetStatistics()->GetDistribution(0)->GetNumSamples(0), 3);
  // Each count has a value of its own, 1 to 6, so two attributes read into each other's fields
  // would show.
  const quorl::CategoryStatistics& c = *m.GetEquation(0).categoryStats();
  EXPECT_EQ((std::vector<int>{c.nonCategoryCount, c.categoryCount, c.truePositives, c.falseNegatives,
                              c.falsePositives, c.trueNegatives}),
            (std::vector<int>{1, 2, 3, 4, 5, 6}));
  // Exact comparison works here: values such as 0.875 = 7/8 have an exact binary form, so reading
  // them brings no rounding.
  EXPECT_EQ((std::vector<double>{c.nonCategoryMean, c.nonCategoryStdDev, c.categoryMean, c.categoryStdDev,
                                 c.cutoff, c.auc}),
            (std::vector<double>{0.5, 0.25, 1.5, 0.75, 3.5, 0.875}));
  // The statistics are written back in the stored form.
  EXPECT_NE(
      m.GetModelText().find(R"(<categorystats noncatn="1" catn="2" noncatmean="0.5" noncatstddev="0.25" )"
                            R"(catmean="1.5" catstddev="0.75" cutoff="3.5" auc="0.875" tp="3" fn="4" fp="5" )"
                            R"(tn="6">)"),
      std::string::npos)
      << m.GetModelText();
  // The second pass reads what this code writes from an old section, so the names must survive the
  // change from the stored form to the written one.
  quorl::vcLearnedModel again;
  again.SetFromModelText(m.GetModelText());
  expectSameNames(namesOf(again), namesOf(m));
}

}  // namespace
