#include "join_command.h"

#include <set>

#include "pipeline.h"
#include "quorl/node.h"
#include "record_output.h"

namespace dravelin {

namespace {

void addParameter(Stage& stage, std::set<std::string>& seen, const std::string& word) {
  const std::size_t eq = word.find('=');
  if (eq == std::string::npos || eq == 0)
    throw UsageError("parameter '" + word + "' must be written NAME=VALUE");
  const std::string name = word.substr(0, eq);
  if (!seen.insert(name).second)
    throw UsageError("parameter '" + name + "' is given twice for " + stage.component);
  stage.params.emplace_back(name, word.substr(eq + 1));
}

// Properties of a record and of its data node, the record's own first.
void mergeInto(quorl::iPropertyCollection& target, quorl::iDataRecord& record) {
  if (quorl::iPropertyCollection* own = record.getProperties()) target.merge(*own, false);
  if (record.hasNode() && record.getNode())
    if (quorl::iPropertyCollection* node = record.getNode()->getNodeProperties()) target.merge(*node, false);
}

}  // namespace

JoinOptions parseJoinArguments(const std::vector<std::string>& args) {
  JoinOptions o;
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
      while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        if (comma > start) o.keys.push_back(list.substr(start, comma - start));
        start = comma + 1;
      }
      haveKeys = true;
      continue;
    }
    if (a == "--lookup") {
      if (o.main.component.empty()) throw UsageError("--lookup must follow the main component of 'join'");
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
      seen.clear();
      expectLookup = false;
      continue;
    }
    addParameter(*stage, seen, a);
  }
  if (o.main.component.empty()) throw UsageError("'join' needs a main component identifier");
  if (o.lookup.component.empty()) throw UsageError("'join' needs --lookup COMPONENT");
  if (!haveKeys || o.keys.empty()) throw UsageError("'join' needs --key NAME[,NAME]");
  return o;
}

int runJoin(const quorl::ComponentLibrary& library, const JoinOptions& options, RecordOutput& output,
            quorl::CComponentDatabase* database) {
  std::vector<PipelineStage> stages = buildPipeline(library, {options.main, options.lookup}, database);
  PipelineStage& main = stages[0];
  PipelineStage& lookup = stages[1];
  auto* index = quorl::as<quorl::iIndexData>(lookup.object.get());
  auto* iterator = quorl::as<quorl::iIndexDataIterator>(lookup.object.get());
  if (!index || !iterator)
    throw UsageError("component " + options.lookup.component + " offers no keyed lookup");

  quorl::Array<quorl::WString> keys;
  for (const std::string& k : options.keys) keys.push_back(quorl::fromUtf8(k));
  struct Finalizer {
    std::vector<PipelineStage*> started;
    ~Finalizer() {
      for (PipelineStage* s : started) try {
          s->component->onFinalize(s->context.get());
        } catch (...) {
        }
    }
  } finalizer;

  finalizer.started.push_back(&lookup);
  index->createIndex(lookup.context.get(), keys, true, quorl::StringValue::classTag(), true, false);

  finalizer.started.push_back(&main);
  quorl::ComponentState state = main.component->onInitialize(main.context.get());
  // One main record and one output record, each refilled call after call as the run pipeline's.
  auto record = quorl::CDataRecord::newInstance();
  auto joined = quorl::CDataRecord::newInstance();
  while (state == quorl::kStateMore) {
    record->reset();
    record->setNewRecord(true);
    state = main.component->onProcess(main.context.get(), record.get());
    const int outcome = record->getOutcome();
    if (state != quorl::kStateMore ? outcome != 1 : !(outcome == 1 || outcome == -1)) continue;

    // Each main record starts its own walk through the matches, also when its key repeats.
    iterator->resetKey();
    quorl::iPropertyCollection* key = record->getProperties();
    bool matched = false;
    for (;;) {
      quorl::Ptr<quorl::iDataRecord> match;
      if (iterator->getNextDataByKey(key, match) != quorl::iIndexData::kMatched || !match) break;
      matched = true;
      joined->reset();
      mergeInto(*joined->getProperties(), *record);
      mergeInto(*joined->getProperties(), *match);
      joined->setOutcome(1);
      output.write(*joined);
      if (!options.allMatches) break;
    }
    if (!matched && options.left) {
      joined->reset();
      mergeInto(*joined->getProperties(), *record);
      joined->setOutcome(1);
      output.write(*joined);
    }
  }
  return 0;
}

}  // namespace dravelin
