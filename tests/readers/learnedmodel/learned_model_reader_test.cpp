// The learned model reader over models kept in an in-memory component database: locations,
// the five output modes, stepping and its counted calls, training data, and keyed lookup.

#include "readers/learnedmodel/learned_model_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "quorl/component_database.h"
#include "quorl/context.h"
#include "quorl/model_learner.h"
#include "quorl/training_data_coding.h"

using quorl::Array;
using quorl::Ptr;
using quorl::W;
using quorl::WString;
using testing::HasSubstr;

namespace {

// A distribution of one property: per bin the counts of each subset, and the subsets' totals.
quorl::vcDistribution distributionOf(const std::vector<std::vector<int>>& binCounts,
                                     const std::vector<int>& samples) {
  // binCounts[b][s] is the count of bin b in category s, in the order the categories are added to
  // the model. Bin b spans b to b+1, so a lower bound seen in an output tells which bin it came
  // from.
  quorl::vcDistribution d;
  for (std::size_t b = 0; b < binCounts.size(); ++b) {
    d.addRangeBin(quorl::make<quorl::DoubleValue>(static_cast<double>(b)),
                  quorl::make<quorl::DoubleValue>(static_cast<double>(b) + 1));
    for (std::size_t s = 0; s < binCounts[b].size(); ++s)
      d.setBinCount(static_cast<unsigned>(b), static_cast<int>(s), binCounts[b][s]);
  }
  // The totals are given apart and not summed from the bins, which lets a test describe a category
  // without samples.
  for (std::size_t s = 0; s < samples.size(); ++s) d.setNumSamples(static_cast<int>(s), samples[s]);
  return d;
}

// A model with the single property Weight. Category 0 is "All" in these tests and category 1 the
// one reported under the Subset names, so the order of categories must fit the columns of the
// distribution.
quorl::vcLearnedModel binnedModel(const std::vector<const char*>& categories, quorl::vcDistribution d) {
  quorl::vcVariableSetStatistics stats;
  for (const char* c : categories) stats.addCategory(W(c));
  stats.GetVariableSet().addVariable(W("Weight"), quorl::DoubleValue::classTag());
  stats.addDistribution(std::move(d));
  quorl::vcLearnedModel m;
  m.SetModelType(W("Bayesian/Laplacian"));
  m.SetStatistics(std::move(stats));
  return m;
}

// The two lists may differ in length: a closing call adds a state but no record.
struct Emitted {
  std::vector<Ptr<quorl::CDataRecord>> records;  // those passed on
  std::vector<int> states;                       // every onProcess answer
};

class LearnedModelReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    db = quorl::CComponentDatabase::newInstance();
    ctx = quorl::CContext::newInstance();
    ctx->setComponentDatabase(db.get());
  }
  // Stores the model as its XML text, so the reader has to parse it back; what a test sees has
  // been through writing and reading. The folder and name together make the location used in
  // Source.
  void add(const char* folder, const char* name, const quorl::vcLearnedModel& model) {
    Ptr<quorl::CComponentInfo> info = quorl::CComponentInfo::newInstance();
    info->setName(W(name));
    info->setModelXml(model.GetModelText());
    db->addComponent(W(folder), info);
  }
  void set(const char* name, const char* value) {
    ctx->getParameters()->setString(W(name), quorl::fromUtf8(value));
  }

  // Drives a new reader to its end and leaves it in the fixture for later questions. Each run
  // starts afresh, so a test may change parameters and call it again. The limit of calls keeps a
  // reader that does not finish from hanging the test; the states then lack the closing 0.
  Emitted run(int maxCalls = 1000) {
    reader = quorl::make<CLearnedModelReader>();
    EXPECT_EQ(reader->onInitialize(ctx.get()), quorl::kStateMore);
    Emitted r;
    for (int i = 0; i < maxCalls; ++i) {
      Ptr<quorl::CDataRecord> rec = quorl::CDataRecord::newInstance(true);
      // The record goes in with outcome 1, so a 0 afterwards is the reader's own answer that this
      // call made no record.
      rec->setOutcome(1);
      const int state = reader->onProcess(ctx.get(), rec.get());
      r.states.push_back(state);
      // Looked at before the loop is left, because the last call can carry a record and answer
      // done at once.
      if (rec->getOutcome() != 0) r.records.push_back(rec);
      if (state == quorl::kStateDone) break;
    }
    return r;
  }
  // Covers initialisation and processing alike, so a test that must know which of them failed
  // looks for the context line or calls onInitialize itself.
  std::string failure() {
    try {
      run();
    } catch (const quorl::Exception& e) {
      return e.utf8();
    }
    return "no failure";
  }
  // A missing property gives "<absent>", which keeps it apart from one whose text is empty.
  static std::string text(quorl::CDataRecord* r, const char* name) {
    quorl::iProperty* p = r->getProperties()->findProperty(W(name));
    return p && p->getValue() ? quorl::toUtf8(p->getValue()->getString()) : "<absent>";
  }
  // The record must have Categories, since the property is used without a test; a value that is
  // not a string array gives an empty list.
  static Array<WString> categories(quorl::CDataRecord* r) {
    auto* list =
        quorl::as<quorl::StringArrayValue>(r->getProperties()->getProperty(W("Categories"))->getValue());
    return list ? list->getArray() : Array<WString>{};
  }
  static bool has(quorl::CDataRecord* r, const char* name) {
    return r->getProperties()->hasProperty(W(name));
  }

  Ptr<quorl::CComponentDatabase> db;
  Ptr<quorl::CContext> ctx;
  Ptr<CLearnedModelReader> reader;
};

