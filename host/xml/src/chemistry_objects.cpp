/*
 * Turns parsed Chemical Markup Language elements into nodes whose properties hold the content. A
 * molecule's atoms and bonds are gathered item by item into Columns and stored as parallel
 * multi-valued properties, while names, formulas, identifiers and data elements become properties
 * of their own. A reaction gets one child node per molecule found in its reactant, product and
 * spectator lists, built by the same moleculeNode and marked with its role. Elements are matched
 * by local name, so the namespace prefix used in a document does not matter.
 */
#include "chemistry_objects.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "element_properties.h"
#include "quorl/constants.h"

namespace quorl::chemistry {

namespace {

using xmlobjects::addTextValue;

// Cuts at the first colon only, so "xsd:integer" gives "integer" and "a:b:c" gives "b:c". The
// result points into the argument's characters and must not outlive them.
std::string_view withoutPrefix(std::string_view name) {
  auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Per-item columns: one property per name, one value per item, empty text where an item has
// none, so that value i of every column belongs to item i.
class Columns {
 public:
  explicit Columns(std::string prefix) : prefix_(std::move(prefix)) {}
  void nextItem() { ++items_; }
  // Needs a nextItem() before it, because the value goes into the last element of a column sized
  // to items_. Setting the same name twice for one item keeps the later value.
  void set(std::string_view name, std::string_view value) {
    for (auto& c : columns_) {
      if (c.name == name) {
        // Fills the gap left by items that lacked this name: a column last set at item 1 and now
        // at item 4 gets empty texts for items 2 and 3.
        c.values.resize(items_, std::string());
        c.values.back().assign(value);
        return;
      }
    }
    // A name first seen at item 3 starts with three empty texts, the last of which is then
    // overwritten, so the two earlier items stay blank.
    columns_.push_back({std::string(name), std::vector<std::string>(items_)});
    columns_.back().values.back().assign(value);
  }
  std::size_t items() const { return items_; }
  void storeInto(iPropertyCollection& props) {
    for (auto& c : columns_) {
      // Items after the column's last set() still need their blanks; without them the columns
      // would differ in length and the value count would not match items().
      c.values.resize(items_);
      const WString name = wide(prefix_ + c.name);
      props.defineEmpty(name);
      for (auto& v : c.values) addTextValue(props, name, v);
    }
  }

 private:
  struct Column {
    std::string name;
    std::vector<std::string> values;
  };
  std::string prefix_;
  std::size_t items_ = 0;
  std::vector<Column> columns_;
};

// Gives a typed value only when the whole trimmed text converts. With dataType "xsd:integer", "12"
// becomes an IntegerValue, but "12 mg" or "1.5" stays a StringValue, so no text is lost. A missing
// or unlisted dataType also yields a string.
Ptr<Value> typedScalar(const XMLElement& scalar) {
  const std::string text(scalar.trimmedText());
  const std::string* type = scalar.attribute("dataType");
  if (type) {
    const std::string_view t = withoutPrefix(*type);
    char* end = nullptr;
    if (t == "double" || t == "float" || t == "decimal") {
      const double d = std::strtod(text.c_str(), &end);
      // strtod stops at the first character it cannot use, so end must reach the end of the text;
      // the empty text would pass that test alone and is excluded separately.
      if (!text.empty() && end == text.c_str() + text.size()) return make<DoubleValue>(d);
    } else if (t == "integer" || t == "int" || t == "long" || t == "short") {
      const long long i = std::strtoll(text.c_str(), &end, 10);
      if (!text.empty() && end == text.c_str() + text.size()) return make<IntegerValue>(i);
    } else if (t == "boolean") {
      if (text == "true" || text == "1") return make<BooleanValue>(true);
      if (text == "false" || text == "0") return make<BooleanValue>(false);
    }
  }
  return make<StringValue>(wide(text));
}

// The dictionary reference wins over the title and loses its prefix ("cml:mp" gives "mp"); a title
// is taken as written.
std::string propertyName(const XMLElement& e, std::string_view fallback) {
  if (const std::string* ref = e.attribute("dictRef")) return std::string(withoutPrefix(*ref));
  if (const std::string* title = e.attribute("title")) return *title;
  return std::string(fallback);
}

// Looks the property up first, so that repeated elements of one name hand their values to the same
// property.
void addValue(iPropertyCollection& props, const std::string& name, Ptr<Value> v) {
  const WString wname = wide(name);
  if (iProperty* p = props.findProperty(wname))
    p->adoptValue(std::move(v));
  else
    props.adoptValue(wname, std::move(v));
}

// <scalar>, <array> or <property> holding a scalar or array.
void addDataElement(iPropertyCollection& props, const XMLElement& e) {
  const std::string_view kind = e.localName();
  if (kind == "scalar") {
    addValue(props, propertyName(e, "scalar"), typedScalar(e));
  } else if (kind == "array") {
    addValue(props, propertyName(e, "array"), make<StringValue>(wide(e.trimmedText())));
  } else if (kind == "property") {
    // Scalars and arrays inside share the name of the enclosing property; their own dictRef or
    // title is not consulted.
    const std::string name = propertyName(e, "property");
    for (auto& c : e.children()) {
      if (c->localName() == "scalar")
        addValue(props, name, typedScalar(*c));
      else if (c->localName() == "array")
        addValue(props, name, make<StringValue>(wide(c->trimmedText())));
    }
  } else if (kind == "list" || kind == "propertyList") {
    // Lists are flattened: their own names are dropped and the entries land directly in props.
    for (auto& c : e.children()) addDataElement(props, *c);
  }
}

// Array form: <atomArray atomID="a1 a2" elementType="C O"/>, one word per atom.
void addArrayFormItems(Columns& columns, const XMLElement& array, std::string_view idAttribute) {
  // The words are views into the attribute values of array, which must stay unchanged until the
  // columns have copied them.
  std::vector<std::vector<std::string_view>> words;
  std::vector<std::string_view> names;
  std::size_t count = 0;
  for (auto& [name, value] : array.attributes()) {
    std::vector<std::string_view> w;
    std::string_view rest(value);
    while (!rest.empty()) {
      auto start = rest.find_first_not_of(" \t\r\n");
      if (start == std::string_view::npos) break;
      rest.remove_prefix(start);
      auto end = rest.find_first_of(" \t\r\n");
      w.push_back(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    // The longest attribute sets the number of items. For atomID="a1 a2 a3" elementType="C O" that
    // is 3, and the third atom gets an empty elementType.
    count = std::max(count, w.size());
    // The ID attribute is renamed so that array form and element form, where the attribute is
    // already called id, fill the same column.
    names.push_back(name == idAttribute ? std::string_view("id") : std::string_view(name));
    words.push_back(std::move(w));
  }
  for (std::size_t i = 0; i < count; ++i) {
    columns.nextItem();
    for (std::size_t k = 0; k < names.size(); ++k)
      if (i < words[k].size()) columns.set(names[k], words[k][i]);
  }
}

void addAtom(Columns& atoms, const XMLElement& atom) {
  atoms.nextItem();
  // Attributes go in before the children, so a child that yields the same column name replaces the
  // attribute's value for this atom.
  for (auto& [name, value] : atom.attributes()) atoms.set(name, value);
  for (auto& c : atom.children()) {
    const std::string_view kind = c->localName();
    if (kind == "property" || kind == "scalar") {
      const XMLElement* scalar = kind == "scalar" ? c.get() : c->child("scalar");
      // The name comes from the outer element, so a property wrapper names the column and its
      // inner scalar supplies only the text.
      if (scalar) atoms.set(propertyName(*c, kind), scalar->trimmedText());
    } else if (kind == "label") {
      const std::string* v = c->attribute("value");
      atoms.set("label", v ? std::string_view(*v) : c->trimmedText());
    }
  }
}

void addBond(Columns& bonds, const XMLElement& bond) {
  bonds.nextItem();
  for (auto& [name, value] : bond.attributes()) bonds.set(name, value);
  if (const XMLElement* stereo = bond.child("bondStereo")) bonds.set("bondStereo", stereo->trimmedText());
}

void addFormula(iPropertyCollection& props, const XMLElement& formula) {
  const std::string* form = formula.attribute("concise");
  // The concise attribute is preferred, then inline, then the element's own text.
  if (!form) form = formula.attribute("inline");
  addTextValue(props, W("formula"), form ? std::string_view(*form) : formula.trimmedText());
}

void addReactionMolecule(CBaseNode& reaction, const XMLElement& molecule, std::string_view role,
                         const XMLElement* amount) {
  Ptr<CBaseNode> m = moleculeNode(molecule);
  // Role and amount are set after moleculeNode has stored the molecule's attributes and data.
  m->getNodeProperties()->setString(W("Role"), wide(role));
  if (amount) m->getNodeProperties()->setString(W("amount"), wide(amount->trimmedText()));
  reaction.addChild(m);
}

}  // namespace

Ptr<CBaseNode> moleculeNode(const XMLElement& molecule) {
  auto node = CBaseNode::newInstance(W(KVR_iMoleculeClassTag));
  iPropertyCollection& props = *node->getNodeProperties();
  for (auto& [name, value] : molecule.attributes()) addTextValue(props, wide(name), value);
  Columns atoms("atom/"), bonds("bond/");
  Ptr<CPropertyCollection> data = CPropertyCollection::newInstance();  // stored after the counts
  CPropertyCollection& scratch = *data;
  for (auto& c : molecule.children()) {
    const std::string_view kind = c->localName();
    if (kind == "atomArray") {
      // An array element without children is read as array form; otherwise only its atom children
      // count and its attributes are not read.
      if (c->children().empty()) addArrayFormItems(atoms, *c, "atomID");
      for (auto& a : c->children())
        if (a->localName() == "atom") addAtom(atoms, *a);
    } else if (kind == "bondArray") {
      if (c->children().empty()) addArrayFormItems(bonds, *c, "bondID");
      for (auto& b : c->children())
        if (b->localName() == "bond") addBond(bonds, *b);
    } else if (kind == "atom") {
      addAtom(atoms, *c);
    } else if (kind == "bond") {
      addBond(bonds, *c);
    } else if (kind == "name") {
      addTextValue(scratch, W("name"), c->trimmedText());
    } else if (kind == "formula") {
      addFormula(scratch, *c);
    } else if (kind == "identifier") {
      const std::string* convention = c->attribute("convention");
      const std::string* value = c->attribute("value");
      // A convention of "iupac:inchi" gives the property "identifier/inchi"; without a convention
      // the name is just "identifier/".
      addTextValue(
          scratch,
          wide("identifier/" + (convention ? std::string(withoutPrefix(*convention)) : std::string())),
          value ? std::string_view(*value) : c->trimmedText());
    } else {
      // addDataElement ignores kinds it does not know, so a molecule nested in this one adds
      // nothing.
      addDataElement(scratch, *c);
    }
  }
  // Counts items from arrays and from lone atom or bond children together, which is also the
  // number of values in each stored column.
  props.adoptValue(W("AtomCount"), make<IntegerValue>(static_cast<long long>(atoms.items())));
  props.adoptValue(W("BondCount"), make<IntegerValue>(static_cast<long long>(bonds.items())));
  atoms.storeInto(props);
  bonds.storeInto(props);
  props.merge(scratch, false);
  return node;
}

Ptr<CBaseNode> reactionNode(const XMLElement& reaction) {
  auto node = CBaseNode::newInstance(W(KVR_iReactionClassTag));
  iPropertyCollection& props = *node->getNodeProperties();
  for (auto& [name, value] : reaction.attributes()) addTextValue(props, wide(name), value);
  long long counts[3] = {0, 0, 0};
  // kLists, kItems and counts share the index k, so their entries must stay in the same order.
  static constexpr std::string_view kLists[3] = {"reactantList", "productList", "spectatorList"};
  static constexpr std::string_view kItems[3] = {"reactant", "product", "spectator"};
  for (auto& c : reaction.children()) {
    for (int k = 0; k < 3; ++k) {
      if (c->localName() != kLists[k]) continue;
      for (auto& item : c->children()) {
        if (item->localName() == kItems[k]) {
          // Counted before the molecule is looked up: a reactant without one raises ReactantCount
          // but adds no child node, so the counts can exceed the number of children.
          ++counts[k];
          if (const XMLElement* m = item->child("molecule"))
            addReactionMolecule(*node, *m, kItems[k], item->child("amount"));
        } else if (item->localName() == "molecule") {  // a list holding molecules without wrappers
          ++counts[k];
          addReactionMolecule(*node, *item, kItems[k], nullptr);
        }
      }
    }
    if (c->localName() != "reactantList" && c->localName() != "productList" &&
        c->localName() != "spectatorList")
      addDataElement(props, *c);
  }
  props.adoptValue(W("ReactantCount"), make<IntegerValue>(counts[0]));
  props.adoptValue(W("ProductCount"), make<IntegerValue>(counts[1]));
  props.adoptValue(W("SpectatorCount"), make<IntegerValue>(counts[2]));
  return node;
}

}  // namespace quorl::chemistry
