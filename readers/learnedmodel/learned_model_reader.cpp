/*
 * Emits facts about stored learned models as records, at most one for each onProcess call.
 * onInitialize only resolves the list of locations; onProcess then acts as a state machine driven
 * by nextComponentWanted_ and nextPropertyWanted_, loading a model, stepping to a property and
 * producing a record as the flags ask. The position counters start at -1 and are advanced before
 * use. When a level runs out, the call sets the flag for the level above, marks the record with
 * outcome 0 and returns kStateMore, so the caller must call again and pass over such records.
 */
#include "readers/learnedmodel/learned_model_reader.h"

#include "quorl/cache_record_codec.h"
#include "quorl/constants.h"
#include "quorl/context.h"
#include "quorl/file_source.h"
#include "quorl/training_data_coding.h"
#include "quorl/util.h"

KEX_COMPONENT_STATICS(CLearnedModelReader)

using quorl::Array;
using quorl::Ptr;
using quorl::W;
using quorl::WString;

namespace {

bool startsWithNoCase(const WString& text, std::string_view prefix) {
  // The length is tested first, so the comparison takes a full prefix from the text or none at
  // all.
  return text.size() >= prefix.size() && text.substr(0, prefix.size()).equalsAscii(prefix, true);
}

void setInteger(quorl::iPropertyCollection* props, const char* name, long long v) {
  quorl::IntegerValue value(v);
  props->setValue(W(name), &value, 0);
}

void setDouble(quorl::iPropertyCollection* props, const WString& name, double v) {
  quorl::DoubleValue value(v);
  props->setValue(name, &value, 0);
}

// The record's property collection; a record without one fails as a null dereference.
quorl::iPropertyCollection* propertiesOf(quorl::iDataRecord* record) {
  if (!record) quorl::throwNullDereference();
  quorl::iPropertyCollection* props = record->getProperties();
  if (!props) quorl::throwNullDereference();
  return props;
}

}  // namespace

// Loads no model, so a location whose component cannot be found fails only when onProcess reaches
// it. createIndex calls this too, which starts the run from the beginning.
quorl::ComponentState CLearnedModelReader::onInitialize(quorl::iContext* ctx) {
  return wrap(quorl::KVR_FunctionNameOnInitialize, [&]() -> quorl::ComponentState {
    Ptr<quorl::iContext> context(ctx);
    quorl::iPropertyCollection* params = context->getParameters();
    if (!params) quorl::throwNullDereference();
    emittedCount_ = 0;
    locations_.clear();
    const kex::learnedmodel::LearnedModelParameters p = kex::learnedmodel::readLearnedModelParameters(params);
    maximumNumberOfFeatures_ = p.maximumNumberOfFeatures;
    outputMode_ = p.outputMode;
    outputCategories_ = p.outputCategories;
    // Needs outputMode_ to be set already, since it clears only the caches that the chosen mode
    // fills.
    ClearModeCaches(ctx);
    ResolveLocations(ctx, p.items);
    // With the index at -1 and a component wanted, the first onProcess call advances to location 0
    // and loads it.
    locationIndex_ = -1;
    nextComponentWanted_ = true;
    nextPropertyWanted_ = false;
    return quorl::kStateMore;
  });
}

void CLearnedModelReader::ClearModeCaches(quorl::iContext* ctx) {
  if (outputMode_ == kex::learnedmodel::kTrainingData) {
    trainingDataCache_.Clear(ctx);
  } else if (outputMode_ == kex::learnedmodel::kTrainingProperties) {
    pointCache_.Clear(ctx);
    namesCache_.Clear(ctx);
    categoriesCache_.Clear(ctx);
  }
}

// Tries each item as a component first and as a folder only if that gives no location. A folder
// adds one location for each entry listed; whether an entry can be loaded is not checked here. An
// unknown name and an empty folder end in the same exception.
void CLearnedModelReader::ResolveLocations(quorl::iContext* ctx, const Array<WString>& items) {
  if (items.empty()) return;
  Ptr<quorl::iComponentDatabase> db(Ptr<quorl::iContext>(ctx)->getComponentDatabase());
  for (const WString& item : items) {
    // An empty item (an empty "Source" text, or ",," in the list) names nothing.
    if (item.empty()) continue;
    WString location;
    Array<WString> others;
    db->resolveComponentLocation(item, location, true, others);
    if (!location.empty()) {
      locations_.add(location);
      continue;
    }
    Array<WString> names;
    db->listFolder(item, names, false);
    if (names.empty())
      throw quorl::Exception(u"Item \"%ls\" was neither a component location or a folder with contents",
                             item.c_str());
    // The entry names are relative to the folder, so the item is put in front of them.
    for (const WString& name : names) locations_.add(item + WString(quorl::PATHSEP) + name);
  }
}

