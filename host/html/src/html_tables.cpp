/*
 * Parses the document with Gumbo and flattens the tree into tables of rows and cells.
 * readHtmlTables walks the whole tree and calls tableOf at each table element; tableOf gathers the
 * table's text and passes its direct rows, and those in its row groups, to addRow, which reads the
 * spans and text of the cells. The results hold copies, so the parse tree can be freed on return.
 */
#include "quorl/html_tables.h"

#include <gumbo.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace quorl {

namespace {

// The tree is freed through the options it was parsed with, so the options pointed to must outlive
// the output; readHtmlTables declares them first for that reason.
struct OutputDeleter {
  const GumboOptions* options;
  void operator()(GumboOutput* output) const { gumbo_destroy_output(options, output); }
};

// Template nodes keep their data in v.element as well. The namespace test keeps out an SVG or
// MathML element that shares the tag.
bool isElement(const GumboNode* node, GumboTag tag) {
  return (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) &&
         node->v.element.tag == tag && node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
}

// Null for text and comment nodes, which have no child list; the walks below then pop the node as
// if it were exhausted.
const GumboVector* childrenOf(const GumboNode* node) {
  if (node->type == GUMBO_NODE_DOCUMENT) return &node->v.document.children;
  if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) return &node->v.element.children;
  return nullptr;
}

// An element whose style says display:none, blanks ignored (so "display: none" counts too).
bool styledHidden(const GumboNode* node) {
  if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) return false;
  const GumboAttribute* style = gumbo_get_attribute(&node->v.element.attributes, "style");
  if (!style) return false;
  std::string packed;
  for (const char* c = style->value; *c; ++c)
    if (*c != ' ') packed += *c;
  return packed.find("display:none") != std::string::npos;
}

// Appends the text under node, walking without recursion so that deep markup cannot exhaust the
// stack. Comments are left out; with forCell, <br> adds a line feed and hidden elements are
// skipped.
void appendText(const GumboNode* root, bool forCell, std::string& out) {
  std::vector<std::pair<const GumboNode*, unsigned>> stack{{root, 0}};
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    const GumboVector* children = childrenOf(node);
    if (!children || next >= children->length) {
      stack.pop_back();
      continue;
    }
    // next refers into the stack, so it is advanced here, before push_back below may move the
    // elements and leave node and next dangling.
    const GumboNode* child = static_cast<const GumboNode*>(children->data[next++]);
    switch (child->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        out += child->v.text.text;
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
        // Leaving the switch before the push skips the whole subtree. The root itself is not
        // tested, only what lies under it.
        if (forCell && styledHidden(child)) break;
        if (forCell && isElement(child, GUMBO_TAG_BR)) out += '\n';
        stack.push_back({child, 0});
        break;
      default:
        break;
    }
  }
}

// The HTML rules for parsing a non-negative integer: blanks skipped, then digits; anything else
// (a sign, no digit) reads as absent.
unsigned spanValue(const GumboNode* cell, const char* name, unsigned most) {
  const GumboAttribute* a = gumbo_get_attribute(&cell->v.element.attributes, name);
  if (!a) return 1;
  const char* p = a->value;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\f' || *p == '\r') ++p;
  if (*p == '+') ++p;
  unsigned long long n = 0;
  bool digits = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    digits = true;
    // Capping at every digit keeps a long run of digits from overflowing: with most at 1000,
    // "12345" goes 1, 12, 123, 1000, 1000.
    n = std::min<unsigned long long>(n * 10 + static_cast<unsigned>(*p - '0'), most);
  }
  return digits && n > 0 ? static_cast<unsigned>(n) : 1;
}

// Takes only direct children of the row, so cells of a table nested in a cell are not mixed in. A
// row without cells is still added, keeping row positions as in the document.
void addRow(const GumboNode* tr, HtmlRowGroup group, HtmlTable& table) {
  HtmlTableRow row;
  row.group = group;
  const GumboVector& children = tr->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    const GumboNode* cell = static_cast<const GumboNode*>(children.data[i]);
    bool th = isElement(cell, GUMBO_TAG_TH);
    if (!th && !isElement(cell, GUMBO_TAG_TD)) continue;
    HtmlTableCell out;
    out.header = th;
    out.rowSpan = spanValue(cell, "rowspan", 65534);
    out.colSpan = spanValue(cell, "colspan", 1000);
    appendText(cell, true, out.text);
    row.cells.push_back(std::move(out));
  }
  table.rows.push_back(std::move(row));
}

HtmlTable tableOf(const GumboNode* node) {
  HtmlTable table;
  table.hidden = styledHidden(node);
  appendText(node, false, table.text);
  const GumboVector& children = node->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    const GumboNode* child = static_cast<const GumboNode*>(children.data[i]);
    if (isElement(child, GUMBO_TAG_TR)) {
      // A row directly under the table counts as a body row.
      addRow(child, HtmlRowGroup::kBody, table);
      continue;
    }
    HtmlRowGroup group;
    if (isElement(child, GUMBO_TAG_THEAD))
      group = HtmlRowGroup::kHead;
    else if (isElement(child, GUMBO_TAG_TBODY))
      group = HtmlRowGroup::kBody;
    else if (isElement(child, GUMBO_TAG_TFOOT))
      group = HtmlRowGroup::kFoot;
    else
      continue;
    const GumboVector& rows = child->v.element.children;
    for (unsigned r = 0; r < rows.length; ++r) {
      const GumboNode* tr = static_cast<const GumboNode*>(rows.data[r]);
      if (isElement(tr, GUMBO_TAG_TR)) addRow(tr, group, table);
    }
  }
  return table;
}

}  // namespace

std::vector<HtmlTable> readHtmlTables(std::string_view utf8) {
  GumboOptions options = kGumboDefaultOptions;
  // Parse errors are not used; recording them keeps a copy of the open elements per error, which
  // grows with the square of the nesting depth.
  options.max_errors = 0;
  std::unique_ptr<GumboOutput, OutputDeleter> output(
      gumbo_parse_with_options(&options, utf8.data(), utf8.size()), OutputDeleter{&options});
  // Gumbo answered no output, which is reported as lack of memory.
  if (!output) throw std::bad_alloc();

  std::vector<HtmlTable> tables;
  std::vector<std::pair<const GumboNode*, unsigned>> stack{{output->document, 0}};
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    const GumboVector* children = childrenOf(node);
    if (!children || next >= children->length) {
      stack.pop_back();
      continue;
    }
    const GumboNode* child = static_cast<const GumboNode*>(children->data[next++]);
    if (child->type != GUMBO_NODE_ELEMENT && child->type != GUMBO_NODE_TEMPLATE) continue;
    // The walk then goes on into the table, so a nested table gets its own entry after its
    // holder's.
    if (isElement(child, GUMBO_TAG_TABLE)) tables.push_back(tableOf(child));
    stack.push_back({child, 0});
  }
  return tables;
}

}  // namespace quorl
