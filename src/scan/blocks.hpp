// Storage that grows in blocks which stay where they are once allocated: the finds of a chunk
// and the copied texts of its entries. Filling them never copies what is already in, and a
// block can be let go as soon as it has been read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace flogscan {

// A list of values in blocks: the first holds 256, each further one twice as many, up to
// 16,384, so a small list stays small and a large one wastes at most part of one block.
template <typename T>
class BlockList {
 public:
  void push_back(const T& value) {
    if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
      const std::size_t shift = std::min<std::size_t>(blocks_.size(), 6);
      blocks_.emplace_back().reserve(std::size_t{256} << shift);
    }
    blocks_.back().push_back(value);
    ++size_;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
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
  // The blocks in order, for reading them one after another.
  std::vector<std::vector<T>>& blocks() { return blocks_; }
  // Lets every block go.
  void clear() {
    std::vector<std::vector<T>>().swap(blocks_);
    size_ = 0;
  }

 private:
  std::vector<std::vector<T>> blocks_;
  std::size_t size_ = 0;
};

// Room for copied texts, each contiguous, in blocks that never move: 4 KiB first, each further
// one twice as large up to 1 MiB, and a text larger than that in a block of its own size.
class TextBlocks {
 public:
  // Room for at least `bytes` contiguous bytes, valid until the next call; `keep` then says
  // how many of them were used.
  char* room(std::size_t bytes) {
    if (bytes > largest_block) {
      dedicated_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
      last_room_in_block_ = false;
      return dedicated_.back().get();
    }
    if (blocks_.empty() || bytes > left_) {
      const std::size_t shift = std::min<std::size_t>(blocks_.size(), 8);
      const std::size_t size = std::max(bytes, first_block << shift);
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
      used_ = 0;
      left_ = size;
    }
    last_room_in_block_ = true;
    return blocks_.back().get() + used_;
  }
  void keep(std::size_t bytes) {
    if (last_room_in_block_) {
      used_ += bytes;
      left_ -= bytes;
    }
    last_room_in_block_ = false;
  }
  // Hands the blocks over to `into`.
  void move_into(std::vector<std::unique_ptr<char[]>>& into) {
    for (auto& block : blocks_) into.push_back(std::move(block));
    for (auto& block : dedicated_) into.push_back(std::move(block));
    blocks_.clear();
    dedicated_.clear();
  }

 private:
  static constexpr std::size_t first_block = std::size_t{4} << 10;
  static constexpr std::size_t largest_block = std::size_t{1} << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<std::unique_ptr<char[]>> dedicated_;
  std::size_t used_ = 0;
  std::size_t left_ = 0;
  bool last_room_in_block_ = false;
};

}  // namespace flogscan