TEST_F(LearnedModelReaderTest, SourceItemsBecomeLocationsInOrder) {
  const quorl::vcLearnedModel m = binnedModel({"All", "Active"}, distributionOf({{1, 1}}, {1, 1}));
  add("Models", "A", m);
  add("B", "X", m);
  add("B", "Y", m);
  set("Source", "Models/A, B");
  run();
  // A component named directly becomes "/Models/A" with a leading slash, while folder B is opened
  // into its components under the folder name as written. Both follow the order of the items.
  EXPECT_EQ(reader->modelLocations(), (Array<WString>{W("/Models/A"), W("B/X"), W("B/Y")}));

  ctx->getParameters()->removeProperty(W("Source"));
  set("LearnedPropertyName", "B");
  run();
  // With Source removed, LearnedPropertyName supplies the items and is expanded in the same way.
  EXPECT_EQ(reader->modelLocations(), (Array<WString>{W("B/X"), W("B/Y")}));

  set("Source", "");
  // LearnedPropertyName still says "B" here, so an empty Source counts as given and means no
  // models; it does not fall through to the other parameter.
  Emitted empty = run();
  EXPECT_TRUE(reader->modelLocations().empty());
  // Without locations the very first onProcess call answers done.
  EXPECT_EQ(empty.states, std::vector<int>{0});

  set("Source", "Nowhere");
  EXPECT_THAT(failure(),
              HasSubstr("Item \"Nowhere\" was neither a component location or a folder with contents"));
  set("Source", "Models/Missing,B");
  // One bad item fails the run although B could be read, and the message names just that item.
  EXPECT_THAT(failure(), HasSubstr("Item \"Models/Missing\""));
}

TEST_F(LearnedModelReaderTest, FolderAndNameSplitAtTheLaterSeparator) {
  const quorl::vcLearnedModel m = binnedModel({"All", "Active"}, distributionOf({{1, 1}}, {1, 1}));
  add("Models/Sub", "Model1", m);
  add("/", "Solo", m);
  set("OutputWhat", "Property Information");
  struct Row {
    // Slash and backslash both separate. In the first row the backslash comes later and in the
    // second the slash, and both give folder "/Models/Sub" and name "Model1". "Solo" has no
    // separator, so its folder is empty.
    const char* source;
    const char* folder;
    const char* name;
  } rows[] = {{"Models/Sub\\Model1", "/Models/Sub", "Model1"},
              {"Models\\Sub/Model1", "/Models/Sub", "Model1"},
              {"Solo", "", "Solo"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.source);
    set("Source", r.source);
    Emitted out = run();
    ASSERT_EQ(out.records.size(), 1u);
    EXPECT_EQ(text(out.records[0].get(), "Folder"), r.folder);
    EXPECT_EQ(text(out.records[0].get(), "Name"), r.name);
    EXPECT_EQ(text(out.records[0].get(), "Property"), "Weight");
    EXPECT_EQ(text(out.records[0].get(), "PropertyType"), "quorl.DoubleValue");
  }
  // A location the database cannot find (a folder entry taken as it is).
  reader = quorl::make<CLearnedModelReader>();
  set("Source", "Models/Sub");
  // The folder now holds Model1 and the subfolder Deeper. Model1 still gives its one record, and
  // the subfolder neither adds one nor fails the run.
  db->addFolder(W("Models/Sub/Deeper"));
  EXPECT_EQ(run().records.size(), 1u);
}