// Makes one location the current model and resets what depends on it. The order matters: the model
// is set before its point information and categories are read, and PrepareModeOutput comes last
// because it takes counts and data from the model.
void CLearnedModelReader::LoadComponent(quorl::iContext* ctx, const WString& location) {
  wrap(u"LoadComponent", [&] {
    propertyIndex_ = -1;
    propertyCount_ = 0;
    // Only these two modes walk through properties. The others take their records straight from
    // counters set up in PrepareModeOutput.
    if (outputMode_ == kex::learnedmodel::kBinInformation ||
        outputMode_ == kex::learnedmodel::kPropertyInformation)
      nextPropertyWanted_ = true;
    nextComponentWanted_ = false;

    Ptr<quorl::iContext> context(ctx);
    Ptr<quorl::iComponentDatabase> db(context->getComponentDatabase());
    Ptr<quorl::iComponentInfo> info = db->findComponent(location);
    if (!info) throw quorl::Exception(u"Could not get component \"%ls\"", location.c_str());
    SplitLocation(location);

    modelSet_ = model_.SetLearnedModel(ctx, info.get(), nullptr);
    // A model that was not set leaves no categories behind from the one before.
    categoryNames_.clear();
    categoryReferences_.clear();
    categoryOutputFlags_.clear();
    countPropertyNames_.clear();
    probabilityPropertyNames_.clear();
    if (modelSet_) {
      // The point information says how stored points are laid out, so training properties cannot
      // be decoded without it. The entry count set here gives way to the number of variables if
      // LoadCategories finds statistics.
      if (!model_.GetPointInfoText().empty()) {
        pointInfo_.SetFromText(model_.GetPointInfoText());
        point_.SetPointInfo(&pointInfo_);
        propertyCount_ = pointInfo_.GetNumEntries();
      } else if (outputMode_ == kex::learnedmodel::kTrainingProperties) {
        throw quorl::Exception(u"Trying to output training properties, but no point info text found");
      }
      LoadCategories();
    }
    PrepareModeOutput(location);
  });
}

// Cuts at the last separator of either kind. For "a/b\c" the slash is at 1 and the backslash at 3,
// so the folder is "a/b" and the name "c". Without a separator the folder is empty and the whole
// text is the name.
void CLearnedModelReader::SplitLocation(const WString& location) {
  const std::size_t slash = location.rfind(quorl::wchar('/'));
  const std::size_t backslash = location.rfind(quorl::wchar('\\'));
  std::size_t split = WString::npos;
  if (slash != WString::npos) split = slash;
  if (backslash != WString::npos && (split == WString::npos || backslash > split)) split = backslash;
  if (split == WString::npos) {
    folder_.clear();
    name_ = location;
  } else {
    folder_ = location.substr(0, split);
    name_ = location.substr(split + 1);
  }
}

// Fills lists that run parallel to categoryNames_, so that LoadBin can use one index for the
// output flag, both property names and the reference. Without statistics they stay empty, as
// LoadComponent left them.
void CLearnedModelReader::LoadCategories() {
  const quorl::vcVariableSetStatistics* stats = model_.GetStatistics();
  if (!stats) return;
  stats->GetCategoryNames(categoryNames_);
  stats->GetCategoryReferences(categoryReferences_);
  propertyCount_ = stats->GetVariableSet().GetNumVariables();
  const std::size_t n = categoryNames_.size();
  // Gives categories without a stored reference the value -1, which LoadBin reads as reference 0.
  categoryReferences_.resize(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    bool wanted = true;
    WString countName, probabilityName;
    // The first two entries have fixed property names and are not subject to OutputCategories.
    // From index 2 on the names are built from the category, so "Good" gives "Good_Count" and
    // "Good_NormalizedProbability", and a given list decides which are wanted, ignoring case.
    if (i == 0) {
      countName = W("FeatureCount");
    } else if (i == 1) {
      countName = W("SubsetCount");
      probabilityName = W("NormalizedProbability");
    } else {
      if (!outputCategories_.empty()) {
        wanted = false;
        for (const WString& c : outputCategories_) wanted = wanted || c.equalsNoCase(categoryNames_[i]);
      }
      countName = categoryNames_[i] + W("_Count");
      probabilityName = categoryNames_[i] + W("_NormalizedProbability");
    }
    categoryOutputFlags_.add(wanted ? 1 : 0);
    countPropertyNames_.add(countName);
    probabilityPropertyNames_.add(probabilityName);
  }
}

