// The libFuzzer entry point of every target: hands the input to the target's fuzzOne.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzzOne(data, size);
}
