/*
 * Puts the values of a line into a property collection under the column names. When the collection
 * is empty, the names are distinct and no rule asks for arrays or multiple values, all texts are
 * handed over in one step. Otherwise the values go in one by one, and a value whose name already
 * has a property can be added to it. The answer about distinct names is remembered between lines,
 * since it is needed for line after line.
 */
#include "readers/delimited/value_storage.h"

#include <algorithm>
#include <vector>

#include "quorl/util.h"
#include "readers/delimited/delimited_parameters.h"
#include "readers/delimited/name_lists.h"

namespace delimited {

// Lengthens columnNames even when the answer is false, and the slower path relies on that when it
// indexes a name for every value. With 3 names and 5 values, the numbered names for columns 4 and
// 5 are added. The name check stands last because it can be the costly one.
bool ValueStore::plainIntoEmpty(quorl::iPropertyCollection* target, std::size_t count,
                                quorl::Array<WString>& columnNames, const StorageRules& rules) {
  while (columnNames.size() < count) columnNames.push_back(numberedColumnName(columnNames.size() + 1));
  return !rules.parseArrayStrings && !rules.multipleValues && target->getCount() == 0 &&
         namesDistinct(columnNames, rules.namesUnchanged);
}

std::size_t ValueStore::appendPlain(quorl::iPropertyCollection* target, const quorl::TextSpan* texts,
                                    std::size_t count, const quorl::Array<WString>& columnNames,
                                    const StorageRules& rules) {
  // Handed over at once, undefined values as empty properties.
  quorl::appendNewTexts(*target, columnNames.data(), texts, count, rules.namesStamp);
  // No look-up is needed here: the target was empty and the names are distinct, so names past the
  // values cannot have a property yet.
  if (rules.addEmptyProperties)
    for (std::size_t i = count; i < columnNames.size(); ++i) target->defineEmpty(columnNames[i], 0);
  return count;
}

std::size_t ValueStore::store(quorl::iPropertyCollection* target, const quorl::TextSpan* texts,
                              std::size_t count, quorl::Array<WString>& columnNames,
                              const StorageRules& rules) {
  if (plainIntoEmpty(target, count, columnNames, rules))
    return appendPlain(target, texts, count, columnNames, rules);
  asValues_.resize(count);
  for (std::size_t i = 0; i < count; ++i) asValues_[i] = LineValue{texts[i].text, texts[i].length};
  return store(target, asValues_, columnNames, rules);
}

std::size_t ValueStore::store(quorl::iPropertyCollection* target, const quorl::Array<LineValue>& values,
                              quorl::Array<WString>& columnNames, const StorageRules& rules) {
  // An empty record and distinct column names: every property is new, so no lookup is needed.
  if (plainIntoEmpty(target, values.size(), columnNames, rules)) {
    spans_.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
      spans_[i] = quorl::TextSpan{values[i].text, values[i].length};
    return appendPlain(target, spans_.data(), values.size(), columnNames, rules);
  }
  // Worked out once, before the loop adds properties: with distinct names, what one column adds
  // can never match a later one. If two columns share a name, fresh is false, and the second finds
  // the property made by the first and is appended to it.
  const bool fresh = target->getCount() == 0 && namesDistinct(columnNames, rules.namesUnchanged);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const WString& name = columnNames[i];
    const LineValue& value = values[i];
    if (fresh && !value.undefined() && !rules.parseArrayStrings && !rules.multipleValues) {
      target->appendNewText(name, value.text, value.length);
      continue;
    }
    quorl::iProperty* existing = fresh ? nullptr : target->findProperty(name);
    if (value.undefined()) {
      if (existing)
        existing->appendValue(&null_);
      else
        target->defineEmpty(name, 0);
      continue;
    }
    scratch_.set(value.text, value.length);
    const WString& text = scratch_.str();
    // Tested before the item delimiter, so that an array string containing that delimiter is not
    // cut at it.
    if (rules.parseArrayStrings && parser_.recognise(text)) {
      target->setValue(name, &parser_.build(text), 0);
    } else if (rules.multipleValues && rules.itemDelimiter && !rules.itemDelimiter->empty() &&
               text.find(*rules.itemDelimiter) != WString::npos) {
      quorl::util::singleStringToMultipleStrings(text, *rules.itemDelimiter, splitItems_.getArray(), false);
      // An existing property gets the items one at a time, after the values it has; a new one
      // takes the whole list.
      if (existing) {
        for (const WString& item : splitItems_.getArray()) existing->appendString(item);
      } else {
        target->setValue(name, &splitItems_, 0);
      }
    } else if (existing) {
      existing->appendValue(&scratch_);
    } else {
      // The next value overwrites scratch_, so a new property gets a string value of its own.
      target->adoptValue(name, quorl::make<quorl::StringValue>(value.text, value.length));
    }
  }
  // Columns missing at the end of the line still get a property; one that already holds values
  // (another column of the same name, or earlier lines) keeps them.
  if (rules.addEmptyProperties)
    for (std::size_t i = values.size(); i < columnNames.size(); ++i)
      if (!target->findProperty(columnNames[i])) target->defineEmpty(columnNames[i], 0);
  return values.size();
}

// Stores one text as the whole line, under the first name and without looking for arrays or item
// delimiters. The text is moved from on both branches. Under the names A, B, A the text goes to A,
// B may get an empty property, and the second A is found and left alone.
std::size_t ValueStore::storeOwn(quorl::iPropertyCollection* target, WString&& text,
                                 quorl::Array<WString>& columnNames, const StorageRules& rules) {
  if (columnNames.empty()) columnNames.push_back(numberedColumnName(1));
  const WString& name = columnNames[0];
  if (quorl::iProperty* existing = target->getCount() ? target->findProperty(name) : nullptr) {
    scratch_.adoptString(std::move(text));
    existing->appendValue(&scratch_);
  } else {
    target->adoptValue(name, quorl::make<quorl::StringValue>(std::move(text)));
  }
  if (rules.addEmptyProperties)
    for (std::size_t i = 1; i < columnNames.size(); ++i)
      if (!target->findProperty(columnNames[i])) target->defineEmpty(columnNames[i], 0);
  return 1;
}

bool ValueStore::namesDistinct(const quorl::Array<WString>& names, bool unchanged) {
  // Trusts the caller's word that the names are the same and compares just the sizes, which still
  // catches names added by plainIntoEmpty. A caller that renames a column must not pass unchanged,
  // or the old answer is given.
  if (unchanged && names.size() == checkedNames_.size()) return distinct_;
  if (sameNames(names, checkedNames_)) return distinct_;
  distinct_ = true;
  // Up to 32 names take at most 496 comparisons in pairs, with no allocation for a sorted list.
  if (names.size() <= 32) {
    for (std::size_t i = 0; i < names.size() && distinct_; ++i)
      for (std::size_t j = i + 1; j < names.size(); ++j)
        if (names[i] == names[j]) {
          distinct_ = false;
          break;
        }
  } else {
    // Wide lines (a sheet of thousands of columns): sorted, so the check is not quadratic.
    std::vector<WString::view> sorted;
    sorted.reserve(names.size());
    for (const WString& name : names) sorted.emplace_back(name);
    std::sort(sorted.begin(), sorted.end());
    // Sorting has brought equal names together, so comparing neighbours finds any duplicate.
    distinct_ = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
  }
  checkedNames_ = names;
  return distinct_;
}

}  // namespace delimited
