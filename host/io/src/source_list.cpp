/*
 * Turns the text of a source setting into the list of inputs to read. Text is first cut at commas,
 * with the file system asked whether a comma belongs to a name. expandSourceList then replaces
 * directories and patterns by the files they hold and checks that plain names exist and are
 * readable, while sourceEntries stops after the cutting, so its entries may still be patterns or
 * missing files. Items stay in the order written, and nothing is kept between calls.
 */
#include "quorl/source_list.h"

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "quorl/directory_iterator.h"
#include "quorl/exception.h"
#include "quorl/file_source.h"
#include "quorl/util.h"

namespace quorl {

namespace {

WString errnoText(int err) { return fromUtf8(std::strerror(err)); }

// Sorts only the names from index from onwards, so that the files of one directory or pattern are
// ordered without moving the items added before them.
void sortByName(Array<WString>& names, std::size_t from) {
  std::sort(names.begin() + static_cast<std::ptrdiff_t>(from), names.end(),
            [](const WString& a, const WString& b) { return util::strcmpAdv(a, b, util::kStrcmpExact) < 0; });
}

// Everything stat can reach except a directory passes, pipes and devices included; symbolic links
// are followed.
bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Subdirectories are skipped, not entered, so a directory holding nothing else fails like an empty
// one.
void addDirectory(const WString& dir, bool sort, Array<WString>& out) {
  std::size_t first = out.size();
  vcDirectoryIterator it(dir);
  WString prefix = dir;
  if (!prefix.endsWith(WString(PATHSEP))) prefix += WString(PATHSEP);
  vcDirectoryIterator::Entry e;
  while (it.next(e)) {
    if (e.isDirectory) continue;
    out.add(prefix + e.name);
  }
  if (out.size() == first) throw Exception(u"The source directory '%ls' holds no files", dir.c_str());
  if (sort) sortByName(out, first);
}

// glob leaves its matches unsorted, as the order is settled here by sortByName when asked for.
// Matches are copied into out before globfree releases them, and that happens before either throw.
void addPattern(const WString& pattern, bool sort, Array<WString>& out) {
  std::size_t first = out.size();
  glob_t g{};
  int rc = ::glob(toUtf8(pattern).c_str(), GLOB_NOSORT, nullptr, &g);
  if (rc == 0) {
    for (std::size_t i = 0; i < g.gl_pathc; ++i)
      if (isRegularFile(g.gl_pathv[i])) out.add(fromUtf8(g.gl_pathv[i]));
  }
  ::globfree(&g);
  // GLOB_NOMATCH passes on to the next check, which also catches a pattern that matched only
  // directories.
  if (rc != 0 && rc != GLOB_NOMATCH)
    throw Exception(u"Cannot expand the source pattern '%ls'", pattern.c_str());
  if (out.size() == first) throw Exception(u"No source file matches '%ls'", pattern.c_str());
  if (sort) sortByName(out, first);
}

bool pathExists(const WString& path) {
  struct stat st {};
  return !path.empty() && ::stat(toUtf8(path).c_str(), &st) == 0;
}

// Brackets alone do not make a pattern: such an item is looked up as a plain name.
bool isPattern(const WString& item) {
  return item.find(static_cast<wchar>('*')) != WString::npos ||
         item.find(static_cast<wchar>('?')) != WString::npos;
}

// How many pieces after a missing one are tried joined to it: names hold few commas.
constexpr std::size_t kMaxJoinedPieces = 32;

}  // namespace

// A missing piece is joined to the following ones until an existing path appears. With pieces
// "x.csv", "a" and " b.csv", where only "x.csv" and "a, b.csv" exist, the result is those two
// names.
Array<WString> splitSourceList(const WString& sourceText) {
  Array<WString> pieces;
  util::singleStringToMultipleStrings(sourceText, W(","), pieces, false);
  Array<WString> out;
  if (pieces.size() > 1) {
    // The whole text wins over its pieces: if "a,b" exists it is the one entry, even when "a" and
    // "b" exist too.
    const WString whole = util::trimBlanks(sourceText);
    if (pathExists(whole)) {
      out.add(whole);
      return out;
    }
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    WString entry = util::trimBlanks(pieces[i]);
    if (entry.empty()) continue;
    if (entry != WString(u"-") && !isPattern(entry) && !pathExists(entry)) {
      // Trimmed only at its ends, a joined name keeps the blanks after its commas.
      WString joined = pieces[i];
      for (std::size_t j = i + 1; j < pieces.size() && j <= i + kMaxJoinedPieces; ++j) {
        joined += WString(u",");
        joined += pieces[j];
        WString candidate = util::trimBlanks(joined);
        if (pathExists(candidate)) {
          entry = std::move(candidate);
          // The joined pieces are used up, so the outer loop goes on after them.
          i = j;
          break;
        }
      }
    }
    // When no join exists the piece goes out unchanged, and expandSourceList reports it by that
    // name.
    out.add(std::move(entry));
  }
  return out;
}

Array<WString> sourceEntries(const iProperty* source) {
  Array<WString> out;
  if (!source) return out;
  for (const auto& v : source->getValues()) {
    if (!v) continue;
    WString text;
    // A value that gives no string is skipped, before the array test.
    if (!v->findString(text)) continue;
    if (auto* arr = dynamic_cast<const ArrayValue*>(v.get())) {
      for (std::size_t i = 0; i < arr->getSize(); ++i)
        for (WString& entry : splitSourceList(arr->getIthString(i))) out.add(std::move(entry));
      continue;
    }
    for (WString& entry : splitSourceList(text)) out.add(std::move(entry));
  }
  return out;
}

Array<WString> expandSourceList(const WString& sourceText, bool sort) {
  const Array<WString> items = splitSourceList(sourceText);
  Array<WString> out;
  for (const WString& item : items) {
    if (item.empty()) continue;
    if (item == WString(u"-")) {  // standard input
      out.add(item);
      continue;
    }
    if (isPattern(item)) {
      addPattern(item, sort, out);
      continue;
    }
    std::string narrow = toUtf8(item);
    struct stat st {};
    if (::stat(narrow.c_str(), &st) != 0) {
      // ENOTDIR means a parent in the path is not a directory, so the file cannot exist either.
      if (errno == ENOENT || errno == ENOTDIR)
        throw Exception(u"Source file '%ls' does not exist", item.c_str());
      throw Exception(u"Source file '%ls' cannot be read: %ls", item.c_str(), errnoText(errno).c_str());
    }
    if (S_ISDIR(st.st_mode)) {
      addDirectory(item, sort, out);
      continue;
    }
    // Checked here so that an unreadable file fails before reading starts; files found through a
    // directory or pattern skip this check.
    if (::access(narrow.c_str(), R_OK) != 0) {
      throw Exception(u"Source file '%ls' cannot be read: %ls", item.c_str(), errnoText(errno).c_str());
    }
    out.add(item);
  }
  return out;
}

}  // namespace quorl
