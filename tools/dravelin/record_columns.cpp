/*
 * Flattens a record into (name, text) cells: recordCells lists the record's own properties, then
 * hands their names to visitNodeColumns, whose recursive walk gives a name to each value of the
 * data object and its children. The walk makes no text itself but passes name and property to a
 * visitor, so another caller can keep the names and treat the values in its own way. In
 * recordCells both halves take their text from propertyText.
 */
#include "record_columns.h"

#include <unordered_set>

#include "quorl/json_writer.h"

namespace dravelin {

std::string propertyText(const quorl::iProperty& p) {
  if (p.getValueCount() == 0) return {};
  if (p.getValueCount() == 1) {
    const quorl::Value* v = p.getValue();
    if (!v || v->isNull()) return {};
    if (v->isMissing()) {
      const quorl::WString& text = static_cast<const quorl::MissingValue*>(v)->getMissingString();
      return quorl::json::isPlainMissingText(text) ? std::string() : quorl::toUtf8(text);
    }
    if (v->getType() == quorl::kStringType || v->getType() == quorl::kIntegerType ||
        v->getType() == quorl::kDoubleType || v->getType() == quorl::kBooleanType)
      return quorl::toUtf8(v->getString());
    if (v->getType() == quorl::kDateTimeType)
      return quorl::toUtf8(static_cast<const quorl::DateTimeValue*>(v)->toIso());
    std::string out;
    quorl::json::appendValue(out, v);
    return out;
  }
  std::string out = "[";
  for (std::size_t i = 0; i < p.getValueCount(); ++i) {
    if (i) out += ',';
    quorl::json::appendValue(out, p.getValueAt(i));
  }
  return out + "]";
}

namespace {

using Visit = std::function<void(const std::string& name, const quorl::iProperty& p)>;

void nodeCells(quorl::iNode& node, const std::string& prefix, const std::unordered_set<std::string>* taken,
               const Visit& visit) {
  if (quorl::iPropertyCollection* props = node.getNodeProperties()) {
    for (std::size_t i = 0; i < props->getCount(); ++i) {
      quorl::iProperty* p = props->getPropertyAt(i);
      std::string name = quorl::toUtf8(p->getName());
      // A record with its own "id" sees the data object's "id" as "_node/id". Children get no set,
      // as their "_child1/" prefix already sets them apart.
      if (taken && taken->count(name)) name = "_node/" + name;
      visit(prefix + name, *p);
    }
  }
  // The number is the child's position, so a null child leaves a gap: if the first is null, the
  // second is still "_child2/".
  for (std::size_t c = 0; c < node.getChildCount(); ++c)
    if (quorl::iNode* child = node.getChild(c))
      nodeCells(*child, prefix + "_child" + std::to_string(c + 1) + "/", nullptr, visit);
}

}  // namespace

void visitNodeColumns(quorl::iNode& node, const std::unordered_set<std::string>& taken, const Visit& visit) {
  nodeCells(node, "", &taken, visit);
}

void recordCells(quorl::iDataRecord& record, std::vector<NamedCell>& cells) {
  cells.clear();
  quorl::iPropertyCollection& props = *record.getProperties();
  for (std::size_t i = 0; i < props.getCount(); ++i) {
    quorl::iProperty* p = props.getPropertyAt(i);
    cells.emplace_back(quorl::toUtf8(p->getName()), propertyText(*p));
  }
  quorl::iNode* node = record.hasNode() ? record.getNode() : nullptr;
  if (!node) return;
  // Gathered before the walk, because the visitor appends to cells while the names are being
  // looked up.
  std::unordered_set<std::string> own;
  for (const auto& c : cells) own.insert(c.first);
  visitNodeColumns(*node, own, [&](const std::string& name, const quorl::iProperty& p) {
    cells.emplace_back(name, propertyText(p));
  });
}

}  // namespace dravelin
