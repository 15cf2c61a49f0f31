#pragma once
// A record as named texts for the column forms (csv, tsv, table).
//
// Columns, in order: the record's own properties, then the values of its data object. The data
// object's properties keep their names (the readers already give paths such as "address/city" or
// "atom/x3"); a name the record itself uses is written "_node/NAME". Child i (from 1) of the data
// object gives its properties as "_child<i>/NAME", its own children nesting further
// ("_child2/_child1/NAME").
//
// Texts: one value as its text; several values as a JSON array; a missing value with a text of
// its own (".A", "._") as that text; null, plain missing and a property defined empty as the
// empty text.

#include <functional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quorl/data_record.h"

namespace dravelin {

using NamedCell = std::pair<std::string, std::string>;

/// The cells of a record in column order (see above).
void recordCells(quorl::iDataRecord& record, std::vector<NamedCell>& cells);

/// Each property of a data object and its children under its column name (see above); taken holds
/// the names of the record's own properties. The Python package's frames name their columns so.
void visitNodeColumns(quorl::iNode& node, const std::unordered_set<std::string>& taken,
                      const std::function<void(const std::string& name, const quorl::iProperty& p)>& visit);

/// The text of one property for the column forms.
std::string propertyText(const quorl::iProperty& p);

}  // namespace dravelin
