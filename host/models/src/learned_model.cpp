/*
 * Converts a learned model between its in-memory form and the XML text of a model section.
 * SetFromModelText parses the text into an element tree and hands its parts to the read helpers,
 * while GetModelText writes the same elements and attributes back, so a change on one side needs
 * its match on the other. Named data sets are kept as separate byte records, written as hex
 * digits, or as opaque text when encrypted. GetData and SetData translate between those records
 * and the single buffer with end offsets that a cache uses.
 */
#include "quorl/learned_model.h"

#include <cstdio>
#include <cstdlib>
#include <span>
#include <sstream>

#include "model_xml.h"
#include "quorl/component_definition.h"
#include "quorl/point_entry.h"
#include "quorl/util.h"

namespace quorl {

namespace {

using modelxml::Element;
using modelxml::escapedAttribute;
using modelxml::escapedText;

// Seventeen significant digits are enough for a double to read back as exactly the same value, and
// the longest such text fits well inside the buffer.
std::string num(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

[[noreturn]] void bad(const char* what, const std::string& text) {
  throw Exception(u"Model section: %s \"%s\" does not read", what, text.c_str());
}

double toDouble(const std::string& s, const char* what) {
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // The end pointer shows whether the whole text was used, so "1.5x" is refused. The empty text
  // needs its own test, because there the end pointer already stands on the terminator.
  if (s.empty() || *end) bad(what, s);
  return v;
}

// Base 10 is fixed, so "010" reads as 10, and "12.5" is refused because the parse stops at the
// point.
int toInt(const std::string& s, const char* what) {
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end) bad(what, s);
  return static_cast<int>(v);
}

// The attributes of a categorystats element in the order written, each a count or a number.
struct CategoryField {
  const char* attribute;
  // Each row of the table sets exactly one of these two member pointers; the reader and the writer
  // test count to choose between integer and floating conversion.
  int CategoryStatistics::*count;
  double CategoryStatistics::*number;
};
// readEquation and GetModelText both walk this table, so a row added here is read and written
// alike. Renaming an attribute makes text written under the former name read as 0 for that field.
constexpr CategoryField kCategoryFields[] = {
    {"noncatn", &CategoryStatistics::nonCategoryCount, nullptr},
    {"catn", &CategoryStatistics::categoryCount, nullptr},
    {"noncatmean", nullptr, &CategoryStatistics::nonCategoryMean},
    {"noncatstddev", nullptr, &CategoryStatistics::nonCategoryStdDev},
    {"catmean", nullptr, &CategoryStatistics::categoryMean},
    {"catstddev", nullptr, &CategoryStatistics::categoryStdDev},
    {"cutoff", nullptr, &CategoryStatistics::cutoff},
    {"auc", nullptr, &CategoryStatistics::auc},
    {"tp", &CategoryStatistics::truePositives, nullptr},
    {"fn", &CategoryStatistics::falseNegatives, nullptr},
    {"fp", &CategoryStatistics::falsePositives, nullptr},
    {"tn", &CategoryStatistics::trueNegatives, nullptr},
};

// Keeps an absent attribute distinct from a stored 0, which lets the writer leave it out again.
std::optional<double> optDouble(const Element& el, const char* key) {
  const std::string* a = el.attr(key);
  return a ? std::optional<double>(toDouble(*a, key)) : std::nullopt;
}

// Splits on whitespace and converts each piece; an empty text gives an empty array, and a piece
// that does not convert throws through the converter.
template <class T, class F>
Array<T> list(const std::string& s, F convert, const char* what) {
  Array<T> out;
  std::istringstream in(s);
  std::string item;
  while (in >> item) out.add(convert(item, what));
  return out;
}

template <class T>
std::string joined(const Array<T>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ' ';
    // std::to_string would cut a double to six decimals, so doubles go through num instead.
    if constexpr (std::is_same_v<T, double>)
      out += num(items[i]);
    else
      out += std::to_string(items[i]);
  }
  return out;
}

// Takes unsigned bytes so that the shift gives an index from 0 to 15 even for bytes of 128 and
// above: byte 0x4f becomes "4f".
std::string hex(const unsigned char* p, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

std::string unhex(const std::string& text) {
  std::string out;
  // Holds the first digit of a pair until its partner arrives, with -1 meaning that none is
  // waiting. For "4F" it becomes 4, then 4 << 4 | 15 gives the byte 79. Whitespace is skipped
  // without touching it, so line breaks may fall even inside a pair.
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
      continue;
    else
      bad("record byte text", text.substr(0, 40));
    if (high < 0) {
      high = v;
    } else {
      out += static_cast<char>(high << 4 | v);
      high = -1;
    }
  }
  // A digit still waiting at the end means half a byte is left over, so the text is refused rather
  // than shortened.
  if (high >= 0) bad("record byte text (odd number of digits)", text.substr(0, 40));
  return out;
}

// The type name picks the value class; a tag other than integer, double or boolean ends up as a
// string value.
Ptr<Value> valueFrom(const std::string& type, const std::string& text) {
  const ClassTag& tag = vcPointEntry::GetClassTag(fromUtf8(type));
  if (tag == IntegerValue::classTag()) return make<IntegerValue>(util::stringToInteger(fromUtf8(text), true));
  if (tag == DoubleValue::classTag()) return make<DoubleValue>(toDouble(text, "bin value"));
  if (tag == BooleanValue::classTag()) return make<BooleanValue>(StringValue(fromUtf8(text)).getBoolean());
  return make<StringValue>(fromUtf8(text));
}

std::string valueText(const Value& v) {
  // Doubles bypass their own string form so that bin limits keep full precision when read back.
  if (v.getType() == kDoubleType) return num(v.getDouble());
  return toUtf8(v.getString());
}

vcDistribution readDistribution(const Element& var) {
  vcDistribution d;
  if (const Element* s = var.first("samples")) {
    // The position in the list is the subset index, both here and in each bin's counts: "100 20"
    // gives subset 0 a total of 100 and subset 1 a total of 20.
    Array<int> samples = list<int>(s->text, toInt, "sample count");
    for (std::size_t i = 0; i < samples.size(); ++i) d.setNumSamples(static_cast<int>(i), samples[i]);
  }
  for (const Element* b : var.all("bin")) {
    const std::string type = b->attrOr("type", "String");
    unsigned index;
    // The presence of a value attribute decides the kind of bin; low and high are looked at only
    // without it.
    if (const std::string* v = b->attr("value"))
      index = d.addValueBin(valueFrom(type, *v));
    else
      index = d.addRangeBin(valueFrom(type, b->attrOr("low", "")), valueFrom(type, b->attrOr("high", "")));
    Array<int> counts = list<int>(b->attrOr("counts", ""), toInt, "bin count");
    for (std::size_t i = 0; i < counts.size(); ++i) d.setBinCount(index, static_cast<int>(i), counts[i]);
  }
  return d;
}

vcVariableSetStatistics readStatistics(const Element& el) {
  vcVariableSetStatistics s;
  for (const Element* c : el.all("category"))
    s.addCategory(fromUtf8(c->attrOr("name", "")), toInt(c->attrOr("reference", "-1"), "category reference"));
  for (const Element* v : el.all("variable")) {
    // Each variable is added together with its distribution, even one without bins, so that index
    // v means the same variable in both lists. GetModelText relies on this pairing.
    s.GetVariableSet().addVariable(fromUtf8(v->attrOr("name", "")),
                                   vcPointEntry::GetClassTag(fromUtf8(v->attrOr("type", "String"))));
    s.addDistribution(readDistribution(*v));
  }
  return s;
}

vcSimpleEquation readEquation(const Element& el) {
  vcSimpleEquation e;
  e.SetOutputName(fromUtf8(el.attrOr("output", "")));
  e.SetConstantIndex(toInt(el.attrOr("constant", "-1"), "constant index"));
  e.SetR(toDouble(el.attrOr("r", "-1"), "R"));
  e.SetLSE(toDouble(el.attrOr("lse", "-1"), "LSE"));
  // These three stay unset when their attribute is absent, unlike R and LSE, which fall back to
  // -1.
  e.SetTrainingRSQAdj(optDouble(el, "rsqadj"));
  e.SetTrainingRSQPRESS(optDouble(el, "rsqpress"));
  e.SetTrainingQSQ(optDouble(el, "qsq"));
  for (const Element* p : el.all("parameter"))
    e.addParameter(toDouble(p->attrOr("value", "0"), "parameter value"));
  for (const Element* t : el.all("term"))
    e.addTerm(vcBasisFunction(fromUtf8(t->attrOr("text", "")),
                              list<int>(t->attrOr("parameters", ""), toInt, "term parameter")));
  if (const Element* c = el.first("categorystats")) {
    CategoryStatistics s;
    for (const CategoryField& f : kCategoryFields) {
      // A missing attribute reads as 0, so partial statistics are accepted.
      const std::string text = c->attrOr(f.attribute, "0");
      if (f.count)
        s.*f.count = toInt(text, f.attribute);
      else
        s.*f.number = toDouble(text, f.attribute);
    }
    for (const Element* en : c->all("enrichment")) {
      s.enrichmentLevels.add(toDouble(en->attrOr("level", ""), "enrichment level"));
      if (const std::string* v = en->attr("value")) s.enrichments.add(toDouble(*v, "enrichment"));
    }
    e.SetCategoryStats(std::move(s));
  }
  return e;
}

}  // namespace

