/*
 * Reads a component definition or a named map from XML. readFile loads the bytes and passes them
 * to readText, where a TreeParser builds the element tree and an Interpreter then turns the root
 * element into either a CComponentInfo or a CTextMap. Elements keep their line numbers so that
 * fail can name the file and line, and syntax errors are reworded into that same form.
 */
#include "quorl/definition_file.h"

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "quorl/util.h"
#include "quorl/xml_tree_parser.h"

namespace quorl {

namespace {

struct Element {
  std::string name;
  std::map<std::string, std::string> attrs;
  std::string text;
  unsigned long line = 0;
  std::vector<std::unique_ptr<Element>> children;
  std::string rawInner;  // kept for the model element only
};

// The whole file as an element tree; the model element also keeps its inner text as written.
class TreeParser : public XMLTreeParser<Element> {
 public:
  explicit TreeParser(std::string_view input) : input_(input) {}

 private:
  void onOpened(Element& el) override {
    el.line = currentLine();
    // The index is where the start tag begins; adding its length gives the first byte of the
    // content.
    innerStart_.push_back(currentByteIndex() + currentByteCount());
  }

  // With a model start tag of 7 bytes at offset 100 the content begins at 107; if the closing tag
  // starts at 150, the 43 bytes between are kept. The offsets count from the start of input_,
  // which holds only when the parser is fed exactly that text from its first byte.
  void onClosing(Element& el) override {
    long long begin = innerStart_.back();
    long long end = currentByteIndex();
    // An empty-element tag reports its end at its own start.
    if (el.name == "model" && end > begin && static_cast<std::size_t>(end) <= input_.size())
      el.rawInner = std::string(input_.substr(begin, end - begin));
    innerStart_.pop_back();
  }

  std::string_view input_;
  std::vector<long long> innerStart_;  // byte offset after each open element's start tag
};

[[noreturn]] void fail(const std::string& file, unsigned long line, const std::string& what) {
  throw Exception(u"Component definition file '%s', line %lu: %s", file.c_str(), line, what.c_str());
}

class Interpreter {
 public:
  explicit Interpreter(const std::string& file) : file_(file) {}

  DefinitionFile run(const Element& root) {
    DefinitionFile out;
    if (root.name == "component") {
      out.component = component(root);
    } else if (root.name == "map") {
      out.mapName = fromUtf8(required(root, "name"));
      out.map = map(root);
    } else {
      fail(file_, root.line, "the root element must be <component> or <map>, not <" + root.name + ">");
    }
    return out;
  }

 private:
  // An empty attribute counts as missing here, while optional returns it as it stands.
  std::string required(const Element& el, const char* attr) {
    auto it = el.attrs.find(attr);
    if (it == el.attrs.end() || it->second.empty())
      fail(file_, el.line, "<" + el.name + "> needs a '" + attr + "' attribute");
    return it->second;
  }
  static std::string optional(const Element& el, const char* attr, const std::string& fallback = "") {
    auto it = el.attrs.find(attr);
    return it == el.attrs.end() ? fallback : it->second;
  }
  static WString trimmed(const std::string& s) { return util::trimBlanks(fromUtf8(s)); }

  // Accepts a number or a list of words: "12" is taken as a number because of its first digit,
  // while "Required|Visible" is split and its two bits are combined. "None" adds nothing, and an
  // unknown word is an error.
  unsigned flags(const Element& el, const std::string& text) {
    WString t = trimmed(text);
    if (!t.empty() && t[0] >= '0' && t[0] <= '9')
      return static_cast<unsigned>(util::stringToInteger(t, true));
    unsigned f = 0;
    Array<WString> words;
    WString word;
    // The loop runs one step past the end and reads a blank there, which closes the last word.
    for (std::size_t i = 0; i <= t.size(); ++i) {
      wchar c = i < t.size() ? t[i] : wchar(' ');
      if (c == ' ' || c == ',' || c == '|' || c == '\t') {
        if (!word.empty()) words.add(word);
        word.clear();
      } else {
        word.push_back(c);
      }
    }
    for (const WString& w : words) {
      if (w.equalsAscii("Required", true))
        f |= kParamRequired;
      else if (w.equalsAscii("Visible", true))
        f |= kParamVisible;
      else if (w.equalsAscii("MultiSelect", true))
        f |= kParamMultiSelect;
      else if (w.equalsAscii("Hidden", true))
        f |= kParamHidden;
      else if (!w.equalsAscii("None", true))
        fail(file_, el.line, "unknown parameter flag '" + toUtf8(w) + "'");
    }
    return f;
  }