TEST_F(LearnedModelReaderTest, OutputWhatWordsSelectTheMode) {
  quorl::vcLearnedModel m = binnedModel({"All", "Active"}, distributionOf({{1, 1}}, {1, 1}));
  add("M", "One", m);
  set("Source", "M/One");
  // The words match in any case but must match whole: "Training" is too short and the trailing
  // space in the last row spoils it. The two training rows are accepted as modes and fail later,
  // because this model holds no training data.
  struct Row {
    const char* text;
    const char* failure;  // null: accepted
  } rows[] = {{"Bin Information", nullptr},
              {"property INFORMATION", nullptr},
              {"Equation Information", nullptr},
              {"training data", "Did not find training data on component \"/M/One\""},
              {"Training Properties", "Trying to output training properties, but no point info text found"},
              {"Training", "OutputWhat"},
              {"", "OutputWhat"},
              {"Bin Information ", "OutputWhat"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    set("OutputWhat", r.text);
    if (r.failure)
      EXPECT_THAT(failure(), HasSubstr(r.failure));
    else
      EXPECT_NO_THROW(run());
  }
  set("OutputWhat", "Training");
  reader = quorl::make<CLearnedModelReader>();
  // An unknown word is refused at initialisation, before a single record is asked for.
  EXPECT_THROW(reader->onInitialize(ctx.get()), quorl::Exception);
}

TEST_F(LearnedModelReaderTest, TwoCategoryModelWithoutSubsetSamplesHasNoSubsetOutputs) {
  // The second category has 0 samples. Its rate is then 0 and the smoothed ratio is (0+1)/(4*0+1)
  // = 1 for the first bin and likewise 1 for the second, which is the value expected below.
  add("M", "Two", binnedModel({"All", "Active"}, distributionOf({{4, 0}, {6, 0}}, {10, 0})));
  add("M", "TwoWithSubset", binnedModel({"All", "Active"}, distributionOf({{4, 3}, {6, 1}}, {10, 4})));
  set("Source", "M/Two");
  Emitted out = run();
  // Two bins give two records; the closing calls do not show up here.
  ASSERT_EQ(out.records.size(), 2u);
  for (auto& r : out.records) {
    EXPECT_TRUE(has(r.get(), "FeatureCount"));
    EXPECT_EQ(text(r.get(), "FeatureNumSamples"), "10");
    EXPECT_EQ(text(r.get(), "NormalizedProbability"), "1");
    EXPECT_FALSE(has(r.get(), "SubsetCount"));
    EXPECT_FALSE(has(r.get(), "SubsetNumSamples"));
  }
  set("Source", "M/TwoWithSubset");
  out = run();
  ASSERT_EQ(out.records.size(), 2u);
  // Bin 0: (3+1)/(4*0.4+1) = 4/2.6, enriched, so it comes first as G1.
  EXPECT_EQ(text(out.records[0].get(), "BinID"), "G1");
  EXPECT_EQ(text(out.records[0].get(), "SubsetCount"), "3");
  EXPECT_EQ(text(out.records[0].get(), "SubsetNumSamples"), "4");
  // Compared as a number, since 4/2.6 has no short text form. The other bin gives (1+1)/(6*0.4+1)
  // = 2/3.4, below 1, and so comes second.
  EXPECT_DOUBLE_EQ(
      out.records[0]->getProperties()->findProperty(W("NormalizedProbability"))->getValue()->getDouble(),
      4 / 2.6);
  EXPECT_EQ(text(out.records[0].get(), "BinMinimumValue"), "0");
  EXPECT_EQ(text(out.records[0].get(), "BinMaximumValue"), "1");
}

TEST_F(LearnedModelReaderTest, OutputCategoriesSelectPerCategoryOutputs) {
  // All, Active, Inactive, Decoy, all with samples; one bin.
  add("M", "Four",
      binnedModel({"All", "Active", "Inactive", "Decoy"}, distributionOf({{10, 4, 3, 3}}, {10, 4, 3, 3})));
  set("Source", "M/Four");
  struct Row {
    const char* categories;
    // Whether the outputs named after each category are expected.
    bool inactive, decoy;
  } rows[] = {{"Decoy", false, true},
              {" Inactive ,\tdecoy ", true, true},
              {"", true, true},
              {"Active", false, false}};
  // The list is split at commas, trimmed of blanks and tabs and matched in any case. Empty text
  // selects both extra categories; "Active" selects neither, as it is reported under the Subset
  // names and has no outputs of its own here.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.categories);
    set("OutputCategories", r.categories);
    Emitted out = run();
    ASSERT_EQ(out.records.size(), 1u);
    quorl::CDataRecord* rec = out.records[0].get();
    // The Subset outputs stand whatever the selection is, while SubsetNumSamples is left out for a
    // model of four categories, as the last check of this loop says.
    EXPECT_EQ(text(rec, "SubsetCount"), "4");
    EXPECT_TRUE(has(rec, "NormalizedProbability"));
    EXPECT_EQ(has(rec, "Inactive_Count"), r.inactive);
    EXPECT_EQ(has(rec, "Inactive_NormalizedProbability"), r.inactive);
    EXPECT_EQ(has(rec, "Decoy_Count"), r.decoy);
    EXPECT_EQ(has(rec, "Decoy_NormalizedProbability"), r.decoy);
    EXPECT_FALSE(has(rec, "SubsetNumSamples"));
  }
  // A list of two elements is used as it is.
  quorl::StringArrayValue list(Array<WString>{W("Decoy"), W("Inactive")});
  // Takes the place of the text value that the last row set, so the following run reads a real
  // list and not "Active".
  ctx->getParameters()->setValue(W("OutputCategories"), &list);
  Emitted out = run();
  EXPECT_TRUE(has(out.records[0].get(), "Inactive_Count"));
  EXPECT_TRUE(has(out.records[0].get(), "Decoy_Count"));
}

