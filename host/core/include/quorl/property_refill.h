#pragma once
// iPropertyRefill: what a property collection offers the readers that refill one record, record
// after record, with the same columns: properties appended without a name lookup, taking over the
// properties (and their values' buffers) that the collection kept from before its last clear.
// Apart from iPropertyCollection, which every collection implements; reached through
// refillOf(collection), and the free functions below take the general path for a collection
// without it.

#include <cstddef>
#include <cstdint>

#include "quorl/base_string.h"
#include "quorl/object.h"

namespace quorl {

class iProperty;
class iPropertyCollection;

/// A text handed over by its units and length; a null text stands for no value.
struct TextSpan {
  const wchar* text;
  std::size_t length;
};

class iPropertyRefill {
 public:
  static const ClassTag& classTag();
  /// A names stamp, different from every other one this process has given: a caller that refills
  /// with the same array of names again and again passes one (taken anew whenever the texts of
  /// the names change), so that properties kept from a fill with the same array and stamp need
  /// not have their names compared again. 0 stands for no stamp.
  static std::uint64_t newNamesStamp() noexcept;

  /// Adds count properties the caller knows to be absent and distinct, names[i] holding one text
  /// value texts[i] (none for a null text).
  virtual void appendNewTexts(const WString* names, const TextSpan* texts, std::size_t count,
                              std::uint64_t namesStamp = 0) = 0;
  /// Adds a property the caller knows to be absent and answers it for the caller to give it its
  /// values at once (setText, setInteger, setDouble, assign, adoptValue after clearValues). Until
  /// then it may still hold a value the property at its place held before the collection was
  /// cleared, which those setters refill in place instead of making a new one.
  virtual iProperty* appendForRefill(const WString& name) = 0;
  /// appendForRefill for count names the caller knows to be absent and distinct, in order; the
  /// properties come back in out.
  virtual void appendForRefill(const WString* names, std::size_t count, iProperty** out,
                               std::uint64_t namesStamp = 0) = 0;

 protected:
  ~iPropertyRefill() = default;
};

/// The collection's refill interface, or null when it has none.
iPropertyRefill* refillOf(iPropertyCollection& collection);
/// appendNewTexts through the collection's refill interface, or property by property.
void appendNewTexts(iPropertyCollection& into, const WString* names, const TextSpan* texts, std::size_t count,
                    std::uint64_t namesStamp = 0);
/// appendForRefill through the collection's refill interface, or by defining each property empty.
void appendForRefill(iPropertyCollection& into, const WString* names, std::size_t count, iProperty** out,
                     std::uint64_t namesStamp = 0);

}  // namespace quorl
