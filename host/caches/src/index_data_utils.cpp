/*
 * Builds and queries a table from key texts to record positions for a join, and keeps it in an
 * index file when asked. InitializeHash comes first: it takes the settings and either loads a
 * matching file or leaves fillRequired_ set, in which case the caller adds keys through AddToHash
 * or AddValueToHash and ends with CloseIndexFile, which writes the file. Added and looked-up keys
 * go through the same normalising code, so equal values give equal texts. setKey turns a property
 * collection into such a text and leaves the positions found in matches_. Added keys wait in a
 * short queue that must be emptied before the table is read, and generation_ tells setKey when its
 * remembered result is out of date.
 */
#include "quorl/index_data_utils.h"

#include <xxhash.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <typeinfo>

#include "index_file.h"
#include "index_hash.h"
#include "quorl/context.h"
#include "quorl/util.h"

namespace quorl {

// The table plus its queue of waiting keys. Code that searches, counts or stores the table must
// call addPending first, or the last few keys added are not seen.
struct CIndexDataUtils::Hash : caches::IndexHash {
  WString scratch;        // key text of a single value being added or looked up
  WString lookupScratch;  // key text of a look-up's key collection, when it must be made
  // Keys added lately, not yet in the table: each key's first slot is asked for from memory
  // when it comes and filled a few keys later, so that filling does not wait on every slot.
  struct Pending {
    WString key;
    std::uint64_t hash;
    long long position;
  };
  static constexpr std::size_t kPendingDepth = 8;
  Pending pending[kPendingDepth];
  std::size_t pendingHead = 0, pendingCount = 0;

  void addSoon(const wchar* text, std::size_t length, long long position) {
    if (pendingCount == kPendingDepth) addOldest();
    // The queue is a ring: with pendingHead 6 and pendingCount 3 the new key goes to place (6 + 3)
    // % 8 = 1. Keys leave in the order they came, so positions reach the table in the order they
    // were added.
    Pending& p = pending[(pendingHead + pendingCount) % kPendingDepth];
    p.key.clear();
    p.key.append(text, length);
    p.hash = hashOf(text, length);
    p.position = position;
    prefetch(p.hash);
    ++pendingCount;
  }
  void addOldest() {
    Pending& p = pending[pendingHead];
    add(p.key.data(), p.key.size(), p.hash, p.position);
    pendingHead = (pendingHead + 1) % kPendingDepth;
    --pendingCount;
  }
  void addPending() {
    while (pendingCount) addOldest();
  }
  void dropPending() { pendingHead = pendingCount = 0; }
};

namespace {

constexpr wchar kTextMark = 's';
constexpr wchar kNumberMark = 'n';

// Adding 32 turns 'A' (65) into 'a' (97) and 0xC0 into 0xE0; 0xD7 is the multiplication sign and
// has no small form. Letters beyond Latin-1 are not folded, so they still compare with case.
wchar foldCase(wchar c) noexcept {
  if (c >= 'A' && c <= 'Z') return static_cast<wchar>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<wchar>(c + 32);  // Latin-1 capitals
  return c;
}

// Succeeds only when the whole text is one number: "12" passes, "12 kg" and a text with a leading
// blank do not. Texts of 80 units or more are refused because they do not fit the buffer.
bool parseNumber(const wchar* text, std::size_t length, double& out) {
  char buf[80];
  if (length == 0 || length >= sizeof buf) return false;
  std::size_t n = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] >= 0x80) return false;
    buf[n++] = static_cast<char>(text[i]);
  }
  const char* begin = buf;
  // std::from_chars takes a leading minus but no plus.
  if (*begin == '+') ++begin;
  auto [end, ec] = std::from_chars(begin, buf + n, out);
  // A number out of range, such as 1e999, fails through ec and so stays a text key. NaN is refused
  // too, as it has many bit patterns and could not serve as one key.
  return ec == std::errc() && end == buf + n && !std::isnan(out);
}