TEST_F(LearnedModelReaderTest, BinsComeInGroupOrderWithTheirIdentifiers) {
  // Of 50 samples 25 are active: bins 1, 3 and 4 are enriched, bins 0 and 2 are not.
  add("M", "Five",
      binnedModel({"All", "Active"},
                  distributionOf({{10, 2}, {10, 9}, {10, 4}, {10, 6}, {10, 7}}, {50, 28})));
  set("Source", "M/Five");
  // The rate is 28/50 = 0.56, so a bin's ratio is (active+1)/(10*0.56+1), that is over 6.6. Bins 0
  // to 4 give about 0.45, 1.52, 0.76, 1.06 and 1.21. Those above 1 become G1 to G3 and the rest B1
  // and B2, both from the highest ratio down.
  Emitted out = run();
  std::vector<std::string> ids, lows;
  for (auto& r : out.records) {
    ids.push_back(text(r.get(), "BinID"));
    lows.push_back(text(r.get(), "BinMinimumValue"));
  }
  // Records arrive already sorted, so the identifiers run on and the lower bounds name the bins 1,
  // 4, 3, 2, 0.
  EXPECT_EQ(ids, (std::vector<std::string>{"G1", "G2", "G3", "B1", "B2"}));
  EXPECT_EQ(lows, (std::vector<std::string>{"1", "4", "3", "2", "0"}));
  // Five bin calls and one closing call for the property, then one for the location.
  EXPECT_EQ(out.states, (std::vector<int>{2, 2, 2, 2, 2, 2, 2, 0}));
}

TEST_F(LearnedModelReaderTest, ValueBinsGiveBinValue) {
  quorl::vcDistribution d;
  // A bin for one value and not for a range, so the output has BinValue in place of the two
  // bounds.
  d.addValueBin(quorl::make<quorl::StringValue>(W("red")));
  d.setBinCount(0, 0, 2);
  d.setBinCount(0, 1, 1);
  d.setNumSamples(0, 2);
  d.setNumSamples(1, 1);
  add("M", "Colours", binnedModel({"All", "Active"}, std::move(d)));
  set("Source", "M/Colours");
  Emitted out = run();
  ASSERT_EQ(out.records.size(), 1u);
  EXPECT_EQ(text(out.records[0].get(), "BinValue"), "red");
  EXPECT_FALSE(has(out.records[0].get(), "BinMinimumValue"));
}

TEST_F(LearnedModelReaderTest, BinInformationNeedsStatistics) {
  quorl::vcLearnedModel m;
  m.SetModelType(W("Regression/MLR"));
  // Point info has one line per property, with name and type separated by a tab; "Double" is
  // reported below as quorl.DoubleValue.
  m.SetPointInfoText(W("x\tDouble\n"));
  add("M", "Plain", m);
  set("Source", "M/Plain");
  const std::string message = failure();
  EXPECT_THAT(message, HasSubstr("Did not find bin information on component \"/M/Plain\""));
  // The context line shows that the missing statistics are noticed while processing, not at
  // initialisation.
  EXPECT_THAT(message, HasSubstr("CLearnedModelReader::onProcess: Dravelin exception caught"));
  // Property Information falls back to the point info.
  set("OutputWhat", "Property Information");
  Emitted out = run();
  ASSERT_EQ(out.records.size(), 1u);
  EXPECT_EQ(text(out.records[0].get(), "Property"), "x");
  EXPECT_EQ(text(out.records[0].get(), "PropertyType"), "quorl.DoubleValue");
}

// An equation with category figures alone and no regression ones. levels and enrichments belong
// together by position, and they may differ in length so that a test can leave a level without its
// value. catN is the number of category items, which decides whether the enrichment table is
// output.
quorl::vcSimpleEquation categoryEquation(Array<double> levels, Array<double> enrichments, int catN = 5) {
  quorl::vcSimpleEquation e;
  e.SetOutputName(W("Active"));
  quorl::CategoryStatistics s;
  s.categoryCount = catN;
  s.nonCategoryCount = 20;
  s.categoryMean = 1.5;
  s.truePositives = 4;
  s.falseNegatives = 1;
  s.falsePositives = 2;
  s.trueNegatives = 18;
  s.cutoff = 0.25;
  s.auc = 0.9;
  s.enrichmentLevels = std::move(levels);
  s.enrichments = std::move(enrichments);
  e.SetCategoryStats(std::move(s));
  return e;
}

