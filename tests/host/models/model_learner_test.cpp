// Learning models from records and storing them in a database folder: what is read back must
// agree with counts made here independently of the learner.

#include "quorl/model_learner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "quorl/component_database.h"
#include "quorl/learned_model.h"
#include "quorl/point.h"
#include "quorl/training_data_coding.h"
#include "tests/support/temp_folder.h"

using quorl::Ptr;
using quorl::W;
using quorl::WString;
using testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

// One line of the fixture. An empty colour or activity means that the record lacks that property;
// the weight has no such empty state.
struct Row {
  std::string name, colour, activity;
  long long weight;
};

// The fixture as plain rows; an empty cell becomes an absent property.
std::vector<Row> readRows() {
  std::ifstream in(std::string(DRAVELIN_SOURCE_DIR) + "/tests/host/models/data/activity.csv");
  std::vector<Row> rows;
  std::string line;
  // The first line holds the column titles and is dropped.
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream s(line);
    std::string cell;
    while (std::getline(s, cell, ',')) cells.push_back(cell);
    // getline gives no cell after a trailing comma: "n,5,red," yields three cells. Padding to four
    // makes the missing activity an empty string and keeps the indexing below within bounds.
    cells.resize(4);
    // The columns are name, weight, colour, activity, while Row keeps the weight last. stoll
    // throws on an empty cell, so every row of the fixture needs a weight.
    rows.push_back(Row{cells[0], cells[2], cells[3], std::stoll(cells[1])});
  }
  return rows;
}

// Turns a row into the record the learner sees. Name and Weight are set on every record; a missing
// colour or activity is left off instead of being stored as empty text.
Ptr<quorl::CDataRecord> recordOf(const Row& r) {
  Ptr<quorl::CDataRecord> rec = quorl::CDataRecord::newInstance(false);
  quorl::iPropertyCollection* p = rec->getProperties();
  p->setString(W("Name"), quorl::fromUtf8(r.name));
  quorl::IntegerValue w(r.weight);
  p->setValue(W("Weight"), &w);
  if (!r.colour.empty()) p->setString(W("Colour"), quorl::fromUtf8(r.colour));
  if (!r.activity.empty()) p->setString(W("Activity"), quorl::fromUtf8(r.activity));
  return rec;
}

// googletest makes a new fixture object for each test, so each one learns into a temporary folder
// of its own.
class ModelLearnerTest : public testing::Test {
 protected:
  // Opens the database from the folder again and loads the model from the component found there,
  // so the tests see what was stored and not the learner's own state. The checks are EXPECT
  // because ASSERT returns without a value, which a function with a result does not allow.
  quorl::vcLearnedModel readBack(const char* path) {
    Ptr<quorl::CComponentDatabase> db = quorl::CComponentDatabase::open(root.string());
    Ptr<quorl::iComponentInfo> info = db->findComponent(W(path));
    EXPECT_TRUE(info);
    quorl::vcLearnedModel model;
    EXPECT_TRUE(model.SetLearnedModel(nullptr, info.get(), nullptr));
    return model;
  }

  // Must stay declared before root, which is initialised from its path: members are initialised in
  // the order of declaration.
  const testsupport::TempFolder folder{"models"};
  const fs::path root = folder.path();
};