// Reads exactly count digits and moves p past them, or answers -1. The callers' lower bounds on
// the results also catch that -1.
int digits(const wchar*& p, const wchar* end, int count) {
  int v = 0;
  for (int i = 0; i < count; ++i, ++p) {
    if (p == end || *p < '0' || *p > '9') return -1;
    v = v * 10 + (*p - '0');
  }
  return v;
}

// YYYY-MM-DD, optionally followed by T or a blank and hh:mm[:ss[.fff]].
bool parseIsoDate(const wchar* text, std::size_t length, double& seconds) {
  const wchar* p = text;
  const wchar* end = text + length;
  int y = digits(p, end, 4);
  if (y < 0 || p == end || *p++ != '-') return false;
  int mo = digits(p, end, 2);
  if (mo < 1 || mo > 12 || p == end || *p++ != '-') return false;
  int d = digits(p, end, 2);
  if (d < 1 || d > 31) return false;
  int h = 0, mi = 0;
  double s = 0;
  if (p != end) {
    if (*p != 'T' && *p != ' ') return false;
    ++p;
    h = digits(p, end, 2);
    if (h < 0 || h > 23 || p == end || *p++ != ':') return false;
    mi = digits(p, end, 2);
    if (mi < 0 || mi > 59) return false;
    if (p != end) {
      if (*p++ != ':') return false;
      // The seconds may carry a fraction; the bound of 61 lets a leap second such as 60.5 through.
      if (!parseNumber(p, static_cast<std::size_t>(end - p), s) || s < 0 || s >= 61) return false;
    }
  }
  DateTimeValue v;
  v.set(y, mo, d, h, mi, s);
  seconds = v.seconds();
  return true;
}

// Writes the mark and then the 64 bits of the number in four units, highest first, so keys are
// equal only when the doubles are. For 1.0 the units after the mark are 0x3FF0, 0, 0 and 0.
void appendNumber(double v, WString& out) {
  if (v == 0) v = 0;  // one key for 0 and -0
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  out.push_back(kNumberMark);
  for (int k = 3; k >= 0; --k) out.push_back(static_cast<wchar>(bits >> (16 * k)));
}

// Anything but these three words, an empty text included, leaves the index file off.
bool switchedOn(const WString& text) {
  WString t = util::trimBlanks(text);
  return t.equalsAscii("true", true) || t.equalsAscii("yes", true) || t.equalsAscii("1", true);
}

}  // namespace

// hash_ is owned here. Hash is defined in this source, so the destructor that deletes it has to
// stand here as well, where the type is complete.
CIndexDataUtils::CIndexDataUtils() : hash_(new Hash) {}
CIndexDataUtils::~CIndexDataUtils() { delete hash_; }

namespace {

// An index file kept in the host's index folder: the source's file name, the hash of its whole
// path (so that sources of one name in different folders keep apart) and ".idx".
WString indexFileInFolder(const std::string& folder, const WString& file) {
  const std::string full = toUtf8(file);
  const std::string name = full.substr(full.rfind('/') == std::string::npos ? 0 : full.rfind('/') + 1);
  // Sixteen hexadecimal digits and the closing zero.
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx",
                static_cast<unsigned long long>(XXH3_64bits(full.data(), full.size())));
  // The folder must not be empty, since back() is asked of it; the caller checks that. Cutting the
  // name to 200 bytes gives at most 200 + 1 + 16 + 4 = 221 bytes, below the usual limit of 255 for
  // a file name on Linux.
  return fromUtf8(folder + (folder.back() == '/' ? "" : "/") + name.substr(0, 200) + "-" + hash + ".idx");
}

}  // namespace

