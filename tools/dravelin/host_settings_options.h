#pragma once
// The host settings the runner grants every stage, from its options or their environment
// variables: --max-value-size SIZE (DRAVELIN_MAX_VALUE_SIZE) and --threads N (DRAVELIN_THREADS).

#include <string>

#include "quorl/host_settings.h"

namespace dravelin {

/// A size in bytes: digits with an optional suffix K, M or G (powers of 1024, either case, an
/// optional trailing B: "64M", "512k", "1GB"). Throws UsageError naming `what` for anything else
/// or for 0.
std::size_t parseByteSize(const std::string& text, const std::string& what);

/// A thread count: 0 (all processors the process may use) or more. Throws UsageError.
unsigned parseThreadCount(const std::string& text, const std::string& what);

/// How a host names the two options in its messages (the runner: its command-line options).
struct SettingNames {
  std::string maxValueSize = "--max-value-size";
  std::string threads = "--threads";
};

/// The settings from the options given (empty: not given), else the environment, else
/// `defaults`. A malformed option or variable (set and not empty) throws UsageError naming it,
/// the variable also when its option is given.
quorl::HostSettings hostSettingsFrom(const std::string& maxValueSize, const std::string& threads,
                                     const SettingNames& names = {},
                                     const quorl::HostSettings& defaults = {});

}  // namespace dravelin