  // Defaults and legal values keep their blanks, since those may belong to the value, while the
  // other element texts are trimmed. A member element is accepted in a group only.
  ParameterInfo parameter(const Element& el, bool group) {
    ParameterInfo p;
    p.name = fromUtf8(required(el, "name"));
    p.type = fromUtf8(optional(el, "type", group ? "Group" : "String"));
    // A missing attribute means visible, but one that is present and empty gives no flags at all.
    p.flags = el.attrs.count("flags") ? flags(el, el.attrs.at("flags")) : unsigned(kParamVisible);
    p.identifier = fromUtf8(optional(el, "identifier"));
    std::string kind = optional(el, "kind", "0");
    p.implementationKind = static_cast<int>(util::stringToInteger(fromUtf8(kind), true));
    p.groupExpanded = StringValue(fromUtf8(optional(el, "expanded", "false"))).getBoolean();
    for (const auto& c : el.children) {
      if (c->name == "help")
        p.help = trimmed(c->text);
      else if (c->name == "default")
        p.defaultValues.add(fromUtf8(c->text));
      else if (c->name == "legal")
        p.legalValues.add(fromUtf8(c->text));
      else if (c->name == "parent")
        p.groupParents.add(trimmed(c->text));
      else if (c->name == "base")
        p.baseImplementations.add(trimmed(c->text));
      else if (group && c->name == "member")
        p.groupMembers.add(trimmed(c->text));
      else
        fail(file_, c->line, "unknown element <" + c->name + "> in <" + el.name + ">");
    }
    return p;
  }

  // Elements take effect in document order. A value element stores a value without declaring a
  // parameter, so by itself it shows only among the data parameters.
  Ptr<CComponentInfo> component(const Element& root) {
    Ptr<CComponentInfo> info = make<CComponentInfo>();
    info->setName(fromUtf8(required(root, "name")));
    info->setIdentifier(fromUtf8(optional(root, "identifier")));
    info->setProgId(NString(optional(root, "progid")));
    info->setSourceFile(file_);
    try {
      for (const auto& c : root.children) {
        if (c->name == "description") {
          info->setDescription(trimmed(c->text));
        } else if (c->name == "parameter" || c->name == "group") {
          info->declareParameter(parameter(*c, c->name == "group"));
        } else if (c->name == "value") {
          Array<WString> texts;
          texts.add(fromUtf8(c->text));
          Ptr<Value> v = CComponentInfo::makeDefaultValue(fromUtf8(optional(*c, "type", "String")), texts);
          info->getParameters()->adoptValue(fromUtf8(required(*c, "name")), v);
        } else if (c->name == "model") {
          info->setModelXml(c->rawInner);
        } else {
          fail(file_, c->line, "unknown element <" + c->name + "> in <component>");
        }
      }
    } catch (const Exception& e) {
      // A default that does not read as its type: say where.
      if (!e.lines().empty() && toUtf8(e.lines()[0]).rfind("Component definition file", 0) == 0) throw;
      // The conversion error knows no position, so the root element's line stands in for it;
      // errors already worded by fail were passed on above.
      fail(file_, root.line, e.utf8());
    }
    return info;
  }

  Ptr<CTextMap> map(const Element& root) {
    Ptr<CTextMap> m = make<CTextMap>();
    for (const auto& c : root.children) {
      if (c->name != "entry") fail(file_, c->line, "unknown element <" + c->name + "> in <map>");
      // The key is taken exactly as written, but the text is trimmed.
      m->setString(fromUtf8(required(*c, "key")), trimmed(c->text), 0);
    }
    return m;
  }

  std::string file_;
};

}  // namespace

// The parser is given the same buffer it is then fed, in one final piece, as the byte offsets for
// the model text need.
DefinitionFile DefinitionFileReader::readText(std::string_view xml, const std::string& fileName) {
  TreeParser parser(xml);
  parser.setDocumentName(XMLEventParser::documentLabel(fileName));  // named by a limit's error
  try {
    parser.feed(xml.data(), xml.size(), true);
  } catch (const XMLSyntaxError& e) {
    fail(fileName, e.line(), e.reason());
  }
  if (!parser.root) fail(fileName, 1, "no root element");
  return Interpreter(fileName).run(*parser.root);
}

DefinitionFile DefinitionFileReader::readFile(const std::string& path) {
  // Binary mode keeps the bytes as they are in the file; translated line ends would change the
  // model text that is kept as written.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Exception(u"Cannot read component definition file '%s'", path.c_str());
  std::ostringstream text;
  text << in.rdbuf();
  return readText(text.str(), path);
}

// Gives null when the file holds a map and not a component.
Ptr<CComponentInfo> DefinitionFileReader::readComponentFile(const std::string& path) {
  return readFile(path).component;
}

}  // namespace quorl
