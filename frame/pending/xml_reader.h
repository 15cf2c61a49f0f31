/*
 * Declares a reader component whose copy constructor exists but refuses, and whose handlers
 * replace those of the host's component interface.
 */
#pragma once
// CXMLReader: placeholder until its reading is built; every handler fails saying so.

#include "kex/component_base.h"

class CXMLReader
    : public kex::Component<CXMLReader, kex::Identity<quorl::ComponentObject>, quorl::ComponentObject> {
 public:
  static constexpr kex::ComponentValues kValues{"Korvath.XMLReader.1", u"XMLReader", "CXMLReader",
                                                u"Can't call CXMLReader(const CXMLReader&)"};
  CXMLReader() = default;
  // The delegated default construction finishes first, so refuseCopy() is called on a complete
  // object.
  CXMLReader(const CXMLReader&) : CXMLReader() { refuseCopy(); }

  quorl::ComponentState onInitialize(quorl::iContext* ctx) override;
  quorl::ComponentState onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) override;
  void onFinalize(quorl::iContext* ctx) override;
};
