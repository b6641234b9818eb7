// Room for the copied texts of a chunk's entries, in blocks that stay where they are once
// allocated, so that an entry's text can be pointed to as soon as it is copied.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace flogscan {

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
  // Hands every block over to `into`, where the texts copied into them stay; none is left here.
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
