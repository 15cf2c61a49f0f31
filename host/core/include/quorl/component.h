#pragma once
// Component interfaces: the lifecycle, error handling, checkpoints and keyed lookup.

#include "quorl/data_record.h"

namespace quorl {

class iContext;

/// What a component answers to tell the host whether to call again.
enum ComponentState : int {
  kStateDone = 0,      // nothing (more) to produce
  kStateConsumes = 1,  // the component works on incoming records
  kStateMore = 2,      // call onProcess again with a record to fill
  kStateCheckpointSave = 3,
  kStateReaderStop = 260,  // answered by the reader base and passed on unchanged
};

class iComponent : public virtual CountedObject {
 public:
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;
  virtual ComponentState onInitialize(iContext* ctx) = 0;
  virtual ComponentState onProcess(iContext* ctx, iDataRecord* record) = 0;
  virtual void onFinalize(iContext* ctx) = 0;
};

class iComponentErrorHandler : public virtual CountedObject {
 public:
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;
  /// Called after a failed onProcess; answers the state to go on with.
  virtual ComponentState onProcessCatch(iContext* ctx, Exception& e, iDataRecord* record, bool flag) = 0;
};

enum CheckpointBehavior : int { kCheckpointNone = 0, kCheckpointSave = 1, kCheckpointRestore = 2 };

class iCheckpointBehavior : public virtual CountedObject {
 public:
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;
  virtual void setCheckpointBehavior(CheckpointBehavior behavior) = 0;
};

class iIndexData : public virtual CountedObject {
 public:
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;

  enum JoinResult : int { kNoMatch = 0, kNoKey = 1, kMatched = 2, kNoFurtherMatch = 3 };

  /// Builds the index over the component's source on the key names.
  virtual void createIndex(iContext* ctx, const Array<WString>& keyNames, bool caseSensitive,
                           const ClassTag& keyType, bool flag, bool listType) = 0;
  /// Every record whose key equals the key collection's.
  virtual int getDataByKey(iPropertyCollection* key, Array<Ptr<iDataRecord>>& out) = 0;
};

class iIndexDataIterator : public virtual CountedObject {
 public:
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;
  virtual int resetKey() = 0;
  virtual int getNextDataByKey(iPropertyCollection* key, Ptr<iDataRecord>& out) = 0;
  virtual long long getDataCountByKey(iPropertyCollection* key) = 0;
};

/// The host's component base.
class ComponentObject : public virtual DynamicObject, public iComponent {
 public:
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;
  /// The component this one hands its calls on to (a reader chosen for the source), or null: a
  /// host telling progress looks at the one doing the reading.
  virtual iComponent* workingComponent() { return nullptr; }
};

}  // namespace quorl