// Sets up the counters for the modes that step through a whole model. Bin and property information
// need nothing here, because SetupProperty prepares them for each property.
void CLearnedModelReader::PrepareModeOutput(const WString& location) {
  bool encrypted = false;
  switch (outputMode_) {
    case kex::learnedmodel::kEquationInformation:
      equationIndex_ = -1;
      equationCount_ = model_.GetNumEquations();
      break;
    case kex::learnedmodel::kTrainingData:
      if (!model_.GetData(W("Data"), trainingDataCache_, encrypted))
        throw quorl::Exception(u"Did not find training data on component \"%ls\"", location.c_str());
      trainingDataCount_ = trainingDataCache_.getRecordCount();
      trainingDataIndex_ = -1;
      if (encrypted)
        throw quorl::Exception(u"Data on component \"%ls\" is encrypted, cannot read", location.c_str());
      break;
    case kex::learnedmodel::kTrainingProperties:
      if (!model_.GetData(W("Properties"), pointCache_, encrypted))
        throw quorl::Exception(u"Did not find training data on component \"%ls\"", location.c_str());
      // Names and categories are optional: their absence is remembered for
      // OutputTrainingProperties, while absent points are an error.
      namesAvailable_ = model_.GetData(W("Names"), namesCache_, encrypted);
      categoriesAvailable_ = model_.GetData(W("Categories"), categoriesCache_, encrypted);
      trainingPropertiesCount_ = pointCache_.getRecordCount();
      trainingPropertiesIndex_ = -1;
      if (encrypted)
        throw quorl::Exception(u"Training data on component \"%ls\" is encrypted, cannot read",
                               location.c_str());
      break;
    default:
      break;
  }
}

// Makes one property current. Bin information needs the statistics and throws without them;
// property information can fall back on the point information.
void CLearnedModelReader::SetupProperty(int propertyIndex) {
  binIndex_ = -1;
  binCount_ = 0;
  nextPropertyWanted_ = false;
  const quorl::vcVariableSetStatistics* stats = model_.GetStatistics();
  if (outputMode_ == kex::learnedmodel::kBinInformation) {
    const WString location = locations_[static_cast<std::size_t>(locationIndex_)];
    if (!stats)
      throw quorl::Exception(u"Did not find bin information on component \"%ls\"", location.c_str());
    stats->GetVariableSet().GetVariableInfo(propertyIndex, propertyName_, propertyType_);
    distribution_ = stats->GetDistribution(propertyIndex);
    Array<unsigned> first, second;
    // The sorted order comes as two groups, which are joined into one walking order.
    // firstGroupCount_ keeps the boundary, from which LoadBin derives the bin's label.
    distribution_->GetSortedOrder(0, 1, first, second);
    binOrder_ = first;
    binOrder_.insert(binOrder_.end(), second.begin(), second.end());
    firstGroupCount_ = static_cast<int>(first.size());
    secondGroupCount_ = static_cast<int>(second.size());
    subsetSamples_ = distribution_->GetNumSamples(1);
    binCount_ = static_cast<int>(binOrder_.size());
  } else if (stats) {
    stats->GetVariableSet().GetVariableInfo(propertyIndex, propertyName_, propertyType_);
  } else {
    // Without statistics propertyCount_ is the number of point entries, so the index is within
    // range here.
    const quorl::vcPointEntry& entry = pointInfo_.GetEntry(propertyIndex);
    propertyName_ = entry.GetName();
    propertyType_ = &quorl::vcPointEntry::GetClassTag(entry.GetType());
  }
}