// Assigning a fresh object resets every member, including ones added later.
void vcLearnedModel::Clear() { *this = vcLearnedModel(); }

const vcSimpleEquation& vcLearnedModel::GetEquation(int index) const {
  // The sign is tested first because a negative index would turn into a huge one in the cast.
  if (index < 0 || static_cast<std::size_t>(index) >= equations_.size())
    throw InvalidIndexException(index, static_cast<long long>(equations_.size()));
  return equations_[static_cast<std::size_t>(index)];
}

// The model is cleared before anything is checked, so a false return leaves it empty. The caller's
// statistics are overwritten only when the text held a statistics element.
bool vcLearnedModel::SetLearnedModel(iContext*, iComponentInfo* info, vcVariableSetStatistics* statistics) {
  Clear();
  if (!info) return false;
  auto* def = static_cast<CComponentInfo*>(info->findAs(CComponentInfo::classTag()));
  if (!def || def->getModelXml().empty()) return false;
  SetFromModelText(def->getModelXml());
  if (statistics && stats_) *statistics = *stats_;
  return true;
}

// Replaces the whole content. A text that does not parse leaves the model empty; if a later
// section throws, the sections read before it stay in place.
void vcLearnedModel::SetFromModelText(const std::string& modelText) {
  Clear();
  // The model text is a row of sibling elements, and the parser wants a single root, hence the
  // wrapper.
  std::unique_ptr<Element> root = modelxml::parse("<model>" + modelText + "</model>");
  if (const Element* t = root->first("modeltype")) type_ = fromUtf8(t->text);
  if (const Element* p = root->first("pointinfo")) pointInfo_ = fromUtf8(p->text);
  if (const Element* p = root->first("pca")) {
    pca_ = true;
    pcaVariances_ = list<double>(p->attrOr("variances", ""), toDouble, "PCA variance");
  }
  if (const Element* s = root->first("statistics")) stats_ = readStatistics(*s);
  // Document order becomes the index that GetEquation takes.
  for (const Element* e : root->all("equation")) equations_.add(readEquation(*e));
  for (const Element* d : root->all("data")) {
    DataSet set;
    set.encrypted = d->attrOr("encrypted", "false") == "true";
    if (set.encrypted) {
      // Encrypted text is kept as it stands, without hex decoding, so that it can be written out
      // again unchanged.
      set.opaque = d->text;
    } else {
      set.version = toInt(d->attrOr("version", "3"), "data version");
      for (const Element* r : d->all("record")) set.records.add(unhex(r->text));
    }
    // A later data element with the same name replaces the earlier one.
    data_[fromUtf8(d->attrOr("name", ""))] = std::move(set);
  }
}

