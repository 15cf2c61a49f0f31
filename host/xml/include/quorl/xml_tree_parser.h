#pragma once
// A parser that builds the whole document as a tree of the caller's element type, for small
// documents read whole (definition files, model sections). Element is a struct with a name, a
// map of attributes, its text and its children:
//   struct Element { std::string name; std::map<std::string, std::string> attrs; std::string text;
//                    std::vector<std::unique_ptr<Element>> children; };

#include <memory>
#include <string_view>
#include <vector>

#include "quorl/xml_event_parser.h"

namespace quorl {

template <class Element>
class XMLTreeParser : public XMLEventParser {
 public:
  /// The document's root element, once a document has been fed.
  std::unique_ptr<Element> root;

 protected:
  /// Called when el has been started, its attributes set, with the parse position at its start
  /// tag; and when it is about to close, with the position at its end tag.
  virtual void onOpened(Element&) {}
  virtual void onClosing(Element&) {}

 private:
  void onStart(const char* name, const char** attrs) final {
    auto el = std::make_unique<Element>();
    el->name = name;
    for (int i = 0; attrs[i]; i += 2) el->attrs[attrs[i]] = attrs[i + 1];
    Element* raw = el.get();
    if (open_.empty())
      root = std::move(el);
    else
      open_.back()->children.push_back(std::move(el));
    open_.push_back(raw);
    onOpened(*raw);
  }
  void onEnd(const char*) final {
    onClosing(*open_.back());
    open_.pop_back();
  }
  void onText(std::string_view text) final {
    if (!open_.empty()) open_.back()->text.append(text);
  }

  std::vector<Element*> open_;
};

}  // namespace quorl
