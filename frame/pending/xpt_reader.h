/*
 * Declares a reader component with default construction, a refused copy and three overridden
 * handlers.
 */
#pragma once
// CXPTReader: placeholder until its reading is built; every handler fails saying so.

#include "kex/component_base.h"

class CXPTReader
    : public kex::Component<CXPTReader, kex::Identity<quorl::ComponentObject>, quorl::ComponentObject> {
 public:
  // The last text names the copy constructor, matching the refuseCopy() call below; a renamed
  // class needs both name strings and this text changed.
  static constexpr kex::ComponentValues kValues{"Korvath.XPTReader.1", u"XPTReader", "CXPTReader",
                                                u"Can't call CXPTReader(const CXPTReader&)"};
  CXPTReader() = default;
  CXPTReader(const CXPTReader&) : CXPTReader() { refuseCopy(); }

  quorl::ComponentState onInitialize(quorl::iContext* ctx) override;
  quorl::ComponentState onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) override;
  void onFinalize(quorl::iContext* ctx) override;
};
