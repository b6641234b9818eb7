// The vector kernel's one body, generic over the operations of a vector width: each width's
// file defines its operations (a record of static functions over its vector type) and
// FLOGSCAN_VECTOR_TARGET, the attribute its functions are compiled with, then includes this.
// The operations' record lies in that file's unnamed namespace, so that each width's copy of
// the body is its own, compiled for that width alone.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "scan/kernels.hpp"

#ifndef FLOGSCAN_VECTOR_TARGET
#error "a width's kernel file defines FLOGSCAN_VECTOR_TARGET before it includes kernels_vector.hpp"
#endif

namespace flogscan {

// The operations a width gives, over its type Vector of `bytes` byte lanes:
//   load(p)          the `bytes` bytes from p, unaligned
//   splat(c)         c in every lane
//   equal(a, b)      all ones in the lanes where a and b are equal, zeros elsewhere
//   either(a, b), both(a, b), add(a, b), subtract(a, b)   lane by lane: or, and, +, -
//   high(a)          all ones in the lanes of 0x80 and above, zeros elsewhere
//   top_bits(a)      the lanes' top bits, lane 0 the lowest bit
//   sum(a)           the lanes added up as unsigned bytes

// Lanes of `block` that are candidates, given the bytes one further on, in their top bits: a
// '[' whose next byte is a family's second character, or 0x80 or above (skipped, so the next
// character lies further on).
template <typename Ops>
FLOGSCAN_VECTOR_TARGET inline typename Ops::Vector candidate_lanes(typename Ops::Vector block,
                                                                   typename Ops::Vector next) {
  // The families' second characters, their free bits set; a high byte has its top bit already.
  const typename Ops::Vector letter =
      Ops::equal(Ops::either(next, Ops::splat(candidate_free_bits)), Ops::splat(candidate_second));
  return Ops::both(Ops::equal(block, Ops::splat('[')), Ops::either(letter, next));
}

// `next_candidate_scalar` 64 bytes a round, in as many vectors as that takes: most rounds hold
// no '[' and cost a compare a vector and the count of their high bytes.
template <typename Ops>
FLOGSCAN_VECTOR_TARGET std::size_t next_candidate_vector(const unsigned char* data,
                                                         std::size_t from, std::size_t to,
                                                         std::uint64_t& high) {
  using Vector = typename Ops::Vector;
  constexpr std::size_t vectors = 64 / Ops::bytes;
  static_assert(vectors * Ops::bytes == 64, "a round is 64 bytes");
  // A lane gains at most one a vector in a round, so this many rounds cannot overflow its byte.
  constexpr std::size_t rounds = 255 / vectors;
  std::size_t at = from;
  const Vector bracket = Ops::splat('[');
  // Each block is read again one byte further on, so 65 bytes must remain.
  while (to - at > 64) {
    Vector lanes = Ops::splat(0);
    bool candidate = false;
    // The rounds that start while more than 64 bytes remain, as many as the lanes can count.
    const std::size_t stop = at + 64 * std::min<std::size_t>(rounds, (to - at - 1) / 64);
    for (; at != stop; at += 64) {
      Vector blocks[vectors];
      for (std::size_t i = 0; i < vectors; ++i) blocks[i] = Ops::load(data + at + i * Ops::bytes);
      // Most rounds hold no '[' at all; only those that do pay for the full test.
      Vector brackets = Ops::equal(blocks[0], bracket);
      for (std::size_t i = 1; i < vectors; ++i) {
        brackets = Ops::either(brackets, Ops::equal(blocks[i], bracket));
      }
      if (Ops::top_bits(brackets) != 0) {
        Vector any = candidate_lanes<Ops>(blocks[0], Ops::load(data + at + 1));
        for (std::size_t i = 1; i < vectors; ++i) {
          any = Ops::either(
              any, candidate_lanes<Ops>(blocks[i], Ops::load(data + at + 1 + i * Ops::bytes)));
        }
        if (Ops::top_bits(any) != 0) {
          candidate = true;
          break;
        }
      }
      Vector highs = Ops::high(blocks[0]);
      for (std::size_t i = 1; i < vectors; ++i) highs = Ops::add(highs, Ops::high(blocks[i]));
      lanes = Ops::subtract(lanes, highs);
    }
    high += Ops::sum(lanes);
    if (candidate) {
      // The candidate lies in these 64 bytes: find it a vector at a time. The search stays
      // within them even if the bytes changed since (a mapped file written to meanwhile).
      for (const std::size_t end = at + 64; at < end; at += Ops::bytes) {
        const Vector block = Ops::load(data + at);
        const std::uint32_t starts =
            Ops::top_bits(candidate_lanes<Ops>(block, Ops::load(data + at + 1)));
        const std::uint32_t highs = Ops::top_bits(block);
        if (starts != 0) {
          const int first = std::countr_zero(starts);
          high += static_cast<unsigned>(std::popcount(highs & ((std::uint32_t{1} << first) - 1)));
          return at + static_cast<std::size_t>(first);
        }
        high += static_cast<unsigned>(std::popcount(highs));
      }
    }
  }
  return next_candidate_scalar(data, at, to, high);
}

}  // namespace flogscan