void CIndexDataUtils::InitializeHash(iContext* ctx, bool caseSensitive, const ClassTag& keyType, bool flag,
                                     bool listType, unsigned limit, const Array<WString>& keyNames,
                                     const WString& useIndexFile, const WString& path, long long recordCount,
                                     bool /*keepOpen*/) {
  ResetKeyTable();
  caseSensitive_ = caseSensitive;
  // 1 compares keys as numbers, 2 as dates or numbers, 0 as plain text. The marks before a key
  // exist only for 1 and 2.
  keyKind_ = keyType == DoubleValue::classTag() ? 1 : keyType == DateTimeValue::classTag() ? 2 : 0;
  trim_ = flag;
  listType_ = listType;
  limit_ = limit;
  keyNames_ = keyNames;
  recordCount_ = recordCount;
  sourcePath_ = path;
  sourceDescription_.clear();
  // With no index file named, the source path itself is taken as the index file, and the identity
  // is then made from the other files in its folder.
  activeIndexFile_ = indexFileName_.empty() ? path : indexFileName_;
  persist_ = switchedOn(useIndexFile) && !activeIndexFile_.empty();
  if (!persist_) activeIndexFile_.clear();
  // An index that describes its own folder (a record cache's) stays there: it is no user file.
  if (persist_ && activeIndexFile_ != path && ctx && !ctx->getHostSettings().indexDirectory.empty())
    activeIndexFile_ = indexFileInFolder(ctx->getHostSettings().indexDirectory, activeIndexFile_);
  fillRequired_ = true;
  loaded_ = false;
  if (persist_) {
    std::string problem;
    const std::string file = toUtf8(activeIndexFile_);
    const unsigned threads = ctx ? ctx->getHostSettings().threads : 0;
    // The settings above must be in place by now, because describeIdentity puts them into the
    // identity that the file has to match.
    const caches::IndexFileState state =
        caches::loadIndexFile(file, describeIdentity(), *hash_, problem, threads);
    if (state == caches::IndexFileState::kLoaded) {
      fillRequired_ = false;
      loaded_ = true;
    } else {
      // An absent or outdated file is an ordinary reason to build the table, so only damage is
      // reported.
      if (state == caches::IndexFileState::kDamaged)
        std::fprintf(stderr, "warning: the join index file \"%s\" is damaged (%s); rebuilding it\n",
                     file.c_str(), problem.c_str());
      hash_->clear();
    }
  }
  // Set even before a key is added, so that a source without keys also gets its index file when
  // closed.
  dirty_ = fillRequired_;
  ++generation_;
}

// Joins the state of the source with the settings that shape the keys, so that changing one of
// them makes a stored file stale. Each key name follows its length, which keeps names containing
// '|' or ':' apart: the names a and b give "|keys=2|1:a|1:b".
std::string CIndexDataUtils::describeIdentity() const {
  std::string id = sourceDescription_.empty()
                       ? caches::describeIndexSource(toUtf8(sourcePath_), toUtf8(activeIndexFile_))
                       : sourceDescription_;
  // Appended piece by piece: concatenated temporaries make GCC 12 warn falsely of overlaps.
  const auto field = [&id](const char* name, const std::string& value) {
    id += '|';
    id += name;
    id += value;
  };
  field("keys=", std::to_string(keyNames_.size()));
  for (const WString& name : keyNames_) {
    const std::string n = toUtf8(name);
    field("", std::to_string(n.size()));
    id += ':';
    id += n;
  }
  field("case=", std::to_string(caseSensitive_));
  field("kind=", std::to_string(keyKind_));
  field("trim=", std::to_string(trim_));
  field("list=", std::to_string(listType_));
  field("limit=", std::to_string(limit_));
  field("records=", std::to_string(recordCount_));
  return id;
}

// Appends one value's text in normal form. For number keys "1", "+1" and "1.0" become the same
// units, while text that is no number is kept behind its own mark and cannot equal a number's key.
// Trimming comes first because parseNumber refuses blanks. For date keys "2024-01-01" fails as a
// number, since parsing stops after 2024, and is then read as a date.
void CIndexDataUtils::appendPart(const wchar* text, std::size_t length, WString& out) const {
  if (trim_) {
    const wchar* end = text + length;
    util::trimBlanksInPlace(text, end);
    length = static_cast<std::size_t>(end - text);
  }
  if (keyKind_ != 0) {
    double v;
    if (parseNumber(text, length, v) || (keyKind_ == 2 && parseIsoDate(text, length, v))) {
      appendNumber(v, out);
      return;
    }
    out.push_back(kTextMark);
  }
  if (caseSensitive_) {
    out.append(text, length);
  } else {
    for (std::size_t i = 0; i < length; ++i) out.push_back(foldCase(text[i]));
  }
}

