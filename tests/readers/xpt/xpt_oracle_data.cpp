/*
 * Turns expected texts into values that decoded cells can be compared with, and lists which shared
 * files are expected to hold what. The paths in both tables are relative to the one data folder,
 * where readCsv looks them up too. Date texts go through isoSeconds, which adds the time of day to
 * the days counted by daysFrom1960. The tables are built on first use and live until the program
 * ends, so references to them stay valid.
 */
#include "xpt_oracle_data.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace xpt::testing {

std::filesystem::path oracleDataDir() {
  return std::filesystem::path(DRAVELIN_SOURCE_DIR) / ".." / "shared" / "testdata" / "xpt";
}

// A file that cannot be opened gives an empty header and no rows, without an error, so callers
// compare the row count first.
Csv readCsv(const std::string& relative) {
  std::ifstream in(oracleDataDir() / relative);
  Csv csv;
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, ',')) fields.push_back(field);
    // getline yields no field after a closing comma: "a,b," would give two fields without this
    // line instead of three.
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    if (first) {
      csv.header = fields;
      first = false;
    } else {
      csv.rows.push_back(fields);
    }
  }
  return csv;
}

long long daysFrom1960(int year, int month, int day) {
  const auto daysFromCivil = [](long long y, long long m, long long d) {
    // Counts January and February as the end of the previous year, which puts the leap day last.
    // The constant offset below cancels out in the subtraction: 1970-01-01 gives 3653 days.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
  };
  return daysFromCivil(year, month, day) - daysFromCivil(1960, 1, 1);
}

double isoSeconds(const std::string& text) {
  int year = 1960, month = 1, day = 1, hour = 0, minute = 0;
  double second = 0;
  // Searching from index 1 keeps a leading minus sign from being taken for a date. "0:01:30" has
  // no dash and gives 90.
  if (text.find('-', 1) != std::string::npos) {
    std::sscanf(text.c_str(), "%d-%d-%d", &year, &month, &day);
    const std::size_t t = text.find('T');
    if (t != std::string::npos) std::sscanf(text.c_str() + t + 1, "%d:%d:%lf", &hour, &minute, &second);
  } else {
    std::sscanf(text.c_str(), "%d:%d:%lf", &hour, &minute, &second);
  }
  return static_cast<double>(daysFrom1960(year, month, day)) * 86400 + hour * 3600 + minute * 60 + second;
}

double printedRounding(const std::string& text) {
  const std::size_t dot = text.find('.');
  const int decimals = dot == std::string::npos ? 0 : static_cast<int>(text.size() - dot - 1);
  // "0.12" has two decimals and gives 0.005. The tiny factor lets a value exactly on the edge pass
  // despite floating-point error.
  return 0.5 * std::pow(10.0, -decimals) * (1 + 1e-9);
}

const std::vector<CsvCase>& csvCases() {
  static const std::vector<CsvCase> cases = {
      {"pyreadstat/sample.xpt",
       0,
       "pyreadstat/sample.csv",
       {{"MYDATE", Expect::kDate}, {"DTIME", Expect::kDateTime}, {"MYTIME", Expect::kTime}}},
      {"pyreadstat/sas.xpt5", 0, "pyreadstat/sas.expected.csv", {}},
      {"sasxport/Alfalfa.xpt", 0, "sasxport/Alfalfa.expected.csv", {}},
      {"sasxport/cars.xpt", 0, "sasxport/cars.expected.csv", {}},
  };
  return cases;
}

const std::vector<FileCase>& fileCases() {
  static const std::vector<FileCase> cases = {
      {"pyreadstat/sample.xpt", {{"SAMPLE", 5}}},
      {"pyreadstat/sas.xpt5", {{"WRITE", 10}}},
      {"pyreadstat/sas.xpt8", {{"WRITE", 10}}},
      {"pyreadstat/dates_xpt_v8.xpt", {{"DATES", 19}}},
      {"sasxport/Alfalfa.xpt", {{"SPEC", 40}}},
      {"sasxport/cars.xpt", {{"CARS", 26}}},
      {"sasxport/test2.xpt", {{"TEST", 2}, {"FORMAT", 3}, {"Z", 100}}},
      {"sasxport/test.xpt", {{"W.TEST", 2}}},
      {"sasxport/puromycin.xpt", {{"PUROMYCI", 23}}},
      {"pandas-stubs/SSHSV1_A.xpt", {{"SSHSV1_A", 1426}}},
      {"readstat-jl/types.xpt", {{"types", 3}}},
      {"readstattables-jl/datetime13.xpt", {{"MYDATA", 1}}},
      {"selik-xport/example.xpt", {{"EMPTY", 0}}},
  };
  return cases;
}

}  // namespace xpt::testing
