#pragma once
// The record a look-up answers with. Joins look up once per record of the other side and let go
// of each answer before the next look-up, so the record, its node and their property collections
// are filled again in place whenever nothing outside the reader holds any of them any more.

#include "quorl/data_record.h"
#include "quorl/node.h"

namespace delimited {

class LookupRecord {
 public:
  /// An empty record with an empty node of its own, handed to out; the node's properties are
  /// where the line's values go.
  quorl::CBaseNode& next(quorl::Ptr<quorl::iDataRecord>& out);
  /// Lets go of the record kept for reuse.
  void release();

 private:
  bool reusable() const;

  quorl::Ptr<quorl::CDataRecord> record_;
  quorl::Ptr<quorl::CBaseNode> node_;
};

}  // namespace delimited
