#pragma once
// A reader that knows the columns its source declares (a header line, a member's variables)
// apart from its records, so that a host can give a source without records its columns.

#include "quorl/array.h"
#include "quorl/base_string.h"
#include "quorl/object.h"

namespace quorl {

class iDeclaredColumns : public virtual CountedObject {
 public:
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;

  /// The columns the source read last declares, in order, into names; false (names left empty)
  /// when it declares none. Answers after the records are read too.
  virtual bool getDeclaredColumns(Array<WString>& names) = 0;
};

}  // namespace quorl
