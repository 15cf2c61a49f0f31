/*
 * Makes the class tag once, on the first call for it.
 */
#include "quorl/checkpoint_cache.h"

namespace quorl {

const ClassTag& vcCheckpointCache::classTag() {
  static const ClassTagDecl tag("quorl.vcCheckpointCache");
  return tag;
}

}  // namespace quorl
