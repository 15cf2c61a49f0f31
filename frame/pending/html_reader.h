/*
 * Declares a reader component that adds no data members and overrides the three handlers the host
 * drives it with.
 */
#pragma once
// CHTMLReader: placeholder until its reading is built; every handler fails saying so.

#include "kex/component_base.h"

class CHTMLReader
    : public kex::Component<CHTMLReader, kex::Identity<quorl::ComponentObject>, quorl::ComponentObject> {
 public:
  // The wide name lacks the leading C that the narrow one has, so neither can stand in for the
  // other.
  static constexpr kex::ComponentValues kValues{"Korvath.HTMLReader.1", u"HTMLReader", "CHTMLReader",
                                                u"Can't call CHTMLReader(const CHTMLReader&)"};
  CHTMLReader() = default;
  // Delegating completes the object before refuseCopy() runs, so a throw from there still runs the
  // destructor.
  CHTMLReader(const CHTMLReader&) : CHTMLReader() { refuseCopy(); }

  quorl::ComponentState onInitialize(quorl::iContext* ctx) override;
  quorl::ComponentState onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) override;
  void onFinalize(quorl::iContext* ctx) override;
};
