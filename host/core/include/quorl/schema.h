#pragma once
// What a source component can tell of its sources without reading their records: their tables
// (a data set, a sheet, a file) and each table's columns with what the source states of them. A
// reader that knows its sources' layout offers iSchemaSource; a host (the runner's schema
// command, the Python package) asks for it after onInitialize, instead of reading records.

#include <string>
#include <utility>
#include <vector>

#include "quorl/object.h"

namespace quorl {

class iContext;

/// One column; texts are UTF-8, empty when the source states nothing.
struct SchemaColumn {
  std::string name;       ///< the property name the records use
  std::string type;       ///< "text", "number", "integer", "boolean", "date-time", or "" unknown
  long long length = -1;  ///< bytes per stored value; -1 when the source states none
  std::string label;
  std::string format;
  std::string informat;
};

/// One table of a source.
struct SchemaTable {
  std::string source;  ///< the file (and archive member) it comes from
  std::string name;    ///< the table's name; empty when the source names none
  std::string label;
  std::string created;  ///< as the source states them
  std::string modified;
  std::vector<SchemaColumn> columns;
  /// Further facts in the source's own terms (writer, version, dialect), in order.
  std::vector<std::pair<std::string, std::string>> details;
};

class iSchemaSource : public virtual CountedObject {
 public:
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;
  /// Fills `tables` with the tables of every source the component's parameters name, in order;
  /// called after onInitialize and followed by onFinalize. Reads no more of a source than its
  /// layout needs. False when the component cannot tell (one that forwards to another reader
  /// that offers none): the host then learns what it can from the records.
  virtual bool describeSchema(iContext* ctx, std::vector<SchemaTable>& tables) = 0;
};

/// The tables as one JSON object: {"tables": [{"source", "name", "label", "created", "modified",
/// "details": {...}, "columns": [{"name", "type", "length", "label", "format", "informat"}]}]};
/// texts left empty by the source (and a length of -1) are left out.
std::string schemaJson(const std::vector<SchemaTable>& tables);

}  // namespace quorl