bool CIndexDataUtils::keyOfValue(const Value& value, WString& out) const {
  if (keyKind_ == 1 && (value.getType() == kDoubleType || value.getType() == kIntegerType)) {
    appendNumber(value.getDouble(), out);
    return true;
  }
  // Matches keys added as date text only as long as getDouble gives the same number that
  // parseIsoDate takes from seconds().
  if (keyKind_ == 2 && as<DateTimeValue>(const_cast<Value*>(&value))) {
    appendNumber(value.getDouble(), out);
    return true;
  }
  const std::size_t before = out.size();
  const WString text = value.getString();
  appendPart(text.data(), text.size(), out);
  return out.size() > before + (keyKind_ != 0 ? 1 : 0);
}

const iProperty* CIndexDataUtils::findKeyProperty(iPropertyCollection* key, const WString& name) const {
  if (const iProperty* p = key->findProperty(name)) return p;
  // Key names are matched without regard to the case of A to Z when no name matches exactly.
  for (std::size_t i = 0; i < key->getCount(); ++i) {
    const iProperty* p = key->getPropertyAt(i);
    const WString& n = p->getName();
    if (n.size() != name.size()) continue;
    bool same = true;
    for (std::size_t k = 0; same && k < n.size(); ++k) same = foldAsciiCase(n[k]) == foldAsciiCase(name[k]);
    if (same) return p;
  }
  return nullptr;
}

namespace {

bool definedValue(const iProperty* p) {
  const Value* v = p ? p->getValue() : nullptr;
  return v && !v->isNull() && !v->isMissing();
}

// Two units, high part first: 70000 is written as 1 and 4464.
void appendLength(std::size_t n, WString& out) {
  out.push_back(static_cast<wchar>(n >> 16));
  out.push_back(static_cast<wchar>(n & 0xFFFF));
}

}  // namespace

// Makes the key text of a record. In list mode it is the first non-empty property among the names,
// left unfolded because AddToHash and findMatches normalise it later. One name gives the bare key;
// several give each part behind its length, so that "ab" + "c" differs from "a" + "bc", and one
// missing or empty part voids the whole key. Use keyText only when the answer is true: a single
// empty typed value can leave its mark there.
bool CIndexDataUtils::GetKey(iPropertyCollection* key, WString& keyText) const {
  keyText.clear();
  if (!key || keyNames_.empty()) return false;
  if (listType_) {
    for (const WString& name : keyNames_) {
      const iProperty* p = findKeyProperty(key, name);
      if (!definedValue(p)) continue;
      WString text = p->getValue()->getString();
      if (trim_) text = util::trimBlanks(text);
      if (text.empty()) continue;
      keyText = std::move(text);
      return true;
    }
    return false;
  }
  if (keyNames_.size() == 1) {
    const iProperty* p = findKeyProperty(key, keyNames_[0]);
    return definedValue(p) && keyOfValue(*p->getValue(), keyText);
  }
  WString part;
  for (const WString& name : keyNames_) {
    const iProperty* p = findKeyProperty(key, name);
    part.clear();
    if (!definedValue(p) || !keyOfValue(*p->getValue(), part)) {
      keyText.clear();
      return false;
    }
    appendLength(part.size(), keyText);
    keyText += part;
  }
  return true;
}

// The parts only point into values, so they serve for the length of this call.
bool CIndexDataUtils::GetRefKey(const Array<WString>& values, WString& keyText) const {
  std::vector<KeyPart> parts;
  parts.reserve(values.size());
  for (const WString& v : values) parts.push_back({v.data(), v.size()});
  return GetRefKey(parts.data(), parts.size(), keyText);
}

