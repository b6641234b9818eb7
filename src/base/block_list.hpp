// A list that grows in blocks which stay where they are once allocated: the finds of a scan
// and the entry lists of its result. Filling it never copies what is already in, a block can
// be let go as soon as it has been read, and lists are joined by handing their blocks over.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

namespace flogscan {

// The first block holds 256 values, each further one twice as many, up to 16,384, so a small
// list stays small and a large one wastes at most part of one block.
template <typename T>
class BlockList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    const_iterator() = default;
    const_iterator(const std::vector<std::vector<T>>* blocks, std::size_t block)
        : blocks_(blocks), block_(block) {
      skip_empty();
    }
    reference operator*() const { return (*blocks_)[block_][at_]; }
    pointer operator->() const { return &**this; }
    const_iterator& operator++() {
      if (++at_ == (*blocks_)[block_].size()) {
        ++block_;
        at_ = 0;
        skip_empty();
      }
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& other) const {
      return block_ == other.block_ && at_ == other.at_;
    }

   private:
    void skip_empty() {
      while (blocks_ != nullptr && block_ < blocks_->size() && (*blocks_)[block_].empty()) {
        ++block_;
      }
    }
    const std::vector<std::vector<T>>* blocks_ = nullptr;
    std::size_t block_ = 0;
    std::size_t at_ = 0;
  };

  // Adds `value` at the end and returns where it lies, which stays its place.
  T& push_back(const T& value) {
    if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
      const std::size_t shift = std::min<std::size_t>(blocks_.size(), 6);
      blocks_.emplace_back().reserve(std::size_t{256} << shift);
    }
    ++size_;
    return blocks_.back().emplace_back(value);
  }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  T& back() { return blocks_.back().back(); }
  void pop_back() {
    blocks_.back().pop_back();
    if (blocks_.back().empty()) blocks_.pop_back();
    --size_;
  }
  // Hands each of the `count` values from index `first` on to `visit(T&)`, in order.
  template <typename Visit>
  void visit_range(std::size_t first, std::size_t count, Visit&& visit) {
    for (std::vector<T>& block : blocks_) {
      if (count == 0) return;
      if (first >= block.size()) {
        first -= block.size();
        continue;
      }
      for (std::size_t at = first; at < block.size() && count > 0; ++at, --count) visit(block[at]);
      first = 0;
    }
  }
  [[nodiscard]] const_iterator begin() const { return const_iterator(&blocks_, 0); }
  [[nodiscard]] const_iterator end() const { return const_iterator(&blocks_, blocks_.size()); }
  // Moves the values of `other` to the end of this list by taking over its blocks.
  void append(BlockList&& other) {
    for (std::vector<T>& block : other.blocks_) {
      if (!block.empty()) blocks_.push_back(std::move(block));
    }
    size_ += other.size_;
    other.clear();
  }
  // The blocks in order, for reading them one after another.
  std::vector<std::vector<T>>& blocks() { return blocks_; }
  [[nodiscard]] const std::vector<std::vector<T>>& blocks() const { return blocks_; }
  // Gives the memory of every block back at once, and the list's of them, not only the values.
  void clear() {
    std::vector<std::vector<T>>().swap(blocks_);
    size_ = 0;
  }

 private:
  std::vector<std::vector<T>> blocks_;
  std::size_t size_ = 0;
};

}  // namespace flogscan
