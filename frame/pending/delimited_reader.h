/*
 * Declares a component that offers record handlers plus keyed lookup and iteration over an index.
 * The class has no fields, so instances differ in nothing but identity.
 */
#pragma once
// CDelimitedReader: placeholder until its reading is built; every handler fails saying so.

#include "kex/component_base.h"

// ComponentObject stands first because kex::Component passes constructor arguments to the first
// base only; the two interfaces are default constructed.
class CDelimitedReader
    : public kex::Component<
          CDelimitedReader,
          kex::Identity<quorl::ComponentObject, quorl::iIndexData, quorl::iIndexDataIterator>,
          quorl::ComponentObject, quorl::iIndexData, quorl::iIndexDataIterator> {
 public:
  static constexpr kex::ComponentValues kValues{"Korvath.DelimitedReader.1", u"DelimitedReader",
                                                "CDelimitedReader",
                                                u"Can't call CDelimitedReader(const CDelimitedReader&)"};
  CDelimitedReader() = default;
  // Always throws, with the last text of kValues as the message. It has to exist all the same,
  // because clone() in kex::Component is compiled against the copy constructor.
  CDelimitedReader(const CDelimitedReader&) : CDelimitedReader() { refuseCopy(); }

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
};
