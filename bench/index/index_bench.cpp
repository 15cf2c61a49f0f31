// index_bench DIR [LINES]: writes DIR/lookup.csv and DIR/main.csv (LINES lines each), then times
// the delimited reader's index build, LINES look-ups, the build that reuses the index file, and a
// whole inner join driven the way the runner's join command drives it. Prints "name value" lines.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "quorl/context.h"
#include "quorl/data_record.h"
#include "quorl/node.h"
#include "readers/delimited/delimited_reader.h"

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

quorl::Ptr<CDelimitedReader> newReader() {
  quorl::Object* made = CDelimitedReader::statics().classObject.createInstance();
  return quorl::Ptr<CDelimitedReader>(quorl::as<CDelimitedReader>(made));
}

quorl::Ptr<quorl::CContext> contextFor(const std::string& source) {
  auto ctx = quorl::CContext::newInstance();
  auto params = quorl::CPropertyCollection::newInstance();
  params->setString(quorl::WString(u"Source"), quorl::fromUtf8(source));
  params->setString(quorl::WString(u"HasColumnNames"), quorl::WString(u"true"));
  params->setString(quorl::WString(u"Delimiter"), quorl::WString(u"comma"));
  ctx->setParameters(params.get());
  return ctx;
}

quorl::Array<quorl::WString> idKey() { return {quorl::WString(u"id")}; }

// Properties of a record and of its data node, the record's own first (as the join command merges).
void mergeInto(quorl::iPropertyCollection& target, quorl::iDataRecord& record) {
  if (quorl::iPropertyCollection* own = record.getProperties()) target.merge(*own, false);
  if (record.hasNode() && record.getNode())
    if (quorl::iPropertyCollection* node = record.getNode()->getNodeProperties()) target.merge(*node, false);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: index_bench DIR [LINES]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const long lines = argc > 2 ? std::stol(argv[2]) : 1000000;
  const std::string lookupFile = dir + "/lookup.csv", mainFile = dir + "/main.csv";
  std::mt19937_64 rng(42);
  {
    std::ofstream l(lookupFile), m(mainFile);
    l << "id,name,score\n";
    m << "id,qty\n";
    for (long i = 0; i < lines; ++i) l << i * 7 << ",name" << i << "," << (i % 1000) / 10.0 << "\n";
    // Main keys: most hit, one in ten misses.
    for (long i = 0; i < lines; ++i) m << (rng() % (lines * 10 / 9)) * 7 << "," << i % 97 << "\n";
  }
  std::filesystem::remove(lookupFile + ".idx");

  auto t = Clock::now();
  auto reader = newReader();
  auto ctx = contextFor(lookupFile);
  reader->createIndex(ctx.get(), idKey(), true, quorl::StringValue::classTag(), true, false);
  const double build = since(t);

  auto key = quorl::CPropertyCollection::newInstance();
  long found = 0;
  t = Clock::now();
  for (long i = 0; i < lines; ++i) {
    key->setString(quorl::WString(u"id"), quorl::fromUtf8(std::to_string((rng() % lines) * 7)));
    quorl::Ptr<quorl::iDataRecord> match;
    reader->resetKey();
    if (reader->getNextDataByKey(key.get(), match) == quorl::iIndexData::kMatched) ++found;
  }
  const double lookups = since(t);
  reader->onFinalize(ctx.get());

  t = Clock::now();
  auto again = newReader();
  auto ctx2 = contextFor(lookupFile);
  again->createIndex(ctx2.get(), idKey(), true, quorl::StringValue::classTag(), true, false);
  const double reuse = since(t);
  const bool reused = again->loadedFromFile();
  again->onFinalize(ctx2.get());

  // The whole join from a cold index: createIndex, then every main record looked up and merged,
  // record by record as the runner's join command does it.
  std::filesystem::remove(lookupFile + ".idx");
  t = Clock::now();
  auto lookup = newReader();
  auto lookupCtx = contextFor(lookupFile);
  lookup->createIndex(lookupCtx.get(), idKey(), true, quorl::StringValue::classTag(), true, false);
  auto mainReader = newReader();
  auto mainCtx = contextFor(mainFile);
  long joined = 0;
  // One main record and one joined record serve every main record: each is reset before it is
  // filled again, so the properties of the last fill are refilled in place.
  auto record = quorl::CDataRecord::newInstance();
  auto out = quorl::CDataRecord::newInstance();
  quorl::ComponentState state = mainReader->onInitialize(mainCtx.get());
  while (state == quorl::kStateMore) {
    record->reset();
    record->setNewRecord(true);
    state = mainReader->onProcess(mainCtx.get(), record.get());
    const int outcome = record->getOutcome();
    if (state != quorl::kStateMore ? outcome != 1 : !(outcome == 1 || outcome == -1)) continue;
    lookup->resetKey();
    quorl::Ptr<quorl::iDataRecord> match;
    if (lookup->getNextDataByKey(record->getProperties(), match) != quorl::iIndexData::kMatched || !match)
      continue;
    mergeInto(*out->getProperties(), *record);
    mergeInto(*out->getProperties(), *match);
    out->setOutcome(1);
    ++joined;
    // Written out here by the runner; let go at once, so that nothing holds the values refilled next.
    out->reset();
    out->setNewRecord(true);
  }
  mainReader->onFinalize(mainCtx.get());
  lookup->onFinalize(lookupCtx.get());
  const double join = since(t);

  std::printf("lines %ld\n", lines);
  std::printf("build_seconds %.3f\n", build);
  std::printf("lookups_per_second %.0f\n", lines / lookups);
  std::printf("lookups_found %ld\n", found);
  std::printf("reuse_seconds %.4f\n", reuse);
  std::printf("reuse_loaded %d\n", reused ? 1 : 0);
  std::printf("reuse_speedup %.1f\n", build / reuse);
  std::printf("join_seconds %.3f\n", join);
  std::printf("join_rows %ld\n", joined);
  return 0;
}
