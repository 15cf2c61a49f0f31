/*
 * Answers look-up after look-up from one record and one node, filled again while nothing else
 * holds them. next prepares the pair and hands the record out; fillNode then puts a line's values
 * into that node, so next has to come first. The names last filled under are kept with a stamp, so
 * repeated look-ups under the same names skip the check for duplicates.
 */
#include "readers/delimited/lookup_record.h"

#include "readers/delimited/name_lists.h"

namespace delimited {

bool LookupRecord::reusable() const {
  if (!record_ || !node_) return false;
  // Held by this object alone: the record once, the node by the record and by this object.
  if (record_->refCount() != 1 || record_->getNode() != node_.get() || node_->refCount() != 2) return false;
  // A property collection can be held apart from its record or node, and clearing it in place
  // would then empty it under its holder.
  if (record_->getProperties()->refCount() != 1 || node_->getNodeProperties()->refCount() != 1) return false;
  return node_->getChildCount() == 0 && node_->getNodeType().empty();
}

quorl::CBaseNode& LookupRecord::next(quorl::Ptr<quorl::iDataRecord>& out) {
  if (reusable()) {
    record_->reset();
    record_->setNewRecord(true);
    node_->getNodeProperties()->clearProperties();
  } else {
    record_ = quorl::CDataRecord::newInstance();
    node_ = quorl::CBaseNode::newInstance();
  }
  record_->setNode(node_.get());
  out = record_.get();
  return *node_;
}

// A zero stamp means that no names were noted yet; without that test an empty first list would
// match the empty names_ and get no stamp.
void LookupRecord::noteNames(const quorl::Array<WString>& names) {
  if (namesStamp_ != 0 && sameNames(names, names_)) return;
  names_ = names;
  namesDistinct_ = true;
  for (std::size_t i = 0; i < names.size() && namesDistinct_; ++i)
    for (std::size_t j = i + 1; j < names.size() && namesDistinct_; ++j)
      namesDistinct_ = names[i] != names[j];
  namesStamp_ = quorl::iPropertyRefill::newNamesStamp();
}

bool LookupRecord::fillNode(const quorl::Array<LineValue>& values, const quorl::Array<WString>& names,
                            bool addEmptyProperties) {
  if (!node_ || values.size() > names.size()) return false;
  noteNames(names);
  if (!namesDistinct_) return false;
  quorl::iPropertyCollection* target = node_->getNodeProperties();
  if (target->getCount() != 0) return false;
  spans_.resize(values.size());
  for (std::size_t i = 0; i < values.size(); ++i)
    spans_[i] = quorl::TextSpan{values[i].text, values[i].length};
  quorl::appendNewTexts(*target, names.data(), spans_.data(), values.size(), namesStamp_);
  if (addEmptyProperties)
    for (std::size_t i = values.size(); i < names.size(); ++i) target->defineEmpty(names[i], 0);
  return true;
}

void LookupRecord::release() {
  record_.reset();
  node_.reset();
  names_.clear();
  // Makes noteNames work out namesDistinct_ afresh, so its old value may stay.
  namesStamp_ = 0;
  spans_.clear();
  source_.release();
}

}  // namespace delimited
