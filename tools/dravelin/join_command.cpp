/*
 * Joins the records of one component with those another finds by key. Parsing sorts the words into
 * two stages and the join options; running builds both stages, has the lookup create its index,
 * and only then starts the main component. Each main record then asks the index for matches, and
 * each match written goes out through one reused record. Lookup goes through the iterator
 * interface when the component has it, otherwise through a call that returns the matches together.
 */
#include "join_command.h"

#include <filesystem>
#include <set>

#include "command_line.h"
#include "pipeline.h"
#include "quorl/node.h"
#include "record_output.h"

namespace dravelin {

namespace {

// Properties of a record and of its data node, the record's own first.
void mergeInto(quorl::iPropertyCollection& target, quorl::iDataRecord& record) {
  if (quorl::iPropertyCollection* own = record.getProperties()) target.merge(*own, false);
  if (record.hasNode() && record.getNode())
    if (quorl::iPropertyCollection* node = record.getNode()->getNodeProperties()) target.merge(*node, false);
}

}  // namespace

JoinOptions parseJoinArguments(const std::vector<std::string>& args) {
  JoinOptions o;
  // The stage that parameter words currently belong to. It is set with the main component, before
  // any word can reach addParameter, so it is not null there.
  Stage* stage = nullptr;
  std::set<std::string> seen;
  bool expectLookup = false;
  bool haveKeys = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--left") {
      o.left = true;
      continue;
    }
    if (a == "--all-matches") {
      o.allMatches = true;
      continue;
    }
    if (a == "--key") {
      if (i + 1 >= args.size()) throw UsageError("--key needs NAME[,NAME]");
      const std::string list = args[++i];
      std::size_t start = 0;
      // Empty names are skipped: "A,,B" gives A and B. At the last name comma becomes the list's
      // size, so start moves past it and the loop ends. Repeated --key options add to the list.
      while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        if (comma > start) o.keys.push_back(list.substr(start, comma - start));
        start = comma + 1;
      }
      haveKeys = true;
      continue;
    }
    if (a == "--key-type") {
      if (i + 1 >= args.size()) throw UsageError("--key-type needs text or number");
      const std::string& t = args[++i];
      if (t == "text")
        o.keyType = KeyType::kText;
      else if (t == "number")
        o.keyType = KeyType::kNumber;
      else
        throw UsageError("--key-type takes text or number, not '" + t + "'");
      continue;
    }
    if (a == "--index-dir") {
      if (i + 1 >= args.size() || args[i + 1].empty()) throw UsageError("--index-dir needs a folder");
      o.indexDirectory = args[++i];
      std::error_code ec;
      if (!std::filesystem::is_directory(o.indexDirectory, ec))
        throw UsageError("--index-dir '" + o.indexDirectory + "' is not a folder");
      continue;
    }
    if (a == "--lookup") {
      if (o.main.component.empty()) throw UsageError("--lookup must follow the main component of 'join'");
      // The second test catches a repeated --lookup whose component has not come yet. A --lookup
      // at the very end leaves the component empty and fails in the checks after the loop.
      if (!o.lookup.component.empty() || expectLookup)
        throw UsageError("'join' takes one --lookup component");
      expectLookup = true;
      continue;
    }
    if (a.size() > 1 && a[0] == '-' && a[1] == '-') throw UsageError("unknown option '" + a + "' for 'join'");
    if (o.main.component.empty()) {
      o.main.component = a;
      stage = &o.main;
      seen.clear();
      continue;
    }
    if (expectLookup) {
      o.lookup.component = a;
      stage = &o.lookup;
      // Each stage starts with an empty set, so both may use the same parameter name.
      seen.clear();
      expectLookup = false;
      continue;
    }
    addParameter(*stage, seen, a);
  }
  if (o.main.component.empty()) throw UsageError("'join' needs a main component identifier");
  if (o.lookup.component.empty()) throw UsageError("'join' needs --lookup COMPONENT");
  // A list such as "," sets haveKeys but yields no name, so the keys themselves are checked too.
  if (!haveKeys || o.keys.empty()) throw UsageError("'join' needs --key NAME[,NAME]");
  return o;
}