// Makes from raw texts the same layout that GetKey makes from properties; the two must change
// together, or added keys are no longer found. List mode looks at the first part only, and
// otherwise the number of parts must equal the number of key names.
bool CIndexDataUtils::GetRefKey(const KeyPart* parts, std::size_t count, WString& keyText) const {
  keyText.clear();
  if (count == 0) return false;
  if (listType_) {
    keyText.append(parts[0].text, parts[0].length);
    if (trim_) keyText = util::trimBlanks(keyText);
    return !keyText.empty();
  }
  if (count != keyNames_.size()) return false;
  const std::size_t mark = keyKind_ != 0 ? 1 : 0;
  if (count == 1) {
    appendPart(parts[0].text, parts[0].length, keyText);
    return keyText.size() > mark;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = keyText.size();
    // The part is written straight into keyText, so its length is known only afterwards: two units
    // are held free here and filled in below.
    appendLength(0, keyText);
    appendPart(parts[i].text, parts[i].length, keyText);
    const std::size_t n = keyText.size() - at - 2;
    if (n <= mark) {
      keyText.clear();
      return false;
    }
    keyText[at] = static_cast<wchar>(n >> 16);
    keyText[at + 1] = static_cast<wchar>(n & 0xFFFF);
  }
  return true;
}

// limit_ counts changes of position, not keys. With a limit of 2 and positions 5, 5, 7, 9, both
// keys of 5 and the one of 7 are taken and 9 is refused; more keys for 7 would still be accepted.
// Keys of one position should therefore be added one after another.
void CIndexDataUtils::addKey(const wchar* keyText, std::size_t length, long long position) {
  if (!anyPosition_ || position != lastPosition_) {
    if (distinctPositions_ >= limit_) return;
    ++distinctPositions_;
    lastPosition_ = position;
    anyPosition_ = true;
  }
  hash_->addSoon(keyText, length, position);
  dirty_ = true;
  ++generation_;
}

// In list mode the text is still a raw value and has to be normalised; otherwise it is expected to
// come finished from GetKey or GetRefKey.
void CIndexDataUtils::AddToHash(const WString& keyText, long long position) {
  if (listType_) {
    AddValueToHash(keyText.data(), keyText.size(), position);
    return;
  }
  if (!keyText.empty()) addKey(keyText.data(), keyText.size(), position);
}

void CIndexDataUtils::AddValueToHash(const wchar* text, std::size_t length, long long position) {
  // addSoon copies the text into its queue, so this buffer is free again for the next value.
  WString& key = hash_->scratch;
  key.clear();
  appendPart(text, length, key);
  if (key.size() > (keyKind_ != 0 ? 1u : 0u)) addKey(key.data(), key.size(), position);
}

// A table loaded from its file needs no further room, so the request then does nothing.
void CIndexDataUtils::ReserveKeys(std::size_t keys, std::size_t keyUnits) {
  if (fillRequired_) hash_->reserve(std::min<std::size_t>(keys, limit_), keyUnits);
}

void CIndexDataUtils::GetFromHash(const WString& keyText) { findMatches(keyText.data(), keyText.size()); }

// Replaces matches_ with the positions of the key, or leaves it empty when there is none. In list
// mode the text is normalised into scratch, so the caller's text must not lie in scratch itself;
// setKey passes lookupScratch.
void CIndexDataUtils::findMatches(const wchar* text, std::size_t length) {
  hash_->addPending();
  matches_.clear();
  cursor_ = 0;
  if (listType_) {
    hash_->scratch.clear();
    appendPart(text, length, hash_->scratch);
    text = hash_->scratch.data();
    length = hash_->scratch.size();
  }
  const std::uint32_t entry =
      hash_->find(text, length, caches::IndexHash::hashOf(text, length), hint_, hintContext_);
  if (entry != caches::IndexHash::kNone) hash_->collect(entry, matches_);
}

// Tells a record without a usable key (kNoKey) from a key that is not in the table (kNoMatch).
// When the same key comes again and the table has not changed, the matches of the last search are
// used again.
int CIndexDataUtils::setKey(iPropertyCollection* key) {
  const wchar* text = nullptr;
  std::size_t length = 0;
  if (!key || !lookupKeyText(key, text, length)) {
    forgetKey();
    return iIndexData::kNoKey;
  }
  if (!hasCurrentKey_ || keyGeneration_ != generation_ ||
      WString::view(text, length) != WString::view(currentKey_)) {
    findMatches(text, length);
    // text points into lookupScratch or into the property's own value, so the key is copied to
    // outlast them.
    currentKey_.clear();
    currentKey_.append(text, length);
    hasCurrentKey_ = true;
    keyGeneration_ = generation_;
  }
  return matches_.empty() ? iIndexData::kNoMatch : iIndexData::kMatched;
}

