/*
 * Builds element trees from start, end and text events and passes each finished tree to the sink
 * of the current feed. A matching start tag opens a capture, later events fill it through open_,
 * and the end tag that empties open_ delivers it. Trees the sink leaves behind go to a spare list
 * from which new elements are taken. An armed chunk watch can cut the parse short from within the
 * start and end events.
 */
#include "xml_push_parser.h"

#include <algorithm>
#include <cstring>

namespace quorl {

namespace {
bool isNamespaceDeclaration(const char* name) {
  return std::strncmp(name, "xmlns", 5) == 0 && (name[5] == '\0' || name[5] == ':');
}
}  // namespace

XMLPushParser::XMLPushParser() { setTextWanted(false); }

XMLPushParser::~XMLPushParser() {
  // An element tree is freed level by level here rather than by recursive destructors.
  forgetCaptured();
}

void XMLPushParser::forgetCaptured() {
  if (captured_) recycle(std::move(captured_));
  // These pointers lead into the tree just recycled, so they must go with it.
  open_.clear();
}

void XMLPushParser::reset() {
  XMLEventParser::reset();
  setTextWanted(false);
  forgetCaptured();
  repeatSeen_ = false;
  namesSeen_.clear();
}

void XMLPushParser::feed(const char* data, std::size_t size, bool last, const ElementSink& sink) {
  struct SinkScope {
    XMLPushParser& p;
    ~SinkScope() { p.sink_ = nullptr; }
  } scope{*this};
  // Only the address is kept, valid for this call; the scope object clears it on return and on a
  // throw alike.
  sink_ = &sink;
  try {
    XMLEventParser::feed(data, size, last);
  } catch (...) {
    // The next feed starts a new document; what was collected of this one goes.
    setTextWanted(false);
    forgetCaptured();
    throw;
  }
  if (last) {
    setTextWanted(false);
    forgetCaptured();
  }
}

bool XMLPushParser::nameMatches(const std::string& tag, const char* name) {
  if (tag == name) return true;
  const char* colon = std::strchr(name, ':');
  // With tag "rec", both "rec" and "m:rec" match; a tag written with a prefix matches only that
  // same spelling.
  return colon && tag == colon + 1;
}

bool XMLPushParser::matches(const char* name) const {
  // The element being started already counts in depth(), so the root is at depth 1.
  if (repeatTag_.empty()) return depth() == 1;
  return nameMatches(repeatTag_, name);
}

std::unique_ptr<XMLElement> XMLPushParser::acquire(const char* name) {
  std::unique_ptr<XMLElement> e;
  if (spare_.empty()) {
    e = std::make_unique<XMLElement>();
  } else {
    e = std::move(spare_.back());
    spare_.pop_back();
  }
  e->setName(name);
  return e;
}

void XMLPushParser::recycle(std::unique_ptr<XMLElement> element) {
  // Flattened into the spare list without recursion: children are taken out level by level so
  // their storage is kept too.
  std::vector<std::unique_ptr<XMLElement>> work;
  work.push_back(std::move(element));
  while (!work.empty()) {
    std::unique_ptr<XMLElement> e = std::move(work.back());
    work.pop_back();
    for (auto& child : e->releaseChildren()) work.push_back(std::move(child));
    e->clear();
    spare_.push_back(std::move(e));
  }
}

void XMLPushParser::onStart(const char* name, const char** atts) {
  // Checked before anything is captured, so the element at the boundary is left to the next chunk.
  // The proof needs the exact byte, the records' own depth, no capture in progress and a matching
  // name; a start tag past the boundary stops the parse unproven.
  if (watch_ && watch_->armed && watch_->boundary >= 0 && currentByteIndex() >= watch_->boundary) {
    watch_->boundaryProven = currentByteIndex() == watch_->boundary &&
                             depth() == watch_->enclosingDepth + 1 && !captured_ && matches(name);
    watch_->boundaryLine = currentLine();
    watch_->boundaryColumn = currentColumn();
    throw ChunkStop{};
  }
  XMLElement* element = nullptr;
  // Tested before the name, so an element of the repeat tag nested inside a captured one becomes
  // its child and is not delivered separately.
  if (captured_) {
    element = &open_.back()->addChild(acquire(name));
  } else if (matches(name)) {
    repeatSeen_ = true;
    namesSeen_.clear();
    captured_ = acquire(name);
    element = captured_.get();
    // Text is wanted only while a tree is being collected; onEnd switches it off again.
    setTextWanted(true);
  } else if (!repeatSeen_ && namesSeen_.size() < kNamesKept &&
             std::find(namesSeen_.begin(), namesSeen_.end(), name) == namesSeen_.end()) {
    namesSeen_.emplace_back(name);
  }
  if (!element) return;
  open_.push_back(element);
  for (const char** a = atts; *a; a += 2)
    if (!isNamespaceDeclaration(a[0])) element->addAttribute(a[0], a[1]);
}

void XMLPushParser::onEnd(const char*) {
  // The closing element still counts in depth(). With enclosingDepth 1 the records close at depth
  // 2 and pass, while an end tag at depth 1 stops the chunk.
  if (watch_ && watch_->armed && !watch_->lastChunk &&
      (depth() <= watch_->enclosingDepth ||
       (watch_->boundary >= 0 && currentByteIndex() >= watch_->boundary)))
    throw ChunkStop{};
  if (!captured_) return;
  // Each start inside the capture pushed one entry, so the list runs empty exactly at the captured
  // element's own end tag.
  open_.pop_back();
  if (!open_.empty()) return;
  setTextWanted(false);
  try {
    (*sink_)(captured_);
  } catch (...) {
    if (captured_) recycle(std::move(captured_));
    throw;
  }
  // Null if the sink took the tree. Either way captured_ ends up null, which lets the next
  // matching start tag open a new capture.
  if (captured_) recycle(std::move(captured_));
}

void XMLPushParser::onText(std::string_view text) {
  if (!open_.empty()) open_.back()->appendText(text);
}

}  // namespace quorl
