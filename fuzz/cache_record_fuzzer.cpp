// The record encoding of a data cache (kex::datacache): the input is the bytes of stored records
// in the current format or the old one (the first byte picks the version, the second how the rest
// splits into records). Every record is read; an old-format cache is then converted by writing a
// record to it, and the converted records are read again.

#include "fuzz_support.h"
#include "quorl/cache_record_codec.h"
#include "quorl/exception.h"

namespace {

void readEvery(quorl::vcCache& cache) {
  quorl::Ptr<quorl::iDataRecord> record;
  for (int i = 0; i < cache.getRecordCount(); ++i) {
    cache.GetRecord(i);
    try {
      for (int k = 0; k < 1000 && cache.getRemainingBytes() > 0; ++k)
        quorl::coding::readRecord(cache, record);
    } catch (const quorl::Exception&) {
      // A damaged record: a clean failure; the next one is read all the same.
    }
  }
}

}  // namespace

int fuzzOne(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input in(data, size);
  const int version = in.flag() ? quorl::vcCache::kCurrentSerializationVersion : 2;
  const std::size_t split = in.byte();
  auto cache = quorl::make<quorl::vcCache>();
  cache->setDisplayName(quorl::W("fuzz"));
  cache->setSerializationVersion(version);
  // Records of split bytes each (the last takes the rest), or one record of every byte.
  const std::uint8_t* p = in.data();
  std::size_t left = in.size();
  do {
    const std::size_t n = split && split < left ? split : left;
    cache->write(p, static_cast<unsigned>(n));
    cache->SaveRecord();
    p += n;
    left -= n;
  } while (left > 0);
  readEvery(*cache);
  if (version < quorl::vcCache::kCurrentSerializationVersion) {
    try {
      auto record = quorl::CDataRecord::newInstance(false);
      record->getProperties()->setString(quorl::W("name"), quorl::W("value"));
      quorl::coding::writeRecord(*cache, record.get());
      cache->SaveRecord();
    } catch (const quorl::Exception&) {
      return 0;  // a record that cannot be converted: a clean failure
    }
    readEvery(*cache);
  }
  return 0;
}