// The text handed back is borrowed: it holds until the next look-up or until the property's value
// changes.
bool CIndexDataUtils::lookupKeyText(iPropertyCollection* key, const wchar*& text, std::size_t& length) const {
  WString& scratch = hash_->lookupScratch;
  if (listType_ || keyNames_.size() != 1) {
    if (!GetKey(key, scratch)) return false;
    text = scratch.data();
    length = scratch.size();
    return true;
  }
  // A single key of one text value: the key text is cut from the value's own text, without
  // copying it first; a text key compared with case and no folding needs no copy at all.
  const iProperty* p = findKeyProperty(key, keyNames_[0]);
  const Value* v = p ? p->getValue() : nullptr;
  if (!v) return false;
  scratch.clear();
  // typeid compares the exact class, so a class derived from StringValue takes the general way
  // through keyOfValue.
  if (typeid(*v) != typeid(StringValue)) {
    if (!definedValue(p) || !keyOfValue(*v, scratch)) return false;
    text = scratch.data();
    length = scratch.size();
    return true;
  }
  const WString& held = static_cast<const StringValue*>(v)->str();
  const wchar* begin = held.data();
  const wchar* end = begin + held.size();
  if (keyKind_ == 0 && caseSensitive_) {
    if (trim_) util::trimBlanksInPlace(begin, end);
    text = begin;
    length = static_cast<std::size_t>(end - begin);
    return length > 0;
  }
  appendPart(begin, held.size(), scratch);
  text = scratch.data();
  length = scratch.size();
  return length > (keyKind_ != 0 ? 1u : 0u);
}

// With hasCurrentKey_ off, the next setKey searches even if the same key comes again.
void CIndexDataUtils::forgetKey() {
  matches_.clear();
  cursor_ = 0;
  currentKey_.clear();
  hasCurrentKey_ = false;
}

// A record count of -1 keeps the one known. The count is part of the stored identity, so the file
// loads again only when InitializeHash is given the same count.
void CIndexDataUtils::CloseIndexFile(long long recordCount) {
  if (recordCount != -1) recordCount_ = recordCount;
  hash_->addPending();
  if (!persist_ || !dirty_) return;
  // Cleared before writing, so a failed write is not tried again at the next close unless keys are
  // added or the table is set up anew.
  dirty_ = false;
  // A folder that cannot be written keeps the index in memory only.
  if (!caches::storeIndexFile(toUtf8(activeIndexFile_), describeIdentity(), *hash_)) activeIndexFile_.clear();
}

void CIndexDataUtils::ResetKeyTable() {
  // The queue goes first: keys left in it would enter the emptied table at the next addPending.
  hash_->dropPending();
  hash_->clear();
  forgetKey();
  anyPosition_ = false;
  distinctPositions_ = 0;
  dirty_ = false;
  ++generation_;
}

// Gives the table's memory back, not just its contents. It also ends persistence, so
// CloseIndexFile has to be called before it if the index is to be written.
void CIndexDataUtils::Cleanup() {
  ResetKeyTable();
  hash_->clear();
  hash_->entries.shrink_to_fit();
  hash_->arena.shrink_to_fit();
  hash_->positions.shrink_to_fit();
  hash_->next.shrink_to_fit();
  hash_->slots.shrink_to_fit();
  hash_->probe.shrink_to_fit();
  matches_.shrink_to_fit();
  persist_ = false;
  loaded_ = false;
}

// Counting empties the queue first, which a const method can do because hash_ is only pointed to.
// A key with three stored positions counts once here and three times in positionCount.
std::size_t CIndexDataUtils::keyCount() const {
  hash_->addPending();
  return hash_->entries.size();
}
std::size_t CIndexDataUtils::positionCount() const {
  hash_->addPending();
  return hash_->positions.size();
}

}  // namespace quorl
