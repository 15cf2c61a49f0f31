// The node encoding of cache records (host caches): the input, after a first byte picking the
// entry point, is decoded as a value, a property collection, a node, a cache node (GetNode) or a
// record's content (GetRecordContent); what decodes is encoded again and must decode the same way.

#include <vector>

#include "byte_coding.h"
#include "fuzz_support.h"
#include "node_encoding.h"
#include "quorl/cache.h"
#include "quorl/exception.h"

namespace {

using quorl::caches::ByteShortage;
using quorl::caches::ByteSink;
using quorl::caches::ByteSource;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Encoding what was decoded and decoding that again gives the same bytes.
template <class Encode, class Decode>
void roundTrip(Encode encode, Decode decode) {
  std::vector<unsigned char> first;
  ByteSink sink(first);
  encode(sink);
  ByteSource again(first.data(), first.size());
  std::vector<unsigned char> second;
  ByteSink sink2(second);
  decode(again, sink2);
  check(again.remaining() == 0);
  check(first == second);
}

}  // namespace

int fuzzOne(const std::uint8_t* data, std::size_t size) {
  fuzzing::Input in(data, size);
  const std::size_t entry = in.pick(5);
  try {
    ByteSource source(in.data(), in.size());
    switch (entry) {
      case 0: {
        quorl::Ptr<quorl::Value> value = quorl::caches::decodeValue(source);
        roundTrip([&](ByteSink& out) { quorl::caches::encodeValue(out, value.get()); },
                  [](ByteSource& src, ByteSink& out) {
                    quorl::Ptr<quorl::Value> v = quorl::caches::decodeValue(src);
                    quorl::caches::encodeValue(out, v.get());
                  });
        break;
      }
      case 1: {
        auto props = quorl::CPropertyCollection::newInstance();
        quorl::caches::decodeProperties(source, *props);
        roundTrip([&](ByteSink& out) { quorl::caches::encodeProperties(out, props.get()); },
                  [](ByteSource& src, ByteSink& out) {
                    auto p = quorl::CPropertyCollection::newInstance();
                    quorl::caches::decodeProperties(src, *p);
                    quorl::caches::encodeProperties(out, p.get());
                  });
        break;
      }
      case 2: {
        quorl::Ptr<quorl::CBaseNode> node = quorl::caches::decodeNode(source);
        roundTrip([&](ByteSink& out) { quorl::caches::encodeNode(out, node.get()); },
                  [](ByteSource& src, ByteSink& out) {
                    quorl::Ptr<quorl::CBaseNode> n = quorl::caches::decodeNode(src);
                    quorl::caches::encodeNode(out, n.get());
                  });
        break;
      }
      default: {
        quorl::vcCache cache;
        cache.setDisplayName(quorl::W("fuzz"));
        cache.write(in.data(), static_cast<unsigned>(in.size()));
        cache.SaveRecord();
        cache.GetRecord(0);
        if (entry == 3) {
          cache.GetNode();
        } else {
          auto props = quorl::CPropertyCollection::newInstance();
          quorl::Ptr<quorl::iNode> node;
          cache.GetRecordContent(props.get(), node);
        }
        break;
      }
    }
  } catch (const ByteShortage&) {
    // Bytes that hold no valid encoding: a clean failure.
  } catch (const quorl::Exception&) {
  }
  return 0;
}