int runJoin(const quorl::ComponentLibrary& library, const JoinOptions& options, RecordOutput& output,
            quorl::CComponentDatabase* database, quorl::HostSettings settings) {
  if (!options.indexDirectory.empty()) settings.indexDirectory = options.indexDirectory;
  std::vector<PipelineStage> stages =
      buildPipeline(library, {options.main, options.lookup}, database, settings);
  PipelineStage& main = stages[0];
  PipelineStage& lookup = stages[1];
  auto* index = quorl::as<quorl::iIndexData>(lookup.object.get());
  // Without the match-by-match interface (the file reader, which forwards the lookup to the reader
  // it chose) the matches of a key come all at once.
  auto* iterator = quorl::as<quorl::iIndexDataIterator>(lookup.object.get());
  if (!index) throw UsageError("component " + options.lookup.component + " offers no keyed lookup");

  quorl::Array<quorl::WString> keys;
  for (const std::string& k : options.keys) keys.push_back(quorl::fromUtf8(k));
  // Finalizes the started stages on every way out, including exceptions. It is declared after
  // stages and so destroyed before them, while its pointers still hold. A failure in onFinalize is
  // swallowed because an exception leaving a destructor would end the program.
  struct Finalizer {
    std::vector<PipelineStage*> started;
    ~Finalizer() {
      for (PipelineStage* s : started) try {
          s->component->onFinalize(s->context.get());
        } catch (...) {
        }
    }
  } finalizer;

  // Registered before createIndex, so a lookup that fails halfway through its index is still
  // finalized. The main stage is registered before its onInitialize for the same reason.
  finalizer.started.push_back(&lookup);
  const quorl::ClassTag& keyType =
      options.keyType == KeyType::kNumber ? quorl::DoubleValue::classTag() : quorl::StringValue::classTag();
  index->createIndex(lookup.context.get(), keys, true, keyType, true, false);

  finalizer.started.push_back(&main);
  const quorl::ComponentState state = main.component->onInitialize(main.context.get());
  // One output record, refilled for every match.
  auto joined = quorl::CDataRecord::newInstance();
  quorl::Array<quorl::Ptr<quorl::iDataRecord>> allMatches;
  driveSource(main, state, [&](quorl::iDataRecord& record) {
    quorl::iPropertyCollection* key = record.getProperties();
    bool matched = false;
    auto writeMatch = [&](quorl::iDataRecord& match) {
      matched = true;
      // Without the reset, properties of the previous match would remain in the reused record.
      joined->reset();
      mergeInto(*joined->getProperties(), record);
      mergeInto(*joined->getProperties(), match);
      joined->setOutcome(1);
      output.write(*joined);
    };
    if (iterator) {
      // Each main record starts its own walk through the matches, also when its key repeats.
      iterator->resetKey();
      for (;;) {
        quorl::Ptr<quorl::iDataRecord> match;
        // Ends the walk at the first answer that is not a match, or that comes without a record.
        if (iterator->getNextDataByKey(key, match) != quorl::iIndexData::kMatched || !match) break;
        writeMatch(*match);
        if (!options.allMatches) break;
      }
    } else if (index->getDataByKey(key, allMatches) == quorl::iIndexData::kMatched) {
      for (const quorl::Ptr<quorl::iDataRecord>& match : allMatches) {
        // A null entry does not count as a match, so with --left a key that has only such entries
        // still passes the main record alone.
        if (!match) continue;
        writeMatch(*match);
        if (!options.allMatches) break;
      }
      // Drops the references to this key's matches before the next record.
      allMatches.clear();
    }
    if (!matched && options.left) {
      joined->reset();
      mergeInto(*joined->getProperties(), record);
      joined->setOutcome(1);
      output.write(*joined);
    }
  });
  // Reached only when all records went through; an exception skips it.
  output.finish();
  return 0;
}

}  // namespace dravelin
