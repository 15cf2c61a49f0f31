#pragma once
// Reading the database's definition files: a component definition (root element "component")
// or a named map (root element "map"). The form is described in docs/component-database.md.

#include <string>
#include <string_view>

#include "quorl/component_definition.h"
#include "quorl/text_map.h"

namespace quorl {

struct DefinitionFile {
  Ptr<CComponentInfo> component;  // set when the file holds a component definition
  WString mapName;                // set with map when the file holds a named map
  Ptr<CTextMap> map;
};

class DefinitionFileReader {
 public:
  /// Reads a definition file. Throws a quorl::Exception naming the file (and the line, for a
  /// file that does not parse or breaks the form).
  static DefinitionFile readFile(const std::string& path);
  /// The same for text in memory; fileName is used in messages only.
  static DefinitionFile readText(std::string_view xml, const std::string& fileName);
  /// The component definition a file holds, or null when it holds something else.
  static Ptr<CComponentInfo> readComponentFile(const std::string& path);
};

}  // namespace quorl
