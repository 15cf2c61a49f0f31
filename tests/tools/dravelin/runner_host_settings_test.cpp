// The host settings the runner grants its stages: the size and thread options, their environment
// variables, and their arrival in every stage's context.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "host_settings_options.h"
#include "pipeline.h"

namespace {

// Suffixes count in powers of 1024, in either letter case and with an optional B, so "512k" is 512
// * 1024 = 524288 bytes.
TEST(HostSettingsOptions, SizesTakeSuffixesAndRefuseTheRest) {
  const std::pair<const char*, std::size_t> good[] = {
      {"1", 1}, {"512k", 512u << 10}, {"64M", 64u << 20}, {"2G", std::size_t{2} << 30}, {"3MB", 3u << 20}};
  for (const auto& [text, bytes] : good) {
    SCOPED_TRACE(text);
    EXPECT_EQ(dravelin::parseByteSize(text, "--max-value-size"), bytes);
  }
  // The last two are overflows of different kinds. The digits of 99999999999999999999 alone exceed
  // 64 bits, while 17179869184 is 2^34 and fits, but times 2^30 for the G it gives 2^64, which
  // would wrap to 0 if the product were not checked.
  for (const char* bad : {"", "0", "M", "12Q", "1.5M", "-1", "99999999999999999999", "17179869184G"}) {
    SCOPED_TRACE(bad);
    try {
      dravelin::parseByteSize(bad, "--max-value-size");
      FAIL() << "accepted";
    } catch (const dravelin::UsageError& e) {
      // The message must name the option passed in, so that the user knows which value was
      // refused.
      EXPECT_THAT(e.what(), ::testing::HasSubstr("--max-value-size"));
    }
  }
  // Zero is a valid thread count, unlike a size of zero, and it is also the default.
  EXPECT_EQ(dravelin::parseThreadCount("0", "--threads"), 0u);
  EXPECT_EQ(dravelin::parseThreadCount("8", "--threads"), 8u);
  EXPECT_THROW(dravelin::parseThreadCount("-1", "--threads"), dravelin::UsageError);
  EXPECT_THROW(dravelin::parseThreadCount("", "--threads"), dravelin::UsageError);
}

// Environment variables belong to the whole process, so the test clears both before it starts and
// again at its end; a leftover value would change what other tests in the binary read.
TEST(HostSettingsOptions, OptionsOverTheEnvironmentOverTheDefaults) {
  ::unsetenv("DRAVELIN_MAX_VALUE_SIZE");
  ::unsetenv("DRAVELIN_THREADS");
  // An empty text stands for an option that was not given.
  quorl::HostSettings d = dravelin::hostSettingsFrom("", "");
  EXPECT_EQ(d.maxValueBytes, quorl::HostSettings::kDefaultMaxValueBytes);
  EXPECT_EQ(d.threads, 0u);
  ::setenv("DRAVELIN_MAX_VALUE_SIZE", "2K", 1);
  ::setenv("DRAVELIN_THREADS", "3", 1);
  quorl::HostSettings e = dravelin::hostSettingsFrom("", "");
  EXPECT_EQ(e.maxValueBytes, 2048u);
  EXPECT_EQ(e.threads, 3u);
  // Both variables are still set to 2K and 3 here, so these values show that the options win.
  quorl::HostSettings o = dravelin::hostSettingsFrom("1M", "1");
  EXPECT_EQ(o.maxValueBytes, 1u << 20);
  EXPECT_EQ(o.threads, 1u);
  // A malformed variable is an error also when its option is given; an empty one is not set.
  for (const char* variable : {"DRAVELIN_THREADS", "DRAVELIN_MAX_VALUE_SIZE"}) {
    // The leading space in " 2" is refused too: the whole text must be a number.
    for (const char* junk : {"all", "-1", "abc", " 2"}) {
      SCOPED_TRACE(std::string(variable) + "=" + junk);
      ::setenv(variable, junk, 1);
      try {
        // Both options are valid and the other variable holds a good or an empty value, so an
        // error can come only from the variable under test, which its message must name.
        dravelin::hostSettingsFrom("1M", "1");
        ADD_FAILURE() << "no usage error";
      } catch (const dravelin::UsageError& error) {
        EXPECT_NE(std::string(error.what()).find(variable), std::string::npos) << error.what();
      }
    }
    ::setenv(variable, "", 1);
  }
  // Both variables were left set but empty by the loop above, and the defaults come back.
  const quorl::HostSettings empty = dravelin::hostSettingsFrom("", "");
  EXPECT_EQ(empty.threads, 0u);
  EXPECT_EQ(empty.maxValueBytes, quorl::HostSettings::kDefaultMaxValueBytes);
  ::unsetenv("DRAVELIN_MAX_VALUE_SIZE");
  ::unsetenv("DRAVELIN_THREADS");
}

// Builds a two-stage pipeline without running it and looks into each stage's context, so a stage
// that missed the settings is named by the trace.
TEST(HostSettingsOptions, EveryStageGetsTheSettings) {
  auto library = quorl::ComponentLibrary::open(DRAVELIN_LIBRARY_PATH);
  quorl::HostSettings settings;
  settings.maxValueBytes = 4096;
  settings.threads = 2;
  auto stages = dravelin::buildPipeline(
      *library, {{"Korvath.TextReader.1", {{"Source", "x"}}, ""}, {"Korvath.DataCacheIO.1", {}, ""}}, nullptr,
      settings);
  ASSERT_EQ(stages.size(), 2u);
  for (auto& s : stages) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(s.context->getHostSettings().maxValueBytes, 4096u);
    EXPECT_EQ(s.context->getHostSettings().threads, 2u);
  }
}

}  // namespace
