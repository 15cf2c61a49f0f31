/*
 * Declares a reader component that can be asked for records in sequence through the handlers, or
 * by key through the index calls.
 */
#pragma once
// CLearnedModelReader: placeholder until its reading is built; every handler fails saying so.

#include "kex/component_base.h"

// The three interfaces appear twice, in the Identity list and as bases; a change to one list needs
// the same change in the other to keep them matched.
class CLearnedModelReader
    : public kex::Component<
          CLearnedModelReader,
          kex::Identity<quorl::ComponentObject, quorl::iIndexData, quorl::iIndexDataIterator>,
          quorl::ComponentObject, quorl::iIndexData, quorl::iIndexDataIterator> {
 public:
  // The last value is null because this class permits copying, so there is no refusal text to
  // give.
  static constexpr kex::ComponentValues kValues{"Korvath.LearnedModelReader.1", u"CLearnedModelReader",
                                                "CLearnedModelReader", nullptr};
  CLearnedModelReader() = default;
  // A copy is a reader in its initial state.
  CLearnedModelReader(const CLearnedModelReader&) : CLearnedModelReader() {}

  quorl::ComponentState onInitialize(quorl::iContext* ctx) override;
  quorl::ComponentState onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) override;
  void onFinalize(quorl::iContext* ctx) override;
  void createIndex(quorl::iContext*, const quorl::Array<quorl::WString>&, bool, const quorl::ClassTag&, bool,
                   bool) override;
  // Takes an array for the matches, where getNextDataByKey takes a single record pointer.
  int getDataByKey(quorl::iPropertyCollection* key,
                   quorl::Array<quorl::Ptr<quorl::iDataRecord>>& out) override;
  int resetKey() override;
  int getNextDataByKey(quorl::iPropertyCollection* key, quorl::Ptr<quorl::iDataRecord>& out) override;
  long long getDataCountByKey(quorl::iPropertyCollection* key) override;
};
