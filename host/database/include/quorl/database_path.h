#pragma once
// Paths inside the component database: folder names separated by "/" (a "\" is taken as a
// separator too). A path never leaves the database root.

#include "quorl/array.h"
#include "quorl/base_string.h"

namespace quorl {

class DatabasePath {
 public:
  /// Splits text into folder names, dropping empty and "." parts and letting ".." step back one
  /// folder. False when the text would step above the root.
  static bool split(const WString& text, Array<WString>& parts);
  /// The canonical form: "/" followed by the parts joined by "/"; the root is "/".
  static WString join(const Array<WString>& parts);
  /// The canonical form of a folder and a name inside it.
  static WString child(const WString& folder, const WString& name);
};

}  // namespace quorl
