/*
 * Turns a list of table descriptions into one JSON text, and answers run-time class lookups for
 * iSchemaSource. All output is appended to a single string: an ObjectWriter writes its opening
 * brace when constructed and its closing brace when destroyed, so the nesting of C++ scopes is the
 * nesting of the JSON. Strings pass through fromUtf8 first, which turns malformed UTF-8 bytes into
 * characters instead of failing.
 */
#include "quorl/schema.h"

#include "quorl/base_string.h"
#include "quorl/json_writer.h"

namespace quorl {

const ClassTag& iSchemaSource::classTag() {
  static const ClassTagDecl tag("quorl.iSchemaSource");
  return tag;
}

// The cast matters because the caller receives a void* and can no longer adjust the pointer to the
// right base.
void* iSchemaSource::_SeekClassIdentity(const ClassTag& tag) {
  if (tag == iSchemaSource::classTag()) return static_cast<iSchemaSource*>(this);
  return CountedObject::_SeekClassIdentity(tag);
}

namespace {

class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
  ~ObjectWriter() { out_ += '}'; }
  void key(const char* name) {
    if (!first_) out_ += ',';
    first_ = false;
    json::appendString(out_, fromUtf8(name));
    out_ += ':';
  }
  // An empty value leaves the member out altogether, so a reader must take an absent key as empty
  // text.
  void text(const char* name, const std::string& value) {
    if (value.empty()) return;
    key(name);
    json::appendString(out_, fromUtf8(value));
  }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace

std::string schemaJson(const std::vector<SchemaTable>& tables) {
  std::string out;
  {
    // The enclosing block makes this writer add the last brace before out is returned.
    ObjectWriter top(out);
    top.key("tables");
    out += '[';
    for (std::size_t t = 0; t < tables.size(); ++t) {
      const SchemaTable& table = tables[t];
      if (t) out += ',';
      ObjectWriter object(out);
      object.text("source", table.source);
      object.text("name", table.name);
      object.text("label", table.label);
      object.text("created", table.created);
      object.text("modified", table.modified);
      if (!table.details.empty()) {
        object.key("details");
        // Closes at the end of the if, before the "columns" key is written to the outer object.
        ObjectWriter details(out);
        for (const auto& [name, value] : table.details) {
          details.key(name.c_str());
          json::appendString(out, fromUtf8(value));
        }
      }
      object.key("columns");
      out += '[';
      for (std::size_t c = 0; c < table.columns.size(); ++c) {
        const SchemaColumn& column = table.columns[c];
        if (c) out += ',';
        ObjectWriter field(out);
        // Written even when empty, unlike the members that go through text().
        field.key("name");
        json::appendString(out, fromUtf8(column.name));
        field.text("type", column.type);
        // A negative length means none is known and is left out; 0 is written.
        if (column.length >= 0) {
          field.key("length");
          out += std::to_string(column.length);
        }
        field.text("label", column.label);
        field.text("format", column.format);
        field.text("informat", column.informat);
      }
      out += ']';
    }
    out += ']';
  }
  return out;
}

}  // namespace quorl
