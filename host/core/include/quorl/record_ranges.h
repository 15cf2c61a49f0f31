#pragma once
// A reader whose source, one plain file, can be read in byte ranges that begin at records, so
// that several processes read one large file between them and their ranges together give the
// records of one read of the whole file.
//
// Finding where records begin: the bytes after the source's head are lines; a line begins a
// record unless it begins inside a value (a quoted value running over a line break). Whether it
// does depends on every byte before it, so a span of the file is scanned for both states a
// line may begin in (between records or inside a value); a host joins the spans' answers in
// order, starting between records at the first record, and so learns exactly where records
// begin, each span scanned apart (in parallel, by different processes).

#include <cstdint>

#include "quorl/base_string.h"
#include "quorl/object.h"

namespace quorl {

/// What a span of the records tells of where records begin in it (see above).
struct RecordSpanScan {
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};
  /// For a span entered between records [0] or inside a value [1]: the offset of its first line
  /// that begins a record (kNone: none does).
  std::uint64_t firstRecord[2] = {kNone, kNone};
  /// The same: whether the line after the span's last one begins inside a value.
  bool leavesInside[2] = {false, true};
};

class iRecordRanges : public virtual CountedObject {
 public:
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;

  /// After the first onProcess: bytes [begin, end) of the source hold its records (its head,
  /// such as the column names, lies before begin). False when the source cannot be read in
  /// ranges (not one plain file: compressed, an archive, standard input; or a shape the reader
  /// cannot cut, which why then names).
  virtual bool recordExtent(std::uint64_t& begin, std::uint64_t& end, WString& why) = 0;
  /// After the first onProcess: where records begin among the lines that begin in [from, to) of
  /// the records (a line begins at the extent's begin or after a line feed; the last one is read
  /// to its end, past to).
  virtual RecordSpanScan scanRecordSpan(std::uint64_t from, std::uint64_t to) = 0;
  /// Before the first onProcess: the run reads only the records that begin in [begin, end) of
  /// the source, begin being the extent's begin or where a scan found a record to begin.
  virtual void setRecordRange(std::uint64_t begin, std::uint64_t end) = 0;
};

}  // namespace quorl
