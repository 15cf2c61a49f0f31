#pragma once
// The expectations for the shared transport files, established independently of this reader
// (CSV files written by other programs, figures both independent readers agree on), and the
// helpers to compare with them. Used by the decoding layer's and the component's oracle tests.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace xpt::testing {

/// The folder of the shared transport files.
std::filesystem::path oracleDataDir();

struct Csv {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

/// A comma-separated file of the data folder (no quoting), without a byte-order mark.
Csv readCsv(const std::string& relative);

/// Days from 1960-01-01 to a civil date (proleptic Gregorian calendar).
long long daysFrom1960(int year, int month, int day);

/// "YYYY-MM-DD", "YYYY-MM-DDTHH:MM:SS[.ffffff]" or "H:MM:SS[.ffffff]" as seconds since
/// 1960-01-01 (a bare time of day counts from midnight of that day).
double isoSeconds(const std::string& text);

/// Half a unit in the last printed digit of a decimal text.
double printedRounding(const std::string& text);

/// How a numeric column compares with its expected text.
enum class Expect { kExact, kRounded, kDate, kDateTime, kTime };

/// A member whose every value an expected CSV gives, its columns following the variables.
/// Character variables compare as texts; `how` names the numeric columns not compared exactly.
struct CsvCase {
  std::string file;
  int memberIndex = 0;
  std::string csv;
  std::map<std::string, Expect> how;
};
const std::vector<CsvCase>& csvCases();

/// Every shared transport file with its members' names and observation counts, in file order.
struct FileCase {
  std::string file;
  std::vector<std::pair<std::string, std::size_t>> members;
};
const std::vector<FileCase>& fileCases();

}  // namespace xpt::testing