void CLearnedModelReader::OutputLocationAndProperty(quorl::iPropertyCollection* props) const {
  props->setString(W("Folder"), folder_, 0);
  props->setString(W("Name"), name_, 0);
  props->setString(W("Property"), propertyName_, 0);
  // A property without a type tag gets an empty type text.
  props->setString(W("PropertyType"), W(propertyType_ ? propertyType_->text() : ""), 0);
}

// Writes one bin into the properties and answers whether the record is worth emitting. On false
// some properties have been set already, and ProduceBin marks the record with outcome 0.
bool CLearnedModelReader::LoadBin(int binIndex, quorl::iPropertyCollection* props) {
  return wrap(u"LoadBin", [&]() -> bool {
    // binIndex is the place in the walking order, while bin is the distribution's own number for
    // it. The label uses the former and the calls on distribution_ use the latter.
    const unsigned bin = binOrder_.getAt(static_cast<std::size_t>(binIndex));
    OutputLocationAndProperty(props);
    const bool firstGroup = binIndex < firstGroupCount_;
    // Numbering starts at 1 in each group. With three bins in the first group, index 2 gives G3
    // and index 3 gives 3 - 3 + 1, so B1.
    props->setString(W("BinID"),
                     quorl::format(u"%c%d", firstGroup ? 'G' : 'B',
                                   firstGroup ? binIndex + 1 : binIndex - firstGroupCount_ + 1),
                     0);
    Ptr<quorl::Value> low, high;
    distribution_->GetBinDefinition(bin, low, high);
    // A bin without a range stands for a single value, which is taken from the low end.
    if (distribution_->GetBinHasRange(bin)) {
      props->setValue(W("BinMinimumValue"), low.get(), 0);
      props->setValue(W("BinMaximumValue"), high.get(), 0);
    } else {
      props->setValue(W("BinValue"), low.get(), 0);
    }
    setInteger(props, "FeatureCount", distribution_->GetBinCount(bin, 0));
    setInteger(props, "FeatureNumSamples", distribution_->GetNumSamples(0));

    const std::size_t n = categoryNames_.size();
    // With exactly two entries there are no named categories, so the probability goes under its
    // plain name and is written even when the subset has no samples; only the subset counts are
    // left out then.
    if (n == 2) {
      const double estimate = distribution_->GetBinEstimate(bin, 2, 0, 0, 0, 1);
      if (subsetSamples_ > 0) {
        setInteger(props, "SubsetCount", distribution_->GetBinCount(bin, 1));
        setInteger(props, "SubsetNumSamples", distribution_->GetNumSamples(1));
      }
      setDouble(props, W("NormalizedProbability"), estimate);
      return true;
    }
    bool any = false;
    // Starts at 1 because entry 0 was written above as FeatureCount. Categories that are not
    // wanted or have no samples are passed over, and if that leaves none the bin is not emitted.
    for (std::size_t i = 1; i < n; ++i) {
      const int category = static_cast<int>(i);
      const int samples = distribution_->GetNumSamples(category);
      if (!categoryOutputFlags_[i] || samples == 0) continue;
      // A negative number of samples yields a count of 0, but the estimate is still written.
      const int count = samples < 0 ? 0 : distribution_->GetBinCount(bin, category);
      const int reference = categoryReferences_[i] == -1 ? 0 : categoryReferences_[i];
      const double estimate = distribution_->GetBinEstimate(bin, 2, 0, 0, reference, category);
      quorl::IntegerValue countValue(count);
      props->setValue(countPropertyNames_[i], &countValue, 0);
      setDouble(props, probabilityPropertyNames_[i], estimate);
      any = true;
    }
    return any;
  });
}

