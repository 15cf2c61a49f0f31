/*
 * Declares a reader component without data members of its own, so a failed handler leaves nothing
 * here to undo.
 */
#pragma once
// CTextReader: placeholder until its reading is built; every handler fails saying so.

#include "kex/component_base.h"

class CTextReader
    : public kex::Component<CTextReader, kex::Identity<quorl::ComponentObject>, quorl::ComponentObject> {
 public:
  // The ProgID and the wide name omit the leading C; the narrow name keeps it.
  static constexpr kex::ComponentValues kValues{"Korvath.TextReader.1", u"TextReader", "CTextReader",
                                                u"Can't call CTextReader(const CTextReader&)"};
  CTextReader() = default;
  // The source is unnamed because nothing is taken from it: the default constructor runs, then the
  // copy is refused.
  CTextReader(const CTextReader&) : CTextReader() { refuseCopy(); }

  quorl::ComponentState onInitialize(quorl::iContext* ctx) override;
  quorl::ComponentState onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) override;
  void onFinalize(quorl::iContext* ctx) override;
};
