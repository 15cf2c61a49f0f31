#pragma once
// CIndexDataUtils: the hash index behind keyed lookup. Key values of a record become one key text
// (compared as values of the key type, with or without letter case), each key text maps to the
// 64-bit positions it was added under, in the order added, and a current key with its match list
// and cursor serves step-by-step look-ups. The hash can be kept in an index file and reused while
// the source it was built from, its key names and its options are unchanged (docs/join-index.md).

#include <cstdint>
#include <string>
#include <vector>

#include "quorl/array.h"
#include "quorl/base_string.h"
#include "quorl/component.h"
#include "quorl/property.h"

namespace quorl {

class iContext;

class CIndexDataUtils {
 public:
  /// A key value as text inside a caller's buffer.
  struct KeyPart {
    const wchar* text;
    std::size_t length;
  };

  CIndexDataUtils();
  virtual ~CIndexDataUtils();
  CIndexDataUtils(const CIndexDataUtils&) = delete;
  CIndexDataUtils& operator=(const CIndexDataUtils&) = delete;

  /// Starts an index over keyNames. keyType is StringValue, DoubleValue or DateTimeValue (any
  /// other tag compares as text); flag true trims blanks around key values; listType true keys a
  /// record by each of its values alone (the first defined one on look-up), false by all of them
  /// together. limit caps the positions taken (0xFFFFFFFF: none). useIndexFile ("true", "yes" or
  /// "1", any case) keeps the hash in the index file: the index file name when one was set, else
  /// path itself. path is the source the index describes; when it is the index file itself, the
  /// other files of its folder are. A stored index that fits is loaded and fillRequired() is then
  /// false; otherwise the caller adds every record and CloseIndexFile stores the result.
  /// recordCount (-1 when unknown) is part of what a stored index must match.
  void InitializeHash(iContext* ctx, bool caseSensitive, const ClassTag& keyType, bool flag, bool listType,
                      unsigned limit, const Array<WString>& keyNames, const WString& useIndexFile,
                      const WString& path, long long recordCount, bool keepOpen);

  /// The key text of a key collection: the key names' values (list type: the first present one
  /// that is not empty). False when the collection yields no key.
  bool GetKey(iPropertyCollection* key, WString& keyText) const;
  /// The key text of key values given in key name order. List type: the first value alone; else
  /// there must be one non-empty value per key name.
  bool GetRefKey(const Array<WString>& values, WString& keyText) const;
  bool GetRefKey(const KeyPart* parts, std::size_t count, WString& keyText) const;
  /// Adds the position under a key text made by GetRefKey or GetKey. In list type key texts are
  /// the values' own texts, so any value's text may be added.
  void AddToHash(const WString& keyText, long long position);
  /// Adds one value's text under the position (the list type's entries); empty values are not.
  void AddValueToHash(const wchar* text, std::size_t length, long long position);
  /// Makes room in the hash for about keys keys of about keyUnits units each (an estimate taken
  /// before filling it; the hash still grows past it).
  void ReserveKeys(std::size_t keys, std::size_t keyUnits);
  /// Fills the match list with the positions of the key text, cursor at 0.
  void GetFromHash(const WString& keyText);
  /// Called, while a look-up's key is still being confirmed, with the first position a probe of
  /// the table expects to answer (it may be another key's), so that the caller can have what it
  /// reads there fetched meanwhile. Null: none.
  using PositionHint = void (*)(const void* context, long long position);
  void hintPositions(PositionHint hint, const void* context) noexcept {
    hint_ = hint;
    hintContext_ = context;
  }

  /// Makes key the current key. The same key text as the current one keeps the match list and
  /// cursor; another one starts afresh. Answers 2 when the key has matches, 0 when it has none, 1
  /// when key is null or yields no key (the current key is then forgotten).
  int setKey(iPropertyCollection* key);

  /// Stores the hash in the index file when it was filled and an index file is in use; a source
  /// folder that cannot be written leaves the index in memory only. recordCount -1 keeps the
  /// count given to InitializeHash. The hash stays available for look-ups.
  void CloseIndexFile(long long recordCount);
  /// What the next CloseIndexFile records as the source's state instead of reading it then: the
  /// caller's description of the files the hash was built from, taken when it knew them (the
  /// folder may have changed since). Empty: read the source when storing. InitializeHash clears it.
  void setSourceDescription(std::string description) { sourceDescription_ = std::move(description); }
  /// Releases the hash, the match list and the current key.
  void Cleanup();
  /// Forgets the keys of a previous source (the current key included).
  void ResetKeyTable();

  bool fillRequired() const noexcept { return fillRequired_; }
  bool listType() const noexcept { return listType_; }
  WString& indexFileName() noexcept { return indexFileName_; }
  const std::vector<long long>& matches() const noexcept { return matches_; }
  std::size_t matchCount() const noexcept { return matches_.size(); }
  std::size_t& cursor() noexcept { return cursor_; }
  const Array<WString>& keyNames() const noexcept { return keyNames_; }
  /// Number of distinct keys in the hash and positions added.
  std::size_t keyCount() const;
  std::size_t positionCount() const;
  /// The index file in use once InitializeHash ran (empty when the index lives in memory).
  const WString& indexFilePath() const noexcept { return activeIndexFile_; }
  /// True when InitializeHash loaded the hash from the index file.
  bool loadedFromFile() const noexcept { return loaded_; }

 private:
  struct Hash;
  void addKey(const wchar* keyText, std::size_t length, long long position);
  void forgetKey();
  /// The key text GetKey makes of key (list type: the value's text before folding), in a buffer of
  /// the hash or, when it is the text as given, inside the key's own value.
  bool lookupKeyText(iPropertyCollection* key, const wchar*& text, std::size_t& length) const;
  /// GetFromHash for a key text by its units.
  void findMatches(const wchar* text, std::size_t length);
  std::string describeIdentity() const;
  void appendPart(const wchar* text, std::size_t length, WString& out) const;
  const iProperty* findKeyProperty(iPropertyCollection* key, const WString& name) const;
  bool keyOfValue(const Value& value, WString& out) const;

  Hash* hash_;
  Array<WString> keyNames_;
  int keyKind_ = 0;  // 0 text, 1 number, 2 date and time
  bool caseSensitive_ = true;
  bool trim_ = false;
  bool listType_ = false;
  unsigned limit_ = 0xFFFFFFFFu;
  bool fillRequired_ = true;
  bool persist_ = false;
  bool dirty_ = false;
  bool loaded_ = false;
  long long recordCount_ = -1;
  WString indexFileName_;
  WString activeIndexFile_;
  WString sourcePath_;
  std::string sourceDescription_;
  std::vector<long long> matches_;
  std::size_t cursor_ = 0;
  WString currentKey_;
  bool hasCurrentKey_ = false;
  std::uint64_t generation_ = 0;  // bumped whenever the hash changes
  std::uint64_t keyGeneration_ = 0;
  long long lastPosition_ = 0;
  bool anyPosition_ = false;
  std::size_t distinctPositions_ = 0;
  PositionHint hint_ = nullptr;
  const void* hintContext_ = nullptr;
};

}  // namespace quorl
