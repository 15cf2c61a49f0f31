/*
 * Declares a component with the three handlers of a reader and no state of its own. Creation,
 * cloning, identity lookup and deletion come from kex::Component, which takes its texts from
 * kValues.
 */
#pragma once
// CComponentReader: placeholder until its reading is built; every handler fails saying so.

#include "kex/component_base.h"

class CComponentReader
    : public kex::Component<CComponentReader, kex::Identity<quorl::ComponentObject>, quorl::ComponentObject> {
 public:
  static constexpr kex::ComponentValues kValues{"Korvath.ComponentReader.1", u"ComponentReader",
                                                "CComponentReader",
                                                u"Can't call CComponentReader(const CComponentReader&)"};
  CComponentReader() = default;
  // Delegating first builds a complete object, so the destructor runs when refuseCopy throws;
  // clone() then frees the memory and answers null.
  CComponentReader(const CComponentReader&) : CComponentReader() { refuseCopy(); }

  quorl::ComponentState onInitialize(quorl::iContext* ctx) override;
  quorl::ComponentState onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) override;
  void onFinalize(quorl::iContext* ctx) override;
};