// Writes the fragment that SetFromModelText reads. Optional parts are left out when unset, and
// names and texts are escaped on the way.
std::string vcLearnedModel::GetModelText() const {
  std::string out = "\n";
  out += "    <modeltype>" + escapedText(toUtf8(type_)) + "</modeltype>\n";
  if (!pointInfo_.empty()) out += "    <pointinfo>" + escapedText(toUtf8(pointInfo_)) + "</pointinfo>\n";
  if (pca_) out += "    <pca variances=\"" + joined(pcaVariances_) + "\"/>\n";
  if (stats_) {
    out += "    <statistics>\n";
    Array<WString> names;
    Array<int> refs;
    stats_->GetCategoryNames(names);
    stats_->GetCategoryReferences(refs);
    // A category without a stored reference is written as -1, the same value the reader assumes
    // for a missing one.
    for (std::size_t i = 0; i < names.size(); ++i)
      out += "      <category name=\"" + escapedAttribute(toUtf8(names[i])) + "\" reference=\"" +
             std::to_string(i < refs.size() ? refs[i] : -1) + "\"/>\n";
    const vcVariableSet& vars = stats_->GetVariableSet();
    for (int v = 0; v < vars.GetNumVariables(); ++v) {
      WString name;
      const ClassTag* type = nullptr;
      vars.GetVariableInfo(v, name, type);
      out += "      <variable name=\"" + escapedAttribute(toUtf8(name)) + "\" type=\"" +
             toUtf8(vcPointEntry::typeNameOf(*type)) + "\">\n";
      if (v < stats_->GetNumDistributions()) {
        const vcDistribution& d = *stats_->GetDistribution(v);
        Array<int> samples;
        // Every subset is written, zeros included, because the reader takes the subset from the
        // position in the list.
        for (int s = 0; s < d.GetNumSubsets(); ++s) samples.add(d.GetNumSamples(s));
        out += "        <samples>" + joined(samples) + "</samples>\n";
        for (unsigned b = 0; b < d.GetNumBins(); ++b) {
          Ptr<Value> low, high;
          d.GetBinDefinition(b, low, high);
          Array<int> counts;
          for (int s = 0; s < d.GetNumSubsets(); ++s) counts.add(d.GetBinCount(b, s));
          // One type attribute serves both ends of a range, so low and high must be of the same
          // type to read back correctly.
          out += "        <bin type=\"" + toUtf8(vcPointEntry::typeNameOf(*low)) + "\" ";
          if (d.GetBinHasRange(b))
            out += "low=\"" + escapedAttribute(valueText(*low)) + "\" high=\"" +
                   escapedAttribute(valueText(*high)) + "\"";
          else
            out += "value=\"" + escapedAttribute(valueText(*low)) + "\"";
          out += " counts=\"" + joined(counts) + "\"/>\n";
        }
      }
      out += "      </variable>\n";
    }
    out += "    </statistics>\n";
  }
  for (const vcSimpleEquation& e : equations_) {
    out += "    <equation output=\"" + escapedAttribute(toUtf8(e.GetOutputName())) + "\" constant=\"" +
           std::to_string(e.GetConstantIndex()) + "\" r=\"" + num(e.GetR()) + "\" lse=\"" + num(e.GetLSE()) +
           "\"";
    if (e.HaveTrainingRSQAdj()) out += " rsqadj=\"" + num(e.GetTrainingRSQAdj()) + "\"";
    if (e.HaveTrainingRSQPRESS()) out += " rsqpress=\"" + num(e.GetTrainingRSQPRESS()) + "\"";
    if (e.HaveTrainingQSQ()) out += " qsq=\"" + num(e.GetTrainingQSQ()) + "\"";
    out += ">\n";
    for (int p = 0; p < e.GetNumParameters(); ++p)
      out += "      <parameter value=\"" + num(e.GetParameterInfo(p).GetValue()) + "\"/>\n";
    for (int t = 0; t < e.GetNumTerms(); ++t) {
      const vcBasisFunction& f = e.GetBasisFunction(t);
      out += "      <term text=\"" + escapedAttribute(toUtf8(f.text())) + "\" parameters=\"" +
             joined(f.parameters()) + "\"/>\n";
    }
    if (const CategoryStatistics* c = e.categoryStats()) {
      out += "      <categorystats";
      for (const CategoryField& f : kCategoryFields)
        out += std::string(" ") + f.attribute + "=\"" +
               (f.count ? std::to_string(c->*f.count) : num(c->*f.number)) + "\"";
      out += ">\n";
      for (std::size_t k = 0; k < c->enrichmentLevels.size(); ++k) {
        out += "        <enrichment level=\"" + num(c->enrichmentLevels[k]) + "\"";
        if (k < c->enrichments.size()) out += " value=\"" + num(c->enrichments[k]) + "\"";
        out += "/>\n";
      }
      out += "      </categorystats>\n";
    }
    out += "    </equation>\n";
  }
  for (const auto& [name, set] : data_) {
    out += "    <data name=\"" + escapedAttribute(toUtf8(name)) + "\"";
    if (set.encrypted) {
      out += " encrypted=\"true\">" + escapedText(set.opaque) + "</data>\n";
      // Encrypted sets carry neither version nor records, so the rest of the loop does not apply
      // to them.
      continue;
    }
    out += " version=\"" + std::to_string(set.version) + "\">\n";
    for (const std::string& r : set.records)
      out +=
          "      <record>" + hex(reinterpret_cast<const unsigned char*>(r.data()), r.size()) + "</record>\n";
    out += "    </data>\n";
  }
  // Indents the closing model tag that LearnedModelFile puts right after this text.
  out += "  ";
  return out;
}

