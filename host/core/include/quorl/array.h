#pragma once
// Growable array of the host; a std::vector with the host's names beside the standard ones.

#include <cstddef>
#include <vector>

namespace quorl {

template <class T>
class Array : public std::vector<T> {
 public:
  using std::vector<T>::vector;
  std::size_t getSize() const noexcept { return this->size(); }
  void setSize(std::size_t n) { this->resize(n); }
  void add(const T& v) { this->push_back(v); }
  void add(T&& v) { this->push_back(std::move(v)); }
  T& getAt(std::size_t i) { return this->at(i); }
  const T& getAt(std::size_t i) const { return this->at(i); }
};

}  // namespace quorl
