/*
 * Produces descriptions of learned models as data records, and hands out records by key through a
 * second set of calls. The producing side is the onInitialize, onProcess and onFinalize overrides;
 * its place among models, properties, bins and equations stays in fields between calls. The lookup
 * side starts at createIndex: index_ keeps positions rather than records, and getDataAtPosition
 * turns a position back into a record. Both sides live in one object, so a changed field has to be
 * checked against both.
 */
#pragma once
// CLearnedModelReader: emits records describing learned models kept in the component database:
// the bins of their input properties, the properties, the equations, or their stored training
// data (as records, or as training items). It also serves those records to joins by key.

#include "kex/component_base.h"
#include "quorl/cache.h"
#include "quorl/learned_model.h"
#include "quorl/point.h"
#include "readers/learnedmodel/learned_model_parameters.h"
#include "readers/learnedmodel/model_record_index.h"

class CLearnedModelReader
    : public kex::Component<
          CLearnedModelReader,
          kex::Identity<quorl::ComponentObject, quorl::iIndexData, quorl::iIndexDataIterator>,
          quorl::ComponentObject, quorl::iIndexData, quorl::iIndexDataIterator> {
 public:
  static constexpr kex::ComponentValues kValues{"Korvath.LearnedModelReader.1", u"CLearnedModelReader",
                                                "CLearnedModelReader", nullptr};
  // The initial state comes from the initializers beside the fields, and the copy constructor
  // relies on it too. A new number, flag or pointer field therefore needs its own initializer.
  CLearnedModelReader() = default;
  // A copy is a reader in its initial state.
  CLearnedModelReader(const CLearnedModelReader&) : CLearnedModelReader() {}

  quorl::ComponentState onInitialize(quorl::iContext* ctx) override;
  quorl::ComponentState onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) override;
  void onFinalize(quorl::iContext* ctx) override;

  // keyNames and caseSensitive match the parameters of ModelRecordIndex::initialize, where the
  // order of the names fixes the order of the parts in a key.
  void createIndex(quorl::iContext* ctx, const quorl::Array<quorl::WString>& keyNames, bool caseSensitive,
                   const quorl::ClassTag& keyType, bool flag, bool listType) override;
  // Fills an array, so one call can give several records for a key; getNextDataByKey gives one at
  // a time, which needs a cursor that lasts between calls.
  int getDataByKey(quorl::iPropertyCollection* key,
                   quorl::Array<quorl::Ptr<quorl::iDataRecord>>& out) override;
  int resetKey() override;
  int getNextDataByKey(quorl::iPropertyCollection* key, quorl::Ptr<quorl::iDataRecord>& out) override;
  long long getDataCountByKey(quorl::iPropertyCollection* key) override;
  /// Rebuilds the indexed record stored at position into out (a new record).
  void getDataAtPosition(long long position, quorl::Ptr<quorl::iDataRecord>& out);

  /// The model locations onInitialize found, in reading order.
  const quorl::Array<quorl::WString>& modelLocations() const noexcept { return locations_; }

 private:
  void ResolveLocations(quorl::iContext* ctx, const quorl::Array<quorl::WString>& items);
  void ClearModeCaches(quorl::iContext* ctx);
  void LoadComponent(quorl::iContext* ctx, const quorl::WString& location);
  void SplitLocation(const quorl::WString& location);
  void LoadCategories();
  void PrepareModeOutput(const quorl::WString& location);
  /// One call of an output mode: fills the record, or withholds it when the item is used up.
  void ProduceBin(quorl::iDataRecord* record);
  void ProduceEquation(quorl::iDataRecord* record);
  void ProduceTrainingData(quorl::iDataRecord* record);
  void ProduceTrainingProperties(quorl::iDataRecord* record);
  void SetupProperty(int propertyIndex);
  bool LoadBin(int binIndex, quorl::iPropertyCollection* props);
  void LoadEquation(int equationIndex, quorl::iPropertyCollection* props);
  void LoadEquationCoefficients(int equationIndex, quorl::iPropertyCollection* props);
  void OutputPCAVariance(int equationIndex, quorl::iPropertyCollection* props);
  void OutputTrainingProperties(quorl::iPropertyCollection* props);
  void PointToPropertyCollection(const quorl::vcPoint& point, quorl::iPropertyCollection* props);
  // Being const, it can only read the reader's fields; its results go into props.
  void OutputLocationAndProperty(quorl::iPropertyCollection* props) const;

  quorl::Array<quorl::WString> locations_;
  int outputMode_ = kex::learnedmodel::kBinInformation;
  quorl::Array<quorl::WString> outputCategories_;
  quorl::WString name_, folder_;
  int locationIndex_ = -1;
  bool modelSet_ = false;
  quorl::vcLearnedModel model_;
  // With -1 and 0, one step of the index gives 0, which is not below the count, so a model without
  // equations has none to visit.
  int equationIndex_ = -1, equationCount_ = 0;
  // A component is wanted first and a property is not, since properties belong to a model and
  // modelSet_ starts false.
  bool nextComponentWanted_ = true, nextPropertyWanted_ = false;
  int propertyIndex_ = -1, propertyCount_ = 0;
  quorl::WString propertyName_;
  const quorl::ClassTag* propertyType_ = nullptr;
  // A plain pointer that this class does not own, as it declares no destructor to free it; the
  // distribution must outlive its use here.
  const quorl::vcDistribution* distribution_ = nullptr;
  quorl::Array<unsigned> binOrder_;
  int subsetSamples_ = 0;
  int binCount_ = 0, binIndex_ = -1;
  int firstGroupCount_ = 0, secondGroupCount_ = 0;
  int emittedCount_ = 0;
  int maximumNumberOfFeatures_ = -1;
  int trainingDataIndex_ = -1, trainingDataCount_ = 0;
  int trainingPropertiesIndex_ = -1, trainingPropertiesCount_ = 0;
  quorl::vcCache trainingDataCache_, pointCache_, namesCache_, categoriesCache_;
  quorl::Array<quorl::WString> categoryNames_;
  quorl::Array<int> categoryReferences_;
  quorl::StringArrayValue recordCategories_;
  quorl::IntegerArrayValue categoryIndexes_;
  bool namesAvailable_ = false, categoriesAvailable_ = false;
  quorl::WString scratchText_;
  quorl::Ptr<quorl::CDataRecord> indexRecord_;
  quorl::Array<unsigned char> categoryOutputFlags_;
  quorl::Array<quorl::WString> countPropertyNames_, probabilityPropertyNames_;
  quorl::vcCache indexCache_;
  quorl::vcPoint point_;
  quorl::vcPointInfo pointInfo_;
  quorl::WString modelType_;
  quorl::StringArrayValue equationTerms_;
  quorl::DoubleArrayValue equationCoefficients_;
  kex::learnedmodel::ModelRecordIndex index_;
};
