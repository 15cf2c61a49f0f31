#pragma once
// The record a look-up answers with. Joins look up once per record of the other side and let go
// of each answer before the next look-up, so the record, its node and their property collections
// are filled again in place whenever nothing outside the reader holds any of them any more.

#include <cstdint>

#include "quorl/data_record.h"
#include "quorl/node.h"
#include "readers/delimited/held_source.h"
#include "readers/delimited/line_splitter.h"

namespace delimited {

class LookupRecord {
 public:
  /// An empty record with an empty node of its own, handed to out; the node's properties are
  /// where the line's values go.
  quorl::CBaseNode& next(quorl::Ptr<quorl::iDataRecord>& out);
  /// Gives the node of the record next answered one text property per value (none for an
  /// undefined one), named by names, in one step; with addEmptyProperties the names past the
  /// values get empty properties. False, leaving the node untouched, when there are more values
  /// than names or two names are equal: the general rules of the value store apply then.
  bool fillNode(const quorl::Array<LineValue>& values, const quorl::Array<WString>& names,
                bool addEmptyProperties);
  /// The bytes of the source the answers are read from, when held in memory.
  HeldSource& source() noexcept { return source_; }
  /// Lets go of the record kept for reuse and of the source's bytes.
  void release();

 private:
  bool reusable() const;
  /// Takes note of the names the node is filled under: a new stamp when they changed.
  void noteNames(const quorl::Array<WString>& names);

  quorl::Ptr<quorl::CDataRecord> record_;
  quorl::Ptr<quorl::CBaseNode> node_;
  // The names last filled under, whether they are distinct, and their stamp.
  quorl::Array<WString> names_;
  bool namesDistinct_ = false;
  std::uint64_t namesStamp_ = 0;
  quorl::Array<quorl::TextSpan> spans_;
  HeldSource source_;
};

}  // namespace delimited
