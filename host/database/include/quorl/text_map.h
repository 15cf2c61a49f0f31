#pragma once
// A named map of the component database: keys to texts. Keys are found exactly first and then
// with the letters A to Z folded, so that "CSV" finds the entry for "csv".

#include "quorl/property.h"

namespace quorl {

class CTextMap : public CPropertyCollection {
 public:
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;
  iProperty* findProperty(const WString& name) const override;
};

}  // namespace quorl