// An unknown name returns false and leaves the cache untouched. For an encrypted set the result is
// true, but the cache is left empty and the flag tells the caller why.
bool vcLearnedModel::GetData(const WString& name, vcCache& cache, bool& encrypted) const {
  auto it = data_.find(name);
  if (it == data_.end()) return false;
  cache.Clear();
  const DataSet& set = it->second;
  if (set.encrypted) {
    encrypted = true;
    return true;
  }
  std::vector<unsigned char> bytes;
  // Each entry is the running total of bytes, not a record length: records of 3 and 5 bytes give 3
  // and 8.
  std::vector<std::uint64_t> ends;
  for (const std::string& r : set.records) {
    bytes.insert(bytes.end(), r.begin(), r.end());
    ends.push_back(bytes.size());
  }
  cache.adoptRecords(std::move(bytes), std::move(ends), set.version);
  return true;
}

void vcLearnedModel::SetData(const WString& name, const vcCache& cache) {
  DataSet set;
  set.version = cache.getSerializationVersion();
  const std::span<const unsigned char> bytes = cache.recordBytes();
  // Undoes the joining done in GetData: each record runs from the previous end to its own, so ends
  // 3 and 8 cut the buffer into bytes 0 to 2 and 3 to 7. Ends must therefore be ascending.
  std::uint64_t start = 0;
  for (std::uint64_t end : cache.recordEnds()) {
    set.records.add(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                bytes.begin() + static_cast<std::ptrdiff_t>(end)));
    start = end;
  }
  // Storing under an existing name replaces that set, whether it was encrypted or not.
  data_[name] = std::move(set);
}

void vcLearnedModel::SetEncryptedData(const WString& name, std::string opaqueText) {
  DataSet set;
  set.encrypted = true;
  set.opaque = std::move(opaqueText);
  data_[name] = std::move(set);
}

}  // namespace quorl
