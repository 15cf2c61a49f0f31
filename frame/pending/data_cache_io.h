/*
 * Declares a component that can also be reached as an index, an index iterator and a holder of
 * checkpoint behavior. It holds no data; the object model side comes from kex::Component and its
 * statics.
 */
#pragma once
// CDataCacheIO: placeholder until its reading is built; every handler fails saying so.

#include "kex/component_base.h"

// The interfaces are listed twice for two reasons: the trailing list makes them bases, while
// Identity makes them answer identity lookup. One missing from Identity would be inherited but not
// asked. Lookup tries the class's own tag, then these in order, and stops at the first match.
class CDataCacheIO
    : public kex::Component<CDataCacheIO,
                            kex::Identity<quorl::ComponentObject, quorl::iIndexData,
                                          quorl::iIndexDataIterator, quorl::iCheckpointBehavior>,
                            quorl::ComponentObject, quorl::iIndexData, quorl::iIndexDataIterator,
                            quorl::iCheckpointBehavior> {
 public:
  // The second value starts the error context lines, as in "CDataCacheIO::resetKey: ...".
  static constexpr kex::ComponentValues kValues{"Korvath.DataCacheIO.1", u"CDataCacheIO", "CDataCacheIO",
                                                u"Cannot clone CDataCacheIO"};
  CDataCacheIO() = default;
  CDataCacheIO(const CDataCacheIO&) : CDataCacheIO() { refuseCopy(); }

  quorl::ComponentState onInitialize(quorl::iContext* ctx) override;
  quorl::ComponentState onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) override;
  void onFinalize(quorl::iContext* ctx) override;
  void createIndex(quorl::iContext*, const quorl::Array<quorl::WString>&, bool, const quorl::ClassTag&, bool,
                   bool) override;
  int getDataByKey(quorl::iPropertyCollection* key,
                   quorl::Array<quorl::Ptr<quorl::iDataRecord>>& out) override;
  int resetKey() override;
  int getNextDataByKey(quorl::iPropertyCollection* key, quorl::Ptr<quorl::iDataRecord>& out) override;
  long long getDataCountByKey(quorl::iPropertyCollection* key) override;
  void setCheckpointBehavior(quorl::CheckpointBehavior behavior) override;
};