// Writes the identity and the statistics of one equation. Figures the equation does not have are
// left out of the record, so consumers must expect records with differing sets of properties.
void CLearnedModelReader::LoadEquation(int equationIndex, quorl::iPropertyCollection* props) {
  wrap(u"LoadEquation", [&] {
    const quorl::vcSimpleEquation& eq = model_.GetEquation(equationIndex);
    props->setString(W("Folder"), folder_, 0);
    props->setString(W("Name"), name_, 0);
    props->setString(W("Output"), eq.GetOutputName(), 0);
    modelType_ = model_.GetModelType();
    props->setString(W("ModelType"), modelType_.equalsAscii("Regression/PCA", true) ? W("PCA") : modelType_,
                     0);
    if (eq.HasCategoryStats()) {
      int nonCatN = 0, catN = 0;
      eq.GetCategoryCounts(nonCatN, catN);
      double nonCatMean = 0, nonCatStdDev = 0, catMean = 0, catStdDev = 0;
      eq.GetCategoryStats(nonCatMean, nonCatStdDev, catMean, catStdDev);
      setInteger(props, "CatN", catN);
      setDouble(props, W("CatMean"), catMean);
      setDouble(props, W("CatStdDev"), catStdDev);
      setInteger(props, "NonCatN", nonCatN);
      setDouble(props, W("NonCatMean"), nonCatMean);
      setDouble(props, W("NonCatStdDev"), nonCatStdDev);
      // The cutoff, the AUC, the contingency table and the enrichments are written only with at
      // least two samples in the category.
      if (catN > 1) {
        setDouble(props, W("EstBestCutoff"), eq.GetCutoff());
        setDouble(props, W("EstXVAUC"), eq.GetAUC());
        int tp = 0, fn = 0, fp = 0, tn = 0;
        eq.GetContingencyTable(tp, fn, fp, tn);
        setInteger(props, "EstTP", tp);
        setInteger(props, "EstFN", fn);
        setInteger(props, "EstFP", fp);
        setInteger(props, "EstTN", tn);
        Array<double> levels, enrichments;
        eq.GetEnrichmentResults(levels, enrichments);
        for (std::size_t k = 0; k < levels.size(); ++k) {
          // The two lists are read in step, so a level without an enrichment throws instead of
          // reading past the end.
          if (k >= enrichments.size())
            throw quorl::InvalidIndexException(static_cast<long long>(k),
                                               static_cast<long long>(enrichments.size()));
          // The name carries the level as a whole percentage. The conversion to int cuts off, and
          // 0.01 makes up for products that land just below a whole number: 0.29 * 100 is slightly
          // under 29 in floating point, and with the addition it gives Enrich29. A level of 0.05
          // gives Enrich05.
          WString name = quorl::format(u"Enrich%02d", static_cast<int>(levels[k] * 100 + 0.01));
          if (name.size() > 1023) name.resize(1023);
          setDouble(props, name, enrichments[k]);
        }
      }
    }
    // The value -1.0 is taken as "not available" and leaves the property out.
    if (eq.GetLSE() != -1.0) setDouble(props, W("LSE"), eq.GetLSE());
    if (eq.GetR() != -1.0) {
      setDouble(props, W("R"), eq.GetR());
      setDouble(props, W("RSQ"), eq.GetR() * eq.GetR());
    }
    if (eq.HaveTrainingRSQAdj()) setDouble(props, W("RSQAdj"), eq.GetTrainingRSQAdj());
    if (eq.HaveTrainingRSQPRESS()) setDouble(props, W("RSQPRESS"), eq.GetTrainingRSQPRESS());
    if (eq.HaveTrainingQSQ()) setDouble(props, W("QSQ"), eq.GetTrainingQSQ());
  });
}

// Builds two lists that match by position, terms and coefficients, with the constant at the front.
// The lists are members reused for each equation, so they are cleared before filling.
void CLearnedModelReader::LoadEquationCoefficients(int equationIndex, quorl::iPropertyCollection* props) {
  wrap(u"LoadEquationCoefficients", [&] {
    const quorl::vcSimpleEquation& eq = model_.GetEquation(equationIndex);
    modelType_ = model_.GetModelType();
    // Equations without terms and models of these two kinds get neither property, not empty lists.
    if (eq.GetNumTerms() == 0 || startsWithNoCase(modelType_, "Bayesian/") ||
        startsWithNoCase(modelType_, "Regression/KNN"))
      return;
    equationTerms_.clear();
    equationCoefficients_.clear();
    equationTerms_.getArray().add(W("Constant"));
    const int constant = eq.GetConstantIndex();
    // An equation without a constant still gets the entry, with 0.0, so position 0 has the same
    // meaning in every record.
    equationCoefficients_.getArray().add(constant == -1 ? 0.0 : eq.GetParameterInfo(constant).GetValue());
    for (int t = 0; t < eq.GetNumTerms(); ++t) {
      const quorl::vcBasisFunction& term = eq.GetBasisFunction(t);
      // A term without parameters has no coefficient. It is skipped before anything is added,
      // which keeps both lists the same length.
      if (term.GetNumParameters() < 1) continue;
      term.GetAsText(eq, scratchText_, false, false, false);
      equationTerms_.getArray().add(scratchText_);
      equationCoefficients_.getArray().add(eq.GetParameterInfo(term.GetParameter(0)).GetValue());
    }
    props->setValue(W("EquationTerms"), &equationTerms_, 0);
    props->setValue(W("EquationCoefficients"), &equationCoefficients_, 0);
  });
}

