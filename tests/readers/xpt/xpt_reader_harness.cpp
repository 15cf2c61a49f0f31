/*
 * Drives a reader through a whole run and turns what it produces into plain data that tests can
 * compare. The full run builds a context from the parameters, initializes the reader, calls
 * onProcess for as long as it answers kStateMore and finalizes it; the other entry points are
 * shorthands over that loop. After each call the record is copied into the caller's ReaderRun,
 * which is filled in place, so the calls before an exception stay readable. The scratch folder
 * methods write the plain and zipped input files.
 */
#include "xpt_reader_harness.h"

#include <unistd.h>
#include <zip.h>

#include <fstream>
#include <stdexcept>

#include "quorl/value.h"

namespace xpt_reader_test {

using quorl::toUtf8;

namespace {

// Copies everything out as strings and numbers, so the result stays valid when the same quorl
// record is later reset or changed.
Record collect(quorl::iDataRecord& record) {
  Record out;
  out.outcome = record.getOutcome();
  quorl::iPropertyCollection* props = record.getProperties();
  for (std::size_t i = 0; i < props->getCount(); ++i) {
    quorl::iProperty* property = props->getPropertyAt(i);
    out.names.push_back(toUtf8(property->getName()));
    Cell cell;
    if (quorl::Value* value = property->getValue()) {
      cell.type = value->getType();
      cell.text = toUtf8(value->getString());
      if (auto* dateTime = quorl::as<quorl::DateTimeValue>(value)) {
        cell.iso = toUtf8(dateTime->toIso());
        cell.pattern = toUtf8(dateTime->getDateTimeFormat());
      } else if (cell.type == quorl::kIntegerType || cell.type == quorl::kDoubleType) {
        cell.number = value->getDouble();
      }
    }
    // Pushed even when the property has no value, with type still -1: names and cells must stay
    // the same length, since they are matched by index.
    out.cells.push_back(cell);
  }
  return out;
}

// What a record's user might do to it after reading it: touches every third property, in turn.
struct Meddling {
  std::vector<quorl::Ptr<quorl::iProperty>> heldProperties;
  std::vector<quorl::Ptr<quorl::Value>> heldValues;
  std::size_t turn = 0;

  void apply(quorl::iDataRecord& record) {
    // What was held in the previous turn is let go here, so a hold spans exactly one onProcess
    // call.
    heldProperties.clear();
    heldValues.clear();
    quorl::iPropertyCollection* props = record.getProperties();
    const std::size_t count = props->getCount();
    // The start moves on with each turn, so three turns in a row reach every position. In turn 4
    // the indexes are 1, 4, 7: (4+1)%5 is 0 and replaces the value by text, (4+4)%5 is 3 and holds
    // the property, (4+7)%5 is 1 and edits in place.
    for (std::size_t i = turn % 3; i < count; i += 3) {
      quorl::iProperty* property = props->getPropertyAt(i);
      quorl::Value* value = property->getStoredValue();
      if (!value) continue;
      switch ((turn + i) % 5) {
        case 0:
          property->setText(quorl::WString(u"x").data(), 1);  // another class of value
          break;
        case 1:
          if (auto* dateTime = quorl::as<quorl::DateTimeValue>(value))
            dateTime->setDateTimeFormat(u"yyyy");
          else if (auto* missing = quorl::as<quorl::MissingValue>(value))
            missing->setMissingString(u".Q");
          else
            property->setDouble(0.5);
          break;
        case 2:
          heldValues.emplace_back(value);
          break;
        case 3:
          heldProperties.emplace_back(property);
          break;
        default:
          property->setInteger(7);
          break;
      }
    }
    ++turn;
  }
};

}  // namespace

Cell Record::operator[](const std::string& name) const {
  // The first of several equal names wins; comparing duplicates needs the cells by index.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return cells[i];
  return Cell{};
}

std::vector<Record> ReaderRun::records() const {
  std::vector<Record> passed;
  for (const Record& record : calls)
    if (record.outcome == 1) passed.push_back(record);
  return passed;
}

quorl::Ptr<CXPTReader> newReader() {
  quorl::Object* made = CXPTReader::statics().classObject.createInstance();
  return quorl::Ptr<CXPTReader>(quorl::as<CXPTReader>(made));
}

void run(CXPTReader& reader, const Params& params, ReaderRun& result) {
  run(reader, params, result, quorl::HostSettings{});
}

void run(CXPTReader& reader, const Params& params, ReaderRun& result, const quorl::HostSettings& settings,
         RecordUse use) {
  auto context = quorl::CContext::newInstance();
  context->setHostSettings(settings);
  auto collection = quorl::CPropertyCollection::newInstance();
  for (const auto& [name, value] : params)
    collection->setString(quorl::fromUtf8(name), quorl::fromUtf8(value));
  context->setParameters(collection.get());

  result = ReaderRun{};
  result.initialState = reader.onInitialize(context.get());
  quorl::ComponentState state = result.initialState;
  auto kept = quorl::CDataRecord::newInstance();
  Meddling meddling;
  while (state == quorl::kStateMore) {
    // Turns a reader that answers kStateMore forever into a test failure instead of a hang.
    if (result.calls.size() > 1000000) throw std::runtime_error("the reader does not stop");
    quorl::Ptr<quorl::CDataRecord> record = kept;
    if (use == RecordUse::kFresh)
      record = quorl::CDataRecord::newInstance();
    else
      record->reset();
    state = reader.onProcess(context.get(), record.get());
    // Collected before the meddling, so the changes made below never show up in this call's own
    // cells. When onProcess throws, nothing is added for that call.
    result.calls.push_back(collect(*record));
    if (use == RecordUse::kMeddled) meddling.apply(*record);
    result.calls.back().state = state;
    result.calls.back().counterAfter = reader.recordCounter();
  }
  reader.onFinalize(context.get());
}

ReaderRun run(const Params& params) {
  ReaderRun result;
  run(*newReader(), params, result);
  return result;
}

std::vector<Record> readFile(const std::string& path, const std::string& whatToRead) {
  Params params = {{"Source", path}};
  // With an empty mode the parameter is left out altogether, not passed as an empty text.
  if (!whatToRead.empty()) params.emplace_back("What to Read", whatToRead);
  return run(params).records();
}

std::string failureOf(const Params& params, ReaderRun* partial) {
  ReaderRun result;
  try {
    run(*newReader(), params, partial ? *partial : result);
  } catch (const quorl::Exception& error) {
    return error.utf8();
  }
  return "";
}

std::string ScratchDir::write(const std::string& name, const std::string& bytes) const {
  const std::string file = (folder_ / name).string();
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // path is returned.
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

std::string ScratchDir::writeZip(const std::string& name,
                                 const std::vector<std::pair<std::string, std::string>>& members) const {
  const std::string file = (folder_ / name).string();
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("cannot create " + file);
  for (const auto& [member, bytes] : members) {
    // The last argument 0 leaves the buffer with the caller, and libzip reads it only in
    // zip_close, so the members must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (!source || zip_file_add(archive, member.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
      // A successful zip_file_add takes over the source; after a failed one it still belongs to
      // this code. A null source is accepted here.
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("cannot add " + member + " to " + file);
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write " + file);
  return file;
}

}  // namespace xpt_reader_test
