#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "xpt_header_details.h"
#include "xpt_variable.h"

namespace xpt {

/// One member (data set) of a transport file, as its header records describe it.
struct XptMember {
  int index = 0;                       ///< 0 for the first member of the file
  int version = 5;                     ///< 5, or 8 for the layout of version 8 and 9 files
  std::string name;                    ///< data set name, trimmed
  std::string label;                   ///< data set label, trimmed
  XptDetails details;                  ///< the descriptor records: name, label, type, writer, dates
  std::vector<XptVariable> variables;  ///< in file order
  int declaredVariableCount = 0;       ///< the count of the NAMESTR header
  std::size_t namestrSize = 140;       ///< bytes per description
  std::size_t observationLength = 0;   ///< bytes per observation
  bool descriptionsComplete = true;    ///< false when the file ended inside the descriptions
  bool observationsFollow = false;     ///< the OBS header was met
  /// Why the observations cannot be decoded (empty when they can), and the variable concerned.
  std::string problem;
  std::string problemVariable;
};

}  // namespace xpt