// Pairs the variance with the equation by index; an equation beyond the end of the variances gets
// no property.
void CLearnedModelReader::OutputPCAVariance(int equationIndex, quorl::iPropertyCollection* props) {
  const Array<double>& variances = model_.GetPCAVariances();
  if (model_.IsPCA() && variances.size() > static_cast<std::size_t>(equationIndex))
    setDouble(props, W("PCAVariance"), variances[static_cast<std::size_t>(equationIndex)]);
}

// Puts together one record from three caches that share the same item number. The name and the
// categories are added only if their cache was found and reaches that far.
void CLearnedModelReader::OutputTrainingProperties(quorl::iPropertyCollection* props) {
  const int item = trainingPropertiesIndex_;
  Array<unsigned char> bytes;
  // GetRecord selects the record that the following read takes its bytes from, so the two must
  // stay together; the same holds for the names and categories below.
  pointCache_.GetRecord(item);
  quorl::trainingdata::readByteArray(pointCache_, bytes);
  int pos = 0;
  // Decoding relies on the point information that LoadComponent attached to point_.
  point_.SetFromSerialized(bytes, pos);

  if (namesAvailable_ && item < namesCache_.getRecordCount()) {
    namesCache_.GetRecord(item);
    quorl::trainingdata::OptionalWString name;
    quorl::trainingdata::readWideString(namesCache_, name);
    // A stored "no string" gives the item no name.
    if (name) {
      scratchText_ = *name;
      props->setString(W("Name"), scratchText_, 0);
    }
  }
  if (categoriesAvailable_ && item < categoriesCache_.getRecordCount()) {
    categoriesCache_.GetRecord(item);
    Array<int> numbers;
    quorl::trainingdata::readIntArray(categoriesCache_, numbers);
    categoryIndexes_.getArray().assign(numbers.begin(), numbers.end());
    recordCategories_.clear();
    for (long long number : categoryIndexes_.getArray()) {
      // Numbers of 0 and below name no category for output. For a stored list of 0 and 2 the
      // record gets only the name at index 2.
      if (number <= 0) continue;
      // Also catches a positive number when the model has no statistics, since categoryNames_ is
      // empty then.
      if (static_cast<std::size_t>(number) >= categoryNames_.size())
        throw quorl::InvalidIndexException(number, static_cast<long long>(categoryNames_.size()));
      recordCategories_.getArray().add(categoryNames_[static_cast<std::size_t>(number)]);
    }
    props->setValue(W("Categories"), &recordCategories_, 0);
  }
  PointToPropertyCollection(point_, props);
}

// Writes one property for each entry of the point information, so point must have been decoded
// with the same pointInfo_.
void CLearnedModelReader::PointToPropertyCollection(const quorl::vcPoint& point,
                                                    quorl::iPropertyCollection* props) {
  wrap(u"PointToPropertyCollection", [&] {
    for (int e = 0; e < pointInfo_.GetNumEntries(); ++e) {
      Ptr<quorl::Value> value;
      point.AssignEntryToValue(e, value);
      props->setValue(pointInfo_.GetEntry(e).GetName(), value.get(), 0);
    }
  });
}