// Learns from all rows, labelled or not, then compares the stored statistics and training data
// with counts made from the plain rows.
TEST_F(ModelLearnerTest, BayesModelCountsMatchAnIndependentCount) {
  const std::vector<Row> rows = readRows();
  quorl::ModelLearnerOptions options;
  options.kind = quorl::ModelLearnerOptions::parseKind(W("Bayes"));
  options.target = W("Activity");
  // The order fixes the distribution numbers used below: Colour is 0 and Weight is 1.
  options.features = {W("Colour"), W("Weight")};
  options.binCount = 4;
  options.nameProperty = W("Name");
  quorl::ModelLearner learner(options);
  for (const Row& r : rows) learner.addRecord(recordOf(r).get());
  learner.learnInto(root.string(), W("Models/Activity Model"));

  const quorl::vcLearnedModel model = readBack("Models/Activity Model");
  const quorl::vcVariableSetStatistics* stats = model.GetStatistics();
  ASSERT_NE(stats, nullptr);
  quorl::Array<WString> categories;
  stats->GetCategoryNames(categories);
  // The positions in this list are the subset numbers passed to GetNumSamples and GetBinCount
  // below: 0 is All, 1 active, 2 inactive.
  ASSERT_EQ(categories, (quorl::Array<WString>{W("All"), W("active"), W("inactive")}));
  EXPECT_EQ(model.GetModelType(), W("Bayesian/Laplacian"));
  EXPECT_EQ(model.GetNumEquations(), 2);

  // Independent count: colour by category, over rows that carry a category and a colour.
  std::map<std::string, std::map<std::string, int>> colourCounts;
  std::map<std::string, int> withColour;
  int labelled = 0;
  // The first labelled weight replaces both starting values, provided that weights lie between
  // -2^30 and 2^30.
  long long lo = 1 << 30, hi = -(1 << 30);
  for (const Row& r : rows) {
    if (r.activity.empty()) continue;
    ++labelled;
    // The range is taken before rows without a colour are skipped, since such rows still count
    // towards the weight bins.
    lo = std::min(lo, r.weight);
    hi = std::max(hi, r.weight);
    if (r.colour.empty()) continue;
    ++colourCounts[r.colour]["All"];
    ++colourCounts[r.colour][r.activity];
    ++withColour["All"];
    ++withColour[r.activity];
  }
  const quorl::vcDistribution& colour = *stats->GetDistribution(0);
  // One bin for each distinct colour among the labelled rows; with the sizes equal, a colour
  // without a bin cannot go unnoticed beside the checks by value below.
  ASSERT_EQ(colour.GetNumBins(), colourCounts.size());
  for (const char* c : {"All", "active", "inactive"}) {
    const int subset = std::string(c) == "All" ? 0 : std::string(c) == "active" ? 1 : 2;
    EXPECT_EQ(colour.GetNumSamples(subset), withColour[c]) << c;
  }
  // Bins are matched by their value, so their order does not matter. A colour unknown to the
  // independent count would compare against zeros.
  for (unsigned b = 0; b < colour.GetNumBins(); ++b) {
    Ptr<quorl::Value> low, high;
    colour.GetBinDefinition(b, low, high);
    const std::string value = quorl::toUtf8(low->getString());
    SCOPED_TRACE(value);
    EXPECT_FALSE(colour.GetBinHasRange(b));
    EXPECT_EQ(colour.GetBinCount(b, 0), colourCounts[value]["All"]);
    EXPECT_EQ(colour.GetBinCount(b, 1), colourCounts[value]["active"]);
    EXPECT_EQ(colour.GetBinCount(b, 2), colourCounts[value]["inactive"]);
  }

  // Weight: four equal-width range bins from the smallest to the largest labelled weight.
  const quorl::vcDistribution& weight = *stats->GetDistribution(1);
  ASSERT_EQ(weight.GetNumBins(), 4u);
  // With weights from 100 to 300, say, the width is 50 and the bins start at 100, 150, 200 and
  // 250.
  const double width = static_cast<double>(hi - lo) / 4;
  int total = 0;
  for (unsigned b = 0; b < 4; ++b) {
    Ptr<quorl::Value> low, high;
    weight.GetBinDefinition(b, low, high);
    EXPECT_TRUE(weight.GetBinHasRange(b));
    EXPECT_DOUBLE_EQ(low->getDouble(), lo + b * width);
    int expected = 0;
    // A bin includes its low edge and excludes its high edge, except that the last one also takes
    // the largest weight. In the example of 100 to 300, a weight of 150 falls in bin 1 and 300 in
    // bin 3.
    for (const Row& r : rows)
      if (!r.activity.empty() && static_cast<double>(r.weight) >= low->getDouble() &&
          (static_cast<double>(r.weight) < high->getDouble() || (b == 3 && r.weight == hi)))
        ++expected;
    EXPECT_EQ(weight.GetBinCount(b, 0), expected) << "bin " << b;
    total += weight.GetBinCount(b, 0);
  }
  // Every labelled record falls in exactly one weight bin, with none dropped at the edges.
  EXPECT_EQ(total, labelled);

  // Stored training data: one item per labelled record, with names and category numbers.
  quorl::vcCache points, names, cats;
  bool encrypted = false;
  ASSERT_TRUE(model.GetData(W("Properties"), points, encrypted));
  ASSERT_TRUE(model.GetData(W("Names"), names, encrypted));
  ASSERT_TRUE(model.GetData(W("Categories"), cats, encrypted));
  EXPECT_FALSE(encrypted);
  ASSERT_EQ(points.getRecordCount(), labelled);
  // Records count from 0, so this is the eighth stored item. GetRecord has to come before the
  // read, which takes its bytes from the current record.
  names.GetRecord(7);
  quorl::trainingdata::OptionalWString name;
  quorl::trainingdata::readWideString(names, name);
  EXPECT_EQ(name, W("m8"));
  cats.GetRecord(3);
  quorl::Array<int> numbers;
  quorl::trainingdata::readIntArray(cats, numbers);
  // The item lists 2, the number of "inactive"; it does not list 0 for All as well.
  EXPECT_EQ(numbers, quorl::Array<int>{2});
}

