#pragma once
// Writing a learned model into a component database folder tree as a definition file.

#include <string>

#include "quorl/learned_model.h"

namespace quorl {

class LearnedModelFile {
 public:
  /// Writes the model as the definition "<databaseRoot>/<modelPath>.xml" (folders made as
  /// needed). modelPath is a database path such as "Models/MyModel": its last part is the
  /// definition's name. Throws a quorl::Exception for a path that leaves the root, has no name,
  /// or a file that cannot be written. Answers the file written.
  static std::string write(const std::string& databaseRoot, const WString& modelPath,
                           const vcLearnedModel& model, const WString& description = WString());
  /// The whole definition file's text for a model of that name.
  static std::string definitionText(const WString& name, const vcLearnedModel& model,
                                    const WString& description);
};

}  // namespace quorl