TEST_F(LearnedModelReaderTest, EquationInformationNamesEnrichmentLevels) {
  quorl::vcLearnedModel m;
  m.SetModelType(W("Bayesian/Laplacian"));
  m.addEquation(categoryEquation({0.01, 0.05, 0.1, 1.0}, {8, 4, 2, 1}));
  add("M", "Bayes", m);
  set("Source", "M/Bayes");
  set("OutputWhat", "Equation Information");
  Emitted out = run();
  ASSERT_EQ(out.records.size(), 1u);
  quorl::CDataRecord* r = out.records[0].get();
  EXPECT_EQ(text(r, "Output"), "Active");
  EXPECT_EQ(text(r, "ModelType"), "Bayesian/Laplacian");
  EXPECT_EQ(text(r, "CatN"), "5");
  EXPECT_EQ(text(r, "NonCatN"), "20");
  EXPECT_EQ(text(r, "EstTP"), "4");
  EXPECT_EQ(text(r, "EstTN"), "18");
  EXPECT_EQ(text(r, "EstXVAUC"), "0.9");
  // The names are the levels as percentages with at least two digits: 0.01 gives Enrich01, 0.1
  // gives Enrich10 and 1.0 gives Enrich100.
  EXPECT_EQ(text(r, "Enrich01"), "8");
  EXPECT_EQ(text(r, "Enrich05"), "4");
  EXPECT_EQ(text(r, "Enrich10"), "2");
  EXPECT_EQ(text(r, "Enrich100"), "1");
  // Figures the equation does not have are left out and not written as zero.
  EXPECT_FALSE(has(r, "R"));
  EXPECT_FALSE(has(r, "LSE"));
  EXPECT_FALSE(has(r, "EquationTerms"));

  // One category item: no cutoff, area or table; a level without a value fails.
  quorl::vcLearnedModel small;
  small.SetModelType(W("Bayesian/Laplacian"));
  // The level 0.01 has no enrichment here, yet the run succeeds: with catN 1 the table is skipped
  // before the gap could matter.
  small.addEquation(categoryEquation({0.01}, {}, 1));
  add("M", "Small", small);
  set("Source", "M/Small");
  out = run();
  EXPECT_FALSE(has(out.records[0].get(), "EstBestCutoff"));
  EXPECT_FALSE(has(out.records[0].get(), "Enrich01"));
  quorl::vcLearnedModel broken;
  // With the default catN of 5 the table is output, so the level 0.05, for which the single value
  // 3 leaves nothing, makes the load fail.
  broken.addEquation(categoryEquation({0.01, 0.05}, {3}));
  add("M", "Broken", broken);
  set("Source", "M/Broken");
  EXPECT_THAT(failure(), HasSubstr("CLearnedModelReader::LoadEquation: Dravelin exception caught"));
}

// Two copies of one equation, with a single PCA variance for the whole model. The types passed in
// change how the same numbers are shown, so the rows of the test differ in nothing else.
quorl::vcLearnedModel regressionModel(const char* type) {
  quorl::vcSimpleEquation e;
  e.SetOutputName(W("y"));
  // addParameter answers the index of the new coefficient, and the constant and the terms refer to
  // their coefficients by that index.
  e.SetConstantIndex(e.addParameter(1.5));
  e.addTerm(quorl::vcBasisFunction(W("a"), {e.addParameter(2.0)}));
  // A term without a coefficient; it must drop out of both output lists, or names and numbers
  // would no longer line up.
  e.addTerm(quorl::vcBasisFunction(W("unfitted"), {}));
  e.addTerm(quorl::vcBasisFunction(W("b"), {e.addParameter(-0.5)}));
  e.SetR(0.5);
  e.SetLSE(0.25);
  e.SetTrainingQSQ(0.7);
  quorl::vcLearnedModel m;
  m.SetModelType(W(type));
  m.addEquation(e);
  m.addEquation(e);
  m.SetPCA(true, {3.0});
  return m;
}

