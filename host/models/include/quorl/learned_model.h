#pragma once
// vcLearnedModel: a learned model kept in a component definition's model section: its type text,
// training item description, PCA flag and variances, statistics (for binned models), equations
// and named stored data sets. The section's form is described in docs/learned-models.md.

#include <map>
#include <optional>
#include <string>

#include "quorl/cache.h"
#include "quorl/component_info.h"
#include "quorl/simple_equation.h"
#include "quorl/variable_set_statistics.h"

namespace quorl {

class iContext;

class vcLearnedModel {
 public:
  /// Loads the model of a definition. Answers false (the model then empty) when the definition
  /// carries no model section; a section that does not read throws a quorl::Exception. When
  /// statistics is given it receives a copy of the model's statistics.
  bool SetLearnedModel(iContext* ctx, iComponentInfo* info, vcVariableSetStatistics* statistics);
  /// Loads a model section's text (the content of the model element).
  void SetFromModelText(const std::string& modelText);
  /// The model section's text.
  std::string GetModelText() const;
  void Clear();

  const WString& GetModelType() const noexcept { return type_; }
  void SetModelType(const WString& t) { type_ = t; }
  const WString& GetPointInfoText() const noexcept { return pointInfo_; }
  void SetPointInfoText(const WString& t) { pointInfo_ = t; }
  bool IsPCA() const noexcept { return pca_; }
  const Array<double>& GetPCAVariances() const noexcept { return pcaVariances_; }
  void SetPCA(bool pca, Array<double> variances) {
    pca_ = pca;
    pcaVariances_ = std::move(variances);
  }

  /// The statistics, or null for a model without them.
  const vcVariableSetStatistics* GetStatistics() const noexcept { return stats_ ? &*stats_ : nullptr; }
  void SetStatistics(std::optional<vcVariableSetStatistics> s) { stats_ = std::move(s); }

  int GetNumEquations() const noexcept { return static_cast<int>(equations_.size()); }
  /// Throws quorl::InvalidIndexException for an index outside the equations.
  const vcSimpleEquation& GetEquation(int index) const;
  void addEquation(vcSimpleEquation e) { equations_.add(std::move(e)); }

  /// Whether the named data set exists. A plain one fills the cache (cleared first) with its
  /// records and serialization version; an encrypted one sets encrypted to true and leaves the
  /// cache empty. encrypted is never set back to false, so one flag can serve several reads.
  bool GetData(const WString& name, vcCache& cache, bool& encrypted) const;
  /// Stores a copy of the cache's records under the name.
  void SetData(const WString& name, const vcCache& cache);
  /// Stores an encrypted data set: its bytes are kept as they are and never decoded.
  void SetEncryptedData(const WString& name, std::string opaqueText);
  bool HasData(const WString& name) const { return data_.count(name) != 0; }

 private:
  struct DataSet {
    bool encrypted = false;
    int version = vcCache::kCurrentSerializationVersion;
    Array<std::string> records;  // each record's bytes
    std::string opaque;          // an encrypted set's content
  };
  WString type_, pointInfo_;
  bool pca_ = false;
  Array<double> pcaVariances_;
  std::optional<vcVariableSetStatistics> stats_;
  Array<vcSimpleEquation> equations_;
  std::map<WString, DataSet> data_;
};

}  // namespace quorl
