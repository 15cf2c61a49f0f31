#pragma once
// The data record: a property collection, an optional data object (node), an outcome and a code.

#include "quorl/node.h"

namespace quorl {

class iDataRecord : public virtual CountedObject {
 public:
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;

  virtual int getRecordCode() const = 0;
  virtual void setRecordCode(int code) = 0;
  /// 1 passes the record on, 0 withholds it, 2 the alternative outcome.
  virtual void setOutcome(int outcome) = 0;
  /// The outcome set, or -1 when no component marked the record (it is then passed on).
  virtual int getOutcome() const = 0;
  /// True for a record handed out to be filled; false for an incoming record to work on.
  virtual bool isNewRecord() const = 0;
  virtual iNode* getNode() const = 0;
  virtual bool hasNode() const = 0;
  virtual void setNode(iNode* node) = 0;
  virtual iPropertyCollection* getProperties() = 0;
};

class CDataRecord : public iDataRecord {
 public:
  explicit CDataRecord(bool isNew = true);
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;
  static Ptr<CDataRecord> newInstance(bool isNew = true) { return make<CDataRecord>(isNew); }

  int getRecordCode() const override { return code_; }
  void setRecordCode(int code) override { code_ = code; }
  void setOutcome(int outcome) override { outcome_ = outcome; }
  int getOutcome() const override { return outcome_; }
  bool isNewRecord() const override { return isNew_; }
  void setNewRecord(bool isNew) { isNew_ = isNew; }
  iNode* getNode() const override { return node_.get(); }
  bool hasNode() const override { return static_cast<bool>(node_); }
  void setNode(iNode* node) override { node_ = node; }
  iPropertyCollection* getProperties() override { return props_.get(); }
  /// Empties the record for reuse: no properties, no node, no outcome.
  void reset();

 private:
  Ptr<CPropertyCollection> props_;
  Ptr<iNode> node_;
  int code_ = 0;
  int outcome_ = -1;
  bool isNew_;
};

}  // namespace quorl