TEST_F(LearnedModelReaderTest, EquationTypesCoefficientsAndPcaVariance) {
  // "regression/pca" is shown as "PCA" in any case, but just when the whole type matches: "PCA2"
  // keeps its full text. Coefficients are given for these two and not for the knn and Bayesian
  // types.
  struct Row {
    const char* type;
    const char* shown;
    bool coefficients;
  } rows[] = {{"regression/pca", "PCA", true},
              {"Regression/PCA2", "Regression/PCA2", true},
              {"REGRESSION/knn-5", "REGRESSION/knn-5", false},
              {"bayesian/x", "bayesian/x", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    // A new database for each row, so that M/Fit holds this row's model and nothing else.
    db = quorl::CComponentDatabase::newInstance();
    ctx->setComponentDatabase(db.get());
    add("M", "Fit", regressionModel(row.type));
    set("Source", "M/Fit");
    set("OutputWhat", "Equation Information");
    Emitted out = run();
    ASSERT_EQ(out.records.size(), 2u);
    quorl::CDataRecord* r = out.records[0].get();
    EXPECT_EQ(text(r, "ModelType"), row.shown);
    EXPECT_EQ(text(r, "R"), "0.5");
    // RSQ is worked out from R: 0.5 * 0.5 = 0.25. LSE has the same value by its own setting.
    EXPECT_EQ(text(r, "RSQ"), "0.25");
    EXPECT_EQ(text(r, "LSE"), "0.25");
    EXPECT_EQ(text(r, "QSQ"), "0.7");
    EXPECT_FALSE(has(r, "RSQAdj"));
    EXPECT_FALSE(has(r, "CatN"));
    EXPECT_EQ(has(r, "EquationTerms"), row.coefficients);
    if (row.coefficients) {
      // The constant comes first and "unfitted" is missing, so the three names match the three
      // numbers by position.
      EXPECT_EQ(text(r, "EquationTerms"), "[Constant, a, b]");
      EXPECT_EQ(text(r, "EquationCoefficients"), "[1.5, 2, -0.5]");
    }
    // One variance: only the first equation has one.
    EXPECT_EQ(text(r, "PCAVariance"), "3");
    EXPECT_FALSE(has(out.records[1].get(), "PCAVariance"));
  }
}

TEST_F(LearnedModelReaderTest, ModelWithoutEquationsGivesOneClosingCall) {
  add("M", "Empty", quorl::vcLearnedModel());
  set("Source", "M/Empty");
  set("OutputWhat", "Equation Information");
  Emitted out = run();
  EXPECT_TRUE(out.records.empty());
  // One call closes the model without a record, and the next finds no further model and ends.
  EXPECT_EQ(out.states, (std::vector<int>{2, 0}));
}

TEST_F(LearnedModelReaderTest, MaximumCountsCallsThatReachTheModeStep) {
  add("M", "Five",
      binnedModel({"All", "Active"},
                  distributionOf({{10, 2}, {10, 9}, {10, 4}, {10, 6}, {10, 7}}, {50, 28})));
  set("Source", "M/Five");
  set("MaximumNumberOfFeatures", "3");
  Emitted out = run();
  // The third call reaches the limit: it still passes its record on but answers done, so there are
  // three records and no closing calls.
  EXPECT_EQ(out.states, (std::vector<int>{2, 2, 0}));
  EXPECT_EQ(out.records.size(), 3u);
  set("MaximumNumberOfFeatures", "");
  // An empty value means no limit, and all five bins come out.
  EXPECT_EQ(run().records.size(), 5u);
  // Parameter names fold as keywords; a count that is not an integer names its parameter.
  ctx->getParameters()->removeProperty(W("MaximumNumberOfFeatures"));
  set("maximumnumberoffeatures", "2");
  EXPECT_EQ(run().records.size(), 2u);
  set("maximumnumberoffeatures", "two");
  // The message gives the parameter's declared spelling although it was set in lower case.
  EXPECT_THAT(failure(), HasSubstr("Illegal value 'two' for parameter 'MaximumNumberOfFeatures'"));
}

TEST_F(LearnedModelReaderTest, RunEndsForGood) {
  add("M", "Five", binnedModel({"All", "Active"}, distributionOf({{10, 2}}, {10, 2})));
  set("Source", "M/Five");
  run();
  // Asking again after the end must neither start over nor throw. The answer stays done, and the
  // outcome of 0 tells the host that the record is not to be used.
  for (int i = 0; i < 2; ++i) {
    Ptr<quorl::CDataRecord> rec = quorl::CDataRecord::newInstance(true);
    EXPECT_EQ(reader->onProcess(ctx.get(), rec.get()), quorl::kStateDone);
    EXPECT_EQ(rec->getOutcome(), 0);
  }
}

// A model learned from records, stored as the learner stores it.
class LearnedFromRecordsTest : public LearnedModelReaderTest {
 protected:
  void SetUp() override {
    // The base makes the database and the context that add() and set() below need, so it has to
    // run first.
    LearnedModelReaderTest::SetUp();
    quorl::ModelLearnerOptions options;
    options.target = W("Activity");
    // Activity is the target and these two are the features, one of text and one of whole numbers,
    // so the model gets both value bins and range bins.
    options.features = {W("Colour"), W("Weight")};
    options.binCount = 2;
    options.nameProperty = W("Id");
    quorl::ModelLearner learner(options);
    const char* colours[] = {"red", "red", "blue", "blue", "red"};
    const char* activity[] = {"yes", "yes", "no", "no", "no"};
    const int weights[] = {1, 2, 9, 10, 8};
    for (int i = 0; i < 5; ++i) {
      Ptr<quorl::CDataRecord> rec = quorl::CDataRecord::newInstance(false);
      quorl::iPropertyCollection* p = rec->getProperties();
      // The names hold a character outside ASCII, so they also test how text is coded on its way
      // into the model and back.
      p->setString(W("Id"), quorl::format(u"caf\u00E9 %d", i));
      p->setString(W("Colour"), W(colours[i]));
      p->setString(W("Activity"), W(activity[i]));
      quorl::IntegerValue w(weights[i]);
      p->setValue(W("Weight"), &w);
      learner.addRecord(rec.get());
    }
    model = learner.learn();
    // The stored copy goes through XML; the member model stays as learned, for tests that change a
    // copy of it.
    add("Models", "Learned", model);
    set("Source", "Models/Learned");
  }
  quorl::vcLearnedModel model;
};

TEST_F(LearnedFromRecordsTest, BinInformationCountsMatchTheRecords) {
  Emitted out = run();
  // Colour: blue (2, all "no") and red (3: two "yes", one "no"); weight 1..10 in two halves.
  std::map<std::string, std::vector<std::string>> seen;
  // Keyed by property and bin value or lower bound, so the checks do not depend on the order in
  // which the bins come.
  for (auto& r : out.records)
    seen[text(r.get(), "Property") + ":" +
         text(r.get(), has(r.get(), "BinValue") ? "BinValue" : "BinMinimumValue")] = {
        text(r.get(), "FeatureCount"), text(r.get(), "no_Count"), text(r.get(), "SubsetCount")};
  // Categories are All, no, yes: "no" is category 1 (SubsetCount), "yes" category 2.
  EXPECT_EQ(seen["Colour:blue"], (std::vector<std::string>{"2", "<absent>", "2"}));
  EXPECT_EQ(seen["Colour:red"], (std::vector<std::string>{"3", "<absent>", "1"}));
  // The weights run from 1 to 10, so two equal bins meet at 5.5. Weights 1 and 2 are both "yes",
  // giving 2 in all and 0 "no"; 8, 9 and 10 are all "no", giving 3 and 3.
  EXPECT_EQ(seen["Weight:1"], (std::vector<std::string>{"2", "<absent>", "0"}));
  EXPECT_EQ(seen["Weight:5.5"], (std::vector<std::string>{"3", "<absent>", "3"}));
  for (auto& r : out.records) EXPECT_EQ(text(r.get(), "FeatureNumSamples"), "5");
}

TEST_F(LearnedFromRecordsTest, TrainingDataGivesTheRecordsBack) {
  set("OutputWhat", "Training Data");
  Emitted out = run();
  // One record for each training record, in the order they were learned, so index 2 is the third
  // one: blue with weight 9.
  ASSERT_EQ(out.records.size(), 5u);
  EXPECT_EQ(text(out.records[2].get(), "Colour"), "blue");
  EXPECT_EQ(text(out.records[2].get(), "Weight"), "9");
  EXPECT_EQ(text(out.records[4].get(), "Id"), "caf\xC3\xA9 4");
}

TEST_F(LearnedFromRecordsTest, TrainingPropertiesGiveNamesCategoriesAndValues) {
  set("OutputWhat", "Training Properties");
  Emitted out = run();
  ASSERT_EQ(out.records.size(), 5u);
  quorl::CDataRecord* r = out.records[0].get();
  // Name comes from the Id values, because the learner was told to use Id as the name property.
  EXPECT_EQ(text(r, "Name"), "caf\xC3\xA9 0");
  // The list has the target value of the record and leaves out the overall category "All".
  EXPECT_EQ(categories(r), Array<WString>{W("yes")});
  EXPECT_EQ(text(r, "Colour"), "red");
  // The type recorded at learning is restored: Weight went in as an integer and comes back as one,
  // not as text or a double.
  EXPECT_EQ(r->getProperties()->findProperty(W("Weight"))->getValue()->getType(), quorl::kIntegerType);
  EXPECT_EQ(categories(out.records[3].get()), Array<WString>{W("no")});
}

TEST_F(LearnedFromRecordsTest, EncryptedOrDamagedTrainingDataIsRefused) {
  // The changes go to copies, so each of the three broken models differs from a good one in just
  // what is set here.
  quorl::vcLearnedModel secret = model;
  // Both blocks are replaced, since the two training modes read different parts of the model; each
  // mode then refuses with its own message.
  secret.SetEncryptedData(W("Data"), "opaque");
  secret.SetEncryptedData(W("Categories"), "opaque");
  add("Models", "Secret", secret);
  set("Source", "Models/Secret");
  set("OutputWhat", "Training Data");
  EXPECT_THAT(failure(), HasSubstr("Data on component \"/Models/Secret\" is encrypted, cannot read"));
  set("OutputWhat", "Training Properties");
  const std::string message = failure();
  EXPECT_THAT(message, HasSubstr("Training data on component \"/Models/Secret\" is encrypted, cannot read"));
  EXPECT_THAT(message, HasSubstr("CLearnedModelReader::LoadComponent: Dravelin exception caught"));

  // A name stored with a character cut short.
  quorl::vcLearnedModel damaged = model;
  quorl::vcCache names;
  // C3 opens a two-byte character in UTF-8, as in the C3 A9 expected above. With nothing after it
  // the decoder meets the end of the record.
  names.write(reinterpret_cast<const unsigned char*>("\x08\xC3"), 2);
  names.SaveRecord();
  damaged.SetData(W("Names"), names);
  add("Models", "Damaged", damaged);
  set("Source", "Models/Damaged");
  // OutputWhat is still Training Properties from above, the mode in which the names are read.
  EXPECT_THAT(failure(), HasSubstr("EOF reading wchar_t additional bytes"));

  quorl::vcLearnedModel noInfo = model;
  // Without the point info text the stored values have neither names nor types, so the mode cannot
  // go on although the data itself is whole.
  noInfo.SetPointInfoText(WString());
  add("Models", "NoInfo", noInfo);
  set("Source", "Models/NoInfo");
  EXPECT_THAT(failure(), HasSubstr("Trying to output training properties, but no point info text found"));
}

TEST_F(LearnedModelReaderTest, KeyedLookupOverPropertyRecords) {
  quorl::vcVariableSetStatistics stats;
  stats.addCategory(W("All"));
  // Three properties with empty distributions, one distribution for each variable. Property
  // Information gives one record per property, which is how "Three" comes to have three records
  // under one key.
  for (const char* v : {"a", "b", "c"}) {
    stats.GetVariableSet().addVariable(W(v), quorl::StringValue::classTag());
    stats.addDistribution(quorl::vcDistribution());
  }
  quorl::vcLearnedModel three;
  three.SetStatistics(stats);
  add("M", "Three", three);
  add("M", "One", binnedModel({"All", "Active"}, distributionOf({{1, 1}}, {1, 1})));
  set("Source", "M");
  set("OutputWhat", "Property Information");
  reader = quorl::make<CLearnedModelReader>();
  // Called without onInitialize: building the index starts the reader and runs it over both models
  // in folder M.
  reader->createIndex(ctx.get(), {W("Name")}, true, quorl::StringValue::classTag(), false, false);

  // A null name gives a collection without the key property, which is a different case from a name
  // that matches nothing.
  auto keyed = [](const char* name) {
    Ptr<quorl::CPropertyCollection> k = quorl::CPropertyCollection::newInstance();
    if (name) k->setString(W("Name"), W(name));
    return k;
  };
  // The answers told apart are 2 for a match, 0 for a key without records and 1 when the key
  // property is missing from the request.
  struct Row {
    const char* key;
    int result;
    std::size_t count;
  } rows[] = {{"Three", 2, 3}, {"One", 2, 1}, {"Nope", 0, 0}, {nullptr, 1, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key ? r.key : "(no key)");
    Array<Ptr<quorl::iDataRecord>> out;
    EXPECT_EQ(reader->getDataByKey(keyed(r.key).get(), out), r.result);
    EXPECT_EQ(out.size(), r.count);
    EXPECT_EQ(reader->getDataCountByKey(keyed(r.key).get()), static_cast<long long>(r.count));
    // Not entered when the key is null, as that row expects no records, so the null text is not
    // compared.
    for (auto& rec : out)
      EXPECT_EQ(quorl::toUtf8(rec->getProperties()->findProperty(W("Name"))->getValue()->getString()), r.key);
  }
  Ptr<quorl::CPropertyCollection> key = keyed("Three");
  std::vector<std::string> properties;
  std::vector<int> answers;
  // One call more than there are matches: three records in property order with answer 2, then 3
  // with no record once they are used up.
  for (int i = 0; i < 4; ++i) {
    // A new empty pointer on each pass, so a record left from the pass before cannot be mistaken
    // for an answer.
    Ptr<quorl::iDataRecord> rec;
    answers.push_back(reader->getNextDataByKey(key.get(), rec));
    if (rec)
      properties.push_back(
          quorl::toUtf8(rec->getProperties()->findProperty(W("Property"))->getValue()->getString()));
  }
  EXPECT_EQ(answers, (std::vector<int>{2, 2, 2, 3}));
  EXPECT_EQ(properties, (std::vector<std::string>{"a", "b", "c"}));
  // Puts the walk back to its start, so the same key gives a record again instead of 3.
  EXPECT_EQ(reader->resetKey(), 2);
  Ptr<quorl::iDataRecord> again;
  EXPECT_EQ(reader->getNextDataByKey(key.get(), again), 2);
  Ptr<quorl::iDataRecord> none;
  EXPECT_EQ(reader->getNextDataByKey(keyed("Nope").get(), none), 0);
  // A key without records leaves the output pointer null, so callers must look at the answer
  // before using it.
  EXPECT_FALSE(none);
}

TEST_F(LearnedModelReaderTest, IndexStopsBeforeTheMaximum) {
  add("M", "Five",
      binnedModel({"All", "Active"},
                  distributionOf({{10, 2}, {10, 9}, {10, 4}, {10, 6}, {10, 7}}, {50, 28})));
  set("Source", "M/Five");
  set("MaximumNumberOfFeatures", "3");
  reader = quorl::make<CLearnedModelReader>();
  reader->createIndex(ctx.get(), {W("Property")}, true, quorl::StringValue::classTag(), false, false);
  Ptr<quorl::CPropertyCollection> key = quorl::CPropertyCollection::newInstance();
  key->setString(W("Property"), W("Weight"));
  // A plain run with the maximum 3 yields three records, but the index holds two: the record that
  // arrives together with the done answer is not indexed.
  EXPECT_EQ(reader->getDataCountByKey(key.get()), 2);
}

TEST_F(LearnedModelReaderTest, CopyIsAFreshReaderAndNoDatabaseFails) {
  add("M", "One", binnedModel({"All", "Active"}, distributionOf({{1, 1}}, {1, 1})));
  set("Source", "M/One");
  // Fills the locations of the original first, so that an empty list on the copy shows that no
  // state was taken over.
  run();
  quorl::Object* copy = reader->clone();
  ASSERT_NE(copy, nullptr);
  auto* fresh = static_cast<CLearnedModelReader*>(copy->findAs(CLearnedModelReader::classTag()));
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(fresh->modelLocations().empty());
  // clone gives a raw pointer that no Ptr holds, so the copy is released by hand; fresh points
  // into it and may not be used after this.
  copy->deleteInstance();

  ctx->setComponentDatabase(nullptr);
  // There is no message of the reader's own for a missing database; the failure is the general one
  // for a null pointer.
  EXPECT_THAT(failure(), HasSubstr("Cannot dereference a NULL pointer"));
}

}  // namespace
