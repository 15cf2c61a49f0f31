// The schema a delimited source declares: its columns as its head names them, and the dialect
// in force, found by reading each source (or zip member) up to its first data line.

#include <string>

#include "quorl/data_record.h"
#include "quorl/util.h"
#include "readers/delimited/delimited_reader.h"

using quorl::WString;

namespace {

std::string characterText(quorl::wchar c) {
  if (c == 0) return "none";
  return quorl::toUtf8(WString(1, c));
}

}  // namespace

bool CDelimitedReader::describeSchema(quorl::iContext* ctx, std::vector<quorl::SchemaTable>& tables) {
  return wrap(u"describeSchema", [&] {
    // Every source is described, whatever record limit the run has.
    struct Restore {
      CDelimitedReader& reader;
      long long limit;
      ~Restore() {
        reader.describing_ = false;
        reader.schema_ = nullptr;
        reader.recordLimit() = limit;
      }
    } restore{*this, recordLimit()};
    describing_ = true;
    schema_ = &tables;
    recordLimit() = -1;
    quorl::Ptr<quorl::CDataRecord> record = quorl::CDataRecord::newInstance();
    for (quorl::ComponentState state = quorl::kStateMore; state == quorl::kStateMore;) {
      record->reset();
      state = onProcess(ctx, record.get());
    }
    return true;
  });
}

quorl::SchemaTable CDelimitedReader::describeStream() {
  quorl::SchemaTable table;
  table.source = quorl::toUtf8(currentSourcePath());
  if (sourceFile().isZipArchive()) {
    table.name = sourceFile().zipMemberName();
    table.source += quorl::toUtf8(WString(quorl::PATHSEP)) + table.name;
  }
  // A data line wider than the header added numbered names, as its record has them.
  for (const WString& name : columnNames_) {
    quorl::SchemaColumn column;
    column.name = quorl::toUtf8(name);
    column.type = "text";
    table.columns.push_back(std::move(column));
  }
  const std::string delimiter = !params_.longDelimiter.empty() ? quorl::toUtf8(params_.longDelimiter)
                                                               : characterText(params_.delimiter);
  table.details = {{"delimiter", delimiter},
                   {"quote", characterText(params_.quote)},
                   {"escape", characterText(params_.escape)},
                   {"header lines", std::to_string(params_.hasColumnNames ? params_.headerLines : 0)},
                   {"sniffed", sniffed_ ? "yes" : "no"}};
  if (sniffed_) table.details.emplace_back("preamble lines", std::to_string(sniffedDialect_.preambleLines));
  return table;
}