// No features are named, yet a and b are expected as terms, in that order, and the target y is
// not. The values of b are no linear function of a, so a single set of coefficients fits: the
// first record, a = 1 and b = 2, gives y = 1.5 + 2 - 1 = 2.5.
TEST_F(ModelLearnerTest, RegressionRecoversAnExactLinearRelation) {
  quorl::ModelLearnerOptions options;
  options.kind = quorl::ModelLearnerOptions::Kind::Regression;
  options.target = W("y");
  quorl::ModelLearner learner(options);
  const double a[] = {1, 2, 3, 4, 5, 6}, b[] = {2, 1, 4, 3, 6, 0};
  for (int i = 0; i < 6; ++i) {
    Ptr<quorl::CDataRecord> rec = quorl::CDataRecord::newInstance(false);
    quorl::DoubleValue va(a[i]), vb(b[i]), vy(1.5 + 2 * a[i] - 0.5 * b[i]);
    rec->getProperties()->setValue(W("a"), &va);
    rec->getProperties()->setValue(W("b"), &vb);
    rec->getProperties()->setValue(W("y"), &vy);
    learner.addRecord(rec.get());
  }
  learner.learnInto(root.string(), W("Fits/Line"));
  const quorl::vcLearnedModel model = readBack("Fits/Line");
  // A regression model carries equations but no variable statistics.
  EXPECT_EQ(model.GetStatistics(), nullptr);
  ASSERT_EQ(model.GetNumEquations(), 1);
  const quorl::vcSimpleEquation& eq = model.GetEquation(0);
  EXPECT_EQ(eq.GetOutputName(), W("y"));
  EXPECT_NEAR(eq.GetParameterInfo(eq.GetConstantIndex()).GetValue(), 1.5, 1e-9);
  ASSERT_EQ(eq.GetNumTerms(), 2);
  // The coefficient is reached through the term's own parameter index, so the check does not
  // depend on where the constant sits among the parameters.
  EXPECT_NEAR(eq.GetParameterInfo(eq.GetBasisFunction(0).GetParameter(0)).GetValue(), 2.0, 1e-9);
  EXPECT_NEAR(eq.GetParameterInfo(eq.GetBasisFunction(1).GetParameter(0)).GetValue(), -0.5, 1e-9);
  EXPECT_NEAR(eq.GetR(), 1.0, 1e-9);
  EXPECT_NEAR(eq.GetLSE(), 0.0, 1e-9);
}

TEST_F(ModelLearnerTest, RegressionLeastSquaresOnNoisyData) {
  // y at x = 0..3 is 1, 0, 1, 4: by hand the least-squares line is y = x, residuals 1, -1, -1, 1.
  quorl::ModelLearnerOptions options;
  options.kind = quorl::ModelLearnerOptions::Kind::Regression;
  options.target = W("y");
  quorl::ModelLearner learner(options);
  const double xs[] = {0, 1, 2, 3}, ys[] = {1, 0, 1, 4};
  for (int i = 0; i < 4; ++i) {
    Ptr<quorl::CDataRecord> rec = quorl::CDataRecord::newInstance(false);
    quorl::DoubleValue vx(xs[i]), vy(ys[i]);
    rec->getProperties()->setValue(W("x"), &vx);
    rec->getProperties()->setValue(W("y"), &vy);
    learner.addRecord(rec.get());
  }
  // learn gives the model directly, with no database involved.
  const quorl::vcLearnedModel model = learner.learn();
  const quorl::vcSimpleEquation& eq = model.GetEquation(0);
  // Means 1.5 and 1.5; Sxy = 5, Sxx = 5: slope 1, intercept 0; SSE = 4.
  EXPECT_NEAR(eq.GetParameterInfo(0).GetValue(), 0.0, 1e-9);
  // Here parameters are read by position: the constant is 0 and the slope is 1.
  EXPECT_NEAR(eq.GetParameterInfo(1).GetValue(), 1.0, 1e-9);
  // The squared error is divided by the number of records, 4, giving 1. Dividing by the 2 degrees
  // of freedom left would give about 1.41.
  EXPECT_NEAR(eq.GetLSE(), std::sqrt(4.0 / 4), 1e-9);
  // R = Sxy / sqrt(Sxx Syy) with Syy = 9.
  EXPECT_NEAR(eq.GetR(), 5.0 / std::sqrt(5.0 * 9.0), 1e-9);
}

// Covers an unknown kind name, a category property that no record carries, and a regression target
// that is not a number.
TEST_F(ModelLearnerTest, BadInputsFailWithClearMessages) {
  EXPECT_THROW(quorl::ModelLearnerOptions::parseKind(W("forest")), quorl::BadParameterException);
  quorl::ModelLearnerOptions options;
  options.target = W("Activity");
  quorl::ModelLearner none(options);
  Ptr<quorl::CDataRecord> rec = quorl::CDataRecord::newInstance(false);
  rec->getProperties()->setString(W("Other"), W("x"));
  none.addRecord(rec.get());
  try {
    // Records are accepted as they come; the missing property is reported when learning starts. If
    // learn returns, ADD_FAILURE marks the test as failed.
    none.learn();
    ADD_FAILURE();
  } catch (const quorl::Exception& e) {
    EXPECT_THAT(e.utf8(), HasSubstr("No record carries the category property \"Activity\""));
  }
  options.kind = quorl::ModelLearnerOptions::Kind::Regression;
  options.target = W("Other");
  quorl::ModelLearner text(options);
  // The same record gains a feature, so the regression has both properties it needs by name, but
  // the target "Other" holds the text "x".
  rec->getProperties()->setString(W("x"), W("1"));
  text.addRecord(rec.get());
  EXPECT_THROW(text.learn(), quorl::Exception);
}

}  // namespace
