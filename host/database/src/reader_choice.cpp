#include "quorl/reader_choice.h"

#include <sys/stat.h>

#include "quorl/file_source.h"
#include "quorl/source_list.h"
#include "quorl/util.h"

namespace quorl {

namespace {

WString baseName(const WString& path) {
  std::size_t slash = path.rfind('/'), backslash = path.rfind('\\');
  std::size_t sep = slash == WString::npos       ? backslash
                    : backslash == WString::npos ? slash
                                                 : std::max(slash, backslash);
  return sep != WString::npos && sep != 0 ? path.substr(sep + 1) : path;
}

// The last extension of a name, dot included; empty when it has none.
WString lastExtension(const WString& name) {
  std::size_t dot = name.rfind('.');
  return dot == WString::npos || dot == 0 ? WString() : name.substr(dot);
}

bool endsWithCompression(const WString& name) {
  WString ext = lastExtension(name);
  return ext.equalsAscii(".gz", true) || ext.equalsAscii(".gzip", true);
}

class Chooser {
 public:
  Chooser(iComponentDatabase& db, iPropertyCollection& map, ReaderChoice& out)
      : db_(db), map_(map), out_(out) {}

  bool forSource(const WString& source) {
    WString name = source;
    if (name.find(',') != WString::npos) {
      // A name of an existing file that holds commas stays one entry.
      Array<WString> list = splitSourceList(name);
      name = list.empty() ? WString() : list[0];
    }
    name = util::trimBlanks(name);
    if (name.empty()) {
      out_.notFoundReason = WString(u"the source is empty");
      return false;
    }
    if (name == WString(u"-")) {
      out_.notFoundReason = WString(u"standard input has no extension to tell its kind");
      return false;
    }

    // A folder is read file by file by the reader chosen for the files in it.
    struct stat st {};
    const bool exists = ::stat(toUtf8(name).c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
      Array<WString> files = expandSourceList(name, true);
      Array<WString> names;
      for (const WString& f : files) names.add(baseName(f));
      return forNames(names, format(u"the folder \"%ls\"", name.c_str()));
    }
    if (forName(name)) return true;

    // A zip archive of no known extension is read member by member by the reader for its members.
    if (exists && S_ISREG(st.st_mode)) {
      vcFile file;
      bool zip = false;
      Array<WString> names;
      try {
        file.Open(name);
        zip = file.isZipArchive();
        for (long long i = 0; zip && i < file.zipMemberCount(); ++i)
          names.add(baseName(fromUtf8(file.zipMemberNameAt(i))));
      } catch (Exception&) {
        zip = false;  // the reader chosen (or none) tells what is wrong with the file
      }
      file.Abandon();
      if (zip) return forNames(names, format(u"the zip archive \"%ls\"", name.c_str()));
    }
    const WString ext = lastExtension(baseName(name));
    out_.notFoundReason = ext.empty() ? WString(u"it has no extension to tell its kind")
                                      : format(u"no reader is known for the extension \"%ls\"", ext.c_str());
    return false;
  }

 private:
  bool forName(const WString& name) {
    WString base = baseName(name);
    if (byExtensionsOf(base)) return true;
    while (endsWithCompression(base)) {
      base = base.substr(0, base.rfind('.'));
      if (byExtensionsOf(base)) return true;
    }
    return false;
  }

  // The one reader for a set of file names (a folder's files, a zip archive's members); names no
  // reader is known for are passed over.
  bool forNames(const Array<WString>& names, const WString& place) {
    WString chosen;
    Ptr<iComponentInfo> info;
    WString firstFile;
    for (const WString& n : names) {
      if (!forName(n)) continue;
      if (chosen.empty()) {
        chosen = out_.componentName;
        info = out_.info;
        firstFile = n;
      } else if (out_.componentName != chosen) {
        throw Exception(
            u"Cannot choose one reader for %ls: \"%ls\" needs the %ls and \"%ls\" the %ls; name one with "
            u"DefaultComponent",
            place.c_str(), firstFile.c_str(), chosen.c_str(), n.c_str(), out_.componentName.c_str());
      }
    }
    out_.componentName = chosen;
    out_.info = info;
    if (info) return true;
    out_.notFoundReason = format(u"no reader is known for the files in %ls", place.c_str());
    return false;
  }

  bool byExtensionsOf(const WString& name) {
    std::size_t dot = name.find('.');
    if (dot == WString::npos) return false;
    WString candidate = name;
    for (;;) {
      candidate = candidate.substr(dot + 1);
      out_.componentName.clear();
      if (iProperty* entry = map_.findProperty(candidate))
        if (entry->getValue()) out_.componentName = entry->getValue()->getString();
      if (!out_.componentName.empty()) {
        out_.info = db_.findComponent(out_.componentName);
        if (out_.info) return true;
      }
      out_.componentName = candidate;
      out_.componentName += WString(u" Reader");
      out_.info = db_.findComponent(out_.componentName);
      if (out_.info) return true;
      dot = candidate.find('.');
      if (candidate.empty() || dot == WString::npos) return false;
    }
  }

  iComponentDatabase& db_;
  iPropertyCollection& map_;
  ReaderChoice& out_;
};

}  // namespace

ReaderChoice chooseReaderForSource(iComponentDatabase& db, const WString& source, iPropertyCollection& map) {
  ReaderChoice out;
  Chooser(db, map, out).forSource(source);
  return out;
}

}  // namespace quorl
