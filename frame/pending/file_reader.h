/*
 * Declares a component with record handlers and lookup by key, but without the iterator interface,
 * so identity lookup through its listed bases covers just ComponentObject and iIndexData.
 */
#pragma once
// CFileReader: placeholder until its reading is built; every handler fails saying so.

#include "kex/component_base.h"

class CFileReader
    : public kex::Component<CFileReader, kex::Identity<quorl::ComponentObject, quorl::iIndexData>,
                            quorl::ComponentObject, quorl::iIndexData> {
 public:
  // The first text is both the class tag and the name a host creates the class by; the label after
  // it opens the error context lines.
  static constexpr kex::ComponentValues kValues{"Korvath.FileReader.1", u"CFileReader", "CFileReader",
                                                u"Cannot call 'CFileReader(const CFileReader&)'"};
  CFileReader() = default;
  CFileReader(const CFileReader&) : CFileReader() { refuseCopy(); }

  quorl::ComponentState onInitialize(quorl::iContext* ctx) override;
  quorl::ComponentState onProcess(quorl::iContext* ctx, quorl::iDataRecord* record) override;
  void onFinalize(quorl::iContext* ctx) override;
  void createIndex(quorl::iContext*, const quorl::Array<quorl::WString>&, bool, const quorl::ClassTag&, bool,
                   bool) override;
  int getDataByKey(quorl::iPropertyCollection* key,
                   quorl::Array<quorl::Ptr<quorl::iDataRecord>>& out) override;
};
