// The serialized training data of learned models (host models): the input, after a byte picking
// the cache's serialization version and a byte picking the reads, is one record of a training
// data set, read as integers, wide strings, byte arrays, integer arrays and training items.

#include "fuzz_support.h"
#include "quorl/exception.h"
#include "quorl/point.h"
#include "quorl/training_data_coding.h"

int fuzzOne(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input in(data, size);
  const int version = in.flag() ? quorl::vcCache::kCurrentSerializationVersion : 2;
  const std::uint8_t reads = in.byte();
  quorl::vcCache cache;
  cache.setSerializationVersion(version);
  cache.write(in.data(), static_cast<unsigned>(in.size()));
  cache.SaveRecord();
  cache.GetRecord(0);
  try {
    if (reads == 0xFF) {
      // A training item, as the learned model reader decodes the "Data" set.
      quorl::Array<unsigned char> bytes(in.data(), in.data() + in.size());
      quorl::vcPoint point;
      for (int pos = 0, items = 0; pos < static_cast<int>(bytes.size()) && items < 1000; ++items)
        point.SetFromSerialized(bytes, pos);
      return 0;
    }
    for (int step = 0; step < 64 && cache.getRemainingBytes() > 0; ++step) {
      switch ((reads >> ((step % 4) * 2)) & 3) {
        case 0:
          quorl::trainingdata::readInt(cache);
          break;
        case 1: {
          quorl::trainingdata::OptionalWString text;
          quorl::trainingdata::readWideString(cache, text);
          break;
        }
        case 2: {
          quorl::Array<unsigned char> bytes;
          quorl::trainingdata::readByteArray(cache, bytes);
          break;
        }
        case 3: {
          quorl::Array<int> items;
          quorl::trainingdata::readIntArray(cache, items);
          break;
        }
      }
    }
  } catch (const quorl::Exception&) {
    // A record that runs short or holds no valid encoding: a clean failure.
  }
  return 0;
}