// Loads the next model and sets up the next property only if the flags ask for it, then lets the
// output mode fill the record. A call that finds the current level used up does no further
// stepping; the next call continues one level higher.
quorl::ComponentState CLearnedModelReader::onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) {
  return wrap(quorl::KVR_FunctionNameOnProcess, [&]() -> quorl::ComponentState {
    if (!record) quorl::throwNullDereference();
    if (nextComponentWanted_) {
      // Past the end the index stays put, so that every further call ends the run again.
      if (locationIndex_ + 1 >= static_cast<int>(locations_.size())) {
        locationIndex_ = static_cast<int>(locations_.size());
        record->setOutcome(0);
        return quorl::kStateDone;
      }
      ++locationIndex_;
      LoadComponent(ctx, locations_[static_cast<std::size_t>(locationIndex_)]);
    }
    if (nextPropertyWanted_) {
      ++propertyIndex_;
      // Also taken at once for a model with no properties, which is thus passed over without a
      // record.
      if (propertyIndex_ >= propertyCount_) {
        nextComponentWanted_ = true;
        record->setOutcome(0);
        return quorl::kStateMore;
      }
      SetupProperty(propertyIndex_);
    }

    switch (outputMode_) {
      case kex::learnedmodel::kBinInformation:
        ProduceBin(record);
        break;
      case kex::learnedmodel::kPropertyInformation:
        OutputLocationAndProperty(propertiesOf(record));
        // A property gives just one record in this mode, so the next call has to move on.
        nextPropertyWanted_ = true;
        break;
      case kex::learnedmodel::kEquationInformation:
        ProduceEquation(record);
        break;
      case kex::learnedmodel::kTrainingData:
        ProduceTrainingData(record);
        break;
      case kex::learnedmodel::kTrainingProperties:
        ProduceTrainingProperties(record);
        break;
      default:
        break;
    }
    ++emittedCount_;
    if (maximumNumberOfFeatures_ != -1 && emittedCount_ >= maximumNumberOfFeatures_) return quorl::kStateDone;
    return quorl::kStateMore;
  });
}

// Past the last bin the call asks for the next property. A bin that LoadBin rejects only
// suppresses this record, and the following call goes on with the next bin.
void CLearnedModelReader::ProduceBin(quorl::iDataRecord* record) {
  ++binIndex_;
  if (binIndex_ >= binCount_) {
    nextPropertyWanted_ = true;
    record->setOutcome(0);
  } else if (!LoadBin(binIndex_, propertiesOf(record))) {
    record->setOutcome(0);
  }
}

void CLearnedModelReader::ProduceEquation(quorl::iDataRecord* record) {
  ++equationIndex_;
  if (equationIndex_ >= equationCount_) {
    nextComponentWanted_ = true;
    record->setOutcome(0);
    return;
  }
  // The properties are fetched only after the end check, so a call that merely ends the model does
  // not need them.
  quorl::iPropertyCollection* props = propertiesOf(record);
  LoadEquation(equationIndex_, props);
  LoadEquationCoefficients(equationIndex_, props);
  OutputPCAVariance(equationIndex_, props);
}

// Replays a stored record, including its node, record code and outcome, so the outcome the caller
// sees is the stored one.
void CLearnedModelReader::ProduceTrainingData(quorl::iDataRecord* record) {
  ++trainingDataIndex_;
  if (trainingDataIndex_ >= trainingDataCount_) {
    nextComponentWanted_ = true;
    record->setOutcome(0);
    return;
  }
  trainingDataCache_.GetRecord(trainingDataIndex_);
  Ptr<quorl::iDataRecord> target(record);
  quorl::coding::readRecord(trainingDataCache_, target);
  // An unchanged pointer means that readRecord filled the caller's record in place and nothing is
  // left to copy.
  if (target.get() == record) return;
  // The stored record is of another class: its content is carried over.
  quorl::iPropertyCollection* into = propertiesOf(record);
  // Cleared before merging so that properties already in the caller's record do not mix with the
  // stored ones.
  into->clearProperties();
  if (quorl::iPropertyCollection* from = target->getProperties()) into->merge(*from, true);
  record->setNode(target->getNode());
  record->setRecordCode(target->getRecordCode());
  record->setOutcome(target->getOutcome());
}

// Steps through the stored points of the current model; the number of points alone decides when it
// ends, not the number of names or categories.
void CLearnedModelReader::ProduceTrainingProperties(quorl::iDataRecord* record) {
  ++trainingPropertiesIndex_;
  if (trainingPropertiesIndex_ >= trainingPropertiesCount_) {
    nextComponentWanted_ = true;
    record->setOutcome(0);
    return;
  }
  OutputTrainingProperties(propertiesOf(record));
}

// Releases nothing: the model, the caches and the key index stay in the members, so look-ups can
// still read from indexCache_ after the run is finalized.
void CLearnedModelReader::onFinalize(quorl::iContext*) {}
