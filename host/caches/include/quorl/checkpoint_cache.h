#pragma once
// vcCheckpointCache: the persistent store used for checkpoint behaviours. It is filed like any
// persistent cache, but its folders and files are always private to their owner.

#include "quorl/component.h"
#include "quorl/persistent_cache.h"

namespace quorl {

class vcCheckpointCache : public vcPersistentCache {
 public:
  explicit vcCheckpointCache(CheckpointBehavior behavior = kCheckpointNone) : behavior_(behavior) {}
  static const ClassTag& classTag();
  QUORL_IDENTITY(vcCheckpointCache, vcPersistentCache)

  void setCheckpointBehavior(CheckpointBehavior behavior) noexcept { behavior_ = behavior; }

 protected:
  bool ownerOnly() const noexcept override { return true; }

 private:
  CheckpointBehavior behavior_;
};

}  // namespace quorl
