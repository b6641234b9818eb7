#include "scan/scan.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/platform.hpp"
#include "scan/text_blocks.hpp"
#include "scan/workers.hpp"

namespace flogscan {

namespace {

// The kind of marker whose text starts at `offset`, bytes of 0x80 and above skipped, the
// families tested in the table's order.
std::optional<MarkerKind> marker_at(std::span<const unsigned char> bytes, std::size_t offset) {
  const unsigned char* start = bytes.data() + offset;
  const std::size_t left = bytes.size() - offset;
  for (const MarkerFamily& family : marker_families) {
    if (left >= family.marker.size() &&
        std::memcmp(start, family.marker.data(), family.marker.size()) == 0) {
      return family.kind;
    }
  }
  bool skipped_bytes = false;
  for (std::size_t i = 1; i < longest_marker && i < left; ++i) skipped_bytes |= start[i] >= 0x80;
  if (!skipped_bytes) return std::nullopt;
  char characters[longest_marker];
  std::size_t kept = 0;
  for (std::size_t at = offset; kept < longest_marker && at < bytes.size(); ++at) {
    if (bytes[at] < 0x80) characters[kept++] = static_cast<char>(bytes[at]);
  }
  const std::string_view text(characters, kept);
  for (const MarkerFamily& family : marker_families) {
    if (text.starts_with(family.marker)) return family.kind;
  }
  return std::nullopt;
}

// A run is the bytes from a marker to the NUL that ends its entry; every marker inside it
// shares that NUL, so each entry's text is the end of its run's, and one copy serves them all.
// A chunk's worker copies its runs, but for two whose text is copied once every worker has
// ended: its first run when no NUL lies before it in the chunk (it may be the end of a run
// that began in an earlier chunk), and its last when no NUL ends it in the chunk.
struct DeferredRun {
  bool present = false;
  std::size_t begin = 0;       // offset of its first marker
  std::size_t end = 0;         // offset of the NUL that ends it in the chunk, or the chunk's end
  std::uint64_t position = 0;  // of its first marker, counted from the chunk's first character
  std::size_t finds = 0;       // its finds: the chunk's first ones, or its last ones
  std::size_t first_slot = 0;  // where their entries' places begin among the chunk's slots
};

// A worker's state over one chunk, kept until every worker has ended: the chunk's offsets,
// its bytes of 0x80 and above, what it found (handed on as it is once the deferred runs are
// copied) and the texts its entries lie in.
struct ChunkWork {
  std::size_t from = 0;  // offset of the chunk's first byte
  std::size_t to = 0;    // offset one past its last
  std::uint64_t high = 0;
  ChunkFinds finds;  // with an entry for each find, empty for the deferred runs' until copied
  std::vector<Entry*> slots;  // the places of the deferred runs' entries, in order of the finds
  TextBlocks texts;
  DeferredRun leading;     // the first run, when no NUL lies before it
  DeferredRun trailing;    // the last run, when no NUL ends it and it is not the first
  bool continued = false;  // the leading run is the end of an earlier chunk's, copied there
};

// Scans [chunk.from, chunk.to) with the given kernel: counts its high bytes, collects every
// marker that starts there with the NUL after it, and copies its runs. A marker's characters
// may lie past the chunk's end: they are read from all of `bytes`.
template <std::size_t (*next_candidate)(const unsigned char*, std::size_t, std::size_t,
                                        std::uint64_t&)>
void scan_chunk_with(std::span<const unsigned char> bytes, ChunkWork& chunk) {
  const unsigned char* data = bytes.data();
  const std::size_t from = chunk.from;
  const std::size_t to = chunk.to;
  std::size_t at = from;
  std::uint64_t position = 0;  // of the byte at offset `at`, from the chunk's first character
  // The NUL that ends the current run, or `to`. A marker's own byte is no NUL, so a NUL known
  // at or before it is an earlier run's, and the marker starts a run of its own.
  std::size_t run_end = from;
  bool first_run = true;
  DeferredRun* deferred = nullptr;  // the current run, when its copy waits
  const char* run_text = nullptr;
  std::size_t run_length = 0;
  std::uint64_t run_position = 0;
  for (;;) {
    std::uint64_t high = 0;
    const std::size_t found = next_candidate(data, at, to, high);
    chunk.high += high;
    position += (found - at) - high;
    // A visited position has more than the shortest marker's characters after it, so at least
    // as many bytes; past the last offset with that many, only the count is left.
    if (found == to || bytes.size() - found <= shortest_marker) {
      chunk.high += count_high(data, found, to);
      return;
    }
    if (const std::optional<MarkerKind> kind = marker_at(bytes, found)) {
      if (run_end <= found) {
        const void* nul = std::memchr(data + found, 0, to - found);
        run_end =
            nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - data) : to;
        const bool leading = first_run && std::memchr(data + from, 0, found - from) == nullptr;
        first_run = false;
        deferred = leading ? &chunk.leading : run_end == to ? &chunk.trailing : nullptr;
        if (deferred != nullptr) {
          *deferred = DeferredRun{true, found, run_end, position, 0, chunk.slots.size()};
        } else {
          char* text = chunk.texts.room(run_end - found);
          run_length =
              static_cast<std::size_t>(copy_text(data + found, data + run_end, text) - text);
          chunk.texts.keep(run_length);
          run_text = text;
          run_position = position;
        }
      }
      chunk.finds.records.push_back(find_record(position, *kind));
      EntryList& entries = chunk.finds.entries[family_index(*kind)];
      if (deferred != nullptr) {
        ++deferred->finds;
        chunk.slots.push_back(&entries.push_back({}));
      } else {
        const auto before = static_cast<std::size_t>(position - run_position);
        entries.push_back(Entry(run_text + before, run_length - before));
      }
    }
    at = found + 1;
    position += 1;
  }
}

// Scans one chunk with the kernel of `width`: the one place where the width is chosen.
void scan_chunk(std::span<const unsigned char> bytes, VectorWidth width, ChunkWork& chunk) {
  switch (width) {
    case VectorWidth::avx2:
      return scan_chunk_with<next_candidate_avx2>(bytes, chunk);
    case VectorWidth::sse2:
      return scan_chunk_with<next_candidate_sse2>(bytes, chunk);
    case VectorWidth::scalar:
      return scan_chunk_with<next_candidate_scalar>(bytes, chunk);
  }
}

// A copied run: its text, and the position of its first character in the scan text.
struct RunText {
  const char* text = nullptr;
  std::size_t length = 0;
  std::uint64_t start = 0;
};

// Gives `count` finds of `chunk`, whose first character is at position `chunk_start`, their
// entries in `run`: those from its find `first` on, whose places are its slots from
// `first_slot` on.
void give_entries(ChunkWork& chunk, std::uint64_t chunk_start, std::size_t first,
                  std::size_t first_slot, std::size_t count, const RunText& run) {
  std::size_t slot = first_slot;
  chunk.finds.records.visit_range(first, count, [&](std::uint64_t record) {
    const auto before = static_cast<std::size_t>(chunk_start + record_position(record) - run.start);
    *chunk.slots[slot++] = Entry(run.text + before, run.length - before);
  });
}

// Copies the text of the bytes at offsets [begin, end), whose first character is at position
// `start`, into `owner`'s texts.
RunText copy_run(std::span<const unsigned char> bytes, std::size_t begin, std::size_t end,
                 std::uint64_t start, ChunkWork& owner) {
  char* text = owner.texts.room(end - begin);
  const auto length =
      static_cast<std::size_t>(copy_text(bytes.data() + begin, bytes.data() + end, text) - text);
  owner.texts.keep(length);
  return {text, length, start};
}

// Copies a run of chunk `index` that no NUL ends within it, from its first marker up to the
// first NUL after the chunk (or the end of the bytes), and gives their entries to its finds
// there, the chunk's `first` on, and to those of the chunks it reaches into.
void copy_open_run(std::span<const unsigned char> bytes, std::vector<ChunkWork>& chunks,
                   const std::vector<std::uint64_t>& starts, std::size_t index,
                   const DeferredRun& run, std::size_t first) {
  ChunkWork& owner = chunks[index];
  const void* nul = std::memchr(bytes.data() + owner.to, 0, bytes.size() - owner.to);
  const std::size_t end =
      nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - bytes.data())
          : bytes.size();
  const RunText text = copy_run(bytes, run.begin, end, starts[index] + run.position, owner);
  give_entries(owner, starts[index], first, run.first_slot, run.finds, text);
  for (std::size_t later = index + 1; later < chunks.size() && chunks[later].from < end; ++later) {
    ChunkWork& chunk = chunks[later];
    // A chunk the run passes through has one run at most, its leading one, which is the run's
    // end; a chunk the run ends in has its leading run end at the same NUL.
    if (chunk.leading.present) {
      give_entries(chunk, starts[later], 0, chunk.leading.first_slot, chunk.leading.finds, text);
    }
    chunk.continued = true;
  }
}

// Copies the deferred runs of every chunk, in order, and gives their finds their entries.
void copy_deferred_runs(std::span<const unsigned char> bytes, std::vector<ChunkWork>& chunks,
                        const std::vector<std::uint64_t>& starts) {
  for (std::size_t index = 0; index < chunks.size(); ++index) {
    ChunkWork& chunk = chunks[index];
    const DeferredRun& leading = chunk.leading;
    if (leading.present && !chunk.continued) {
      if (leading.end < chunk.to) {
        const RunText text =
            copy_run(bytes, leading.begin, leading.end, starts[index] + leading.position, chunk);
        give_entries(chunk, starts[index], 0, leading.first_slot, leading.finds, text);
      } else {
        copy_open_run(bytes, chunks, starts, index, leading, 0);
      }
    }
    const DeferredRun& trailing = chunk.trailing;
    if (trailing.present) {
      copy_open_run(bytes, chunks, starts, index, trailing,
                    chunk.finds.records.size() - trailing.finds);
    }
  }
}

// Drops the last finds, whose positions lie beyond the last visited one
// (p + shortest_marker < length).
void drop_unvisited(std::vector<ChunkWork>& chunks, const std::vector<std::uint64_t>& starts,
                    std::uint64_t length) {
  for (std::size_t index = chunks.size(); index-- > 0;) {
    ChunkWork& chunk = chunks[index];
    while (!chunk.finds.records.empty()) {
      const std::uint64_t record = chunk.finds.records.back();
      if (starts[index] + record_position(record) + shortest_marker < length) return;
      const std::size_t family = family_index(record_kind(record));
      chunk.finds.records.pop_back();
      chunk.finds.entries[family].pop_back();
    }
  }
}

}  // namespace

ScanPlan plan_scan(std::size_t size) {
  static const VectorWidth widest = vector_widths().back();
  return plan_scan(size, platform::usable_processors(), widest);
}

ScanFinds scan_bytes(std::span<const unsigned char> bytes, const ScanPlan& plan) {
  const std::size_t size = bytes.size();
  const std::size_t chunk_bytes =
      plan.chunk_bytes == 0 ? std::max<std::size_t>(size, 1) : plan.chunk_bytes;
  const std::size_t count = size == 0 ? 0 : (size - 1) / chunk_bytes + 1;
  std::vector<ChunkWork> chunks(count);
  for (std::size_t index = 0; index < count; ++index) {
    chunks[index].from = index * chunk_bytes;
    chunks[index].to = std::min(size, chunks[index].from + chunk_bytes);
  }
  const std::size_t workers =
      std::clamp<std::size_t>(plan.workers, 1, std::max<std::size_t>(count, 1));
  ChunkQueue queue;
  share_chunks(queue, count, workers);
  // Each worker fetches the pages of its chunks and scans them; the first failure of any of
  // them (memory, most likely) stops the others and is the scan's, once all have ended.
  run_workers(workers, [&](std::size_t worker) {
    try {
      while (const std::optional<std::size_t> index = next_chunk(queue, worker)) {
        ChunkWork& chunk = chunks[*index];
        platform::fetch_pages(bytes.subspan(chunk.from, chunk.to - chunk.from));
        scan_chunk(bytes, plan.width, chunk);
      }
    } catch (...) {
      stop_queue(queue);
      throw;
    }
  });

  // The chunks' lengths, added up in order, turn their positions into scan-text positions.
  std::vector<std::uint64_t> starts(count);
  std::uint64_t length = 0;
  for (std::size_t index = 0; index < count; ++index) {
    starts[index] = length;
    length += (chunks[index].to - chunks[index].from) - chunks[index].high;
  }
  copy_deferred_runs(bytes, chunks, starts);
  drop_unvisited(chunks, starts, length);

  ScanFinds found;
  found.length = length;
  found.chunks.reserve(count);
  for (std::size_t index = 0; index < count; ++index) {
    ChunkWork& chunk = chunks[index];
    chunk.texts.move_into(found.texts);
    chunk.finds.start = starts[index];
    found.chunks.push_back(std::move(chunk.finds));
  }
  return found;
}

bool entries_begin_with_their_markers(const ScanFinds& found) {
  for (const ChunkFinds& chunk : found.chunks) {
    for (const MarkerFamily& family : marker_families) {
      for (const std::vector<Entry>& block : chunk.entries[family_index(family.kind)].blocks()) {
        for (const Entry& entry : block) {
          if (!entry.starts_with(family.marker)) return false;
        }
      }
    }
  }
  return true;
}

bool same_finds(const ScanFinds& first, const ScanFinds& second) {
  if (first.length != second.length || first.chunks.size() != second.chunks.size()) return false;
  for (std::size_t index = 0; index < first.chunks.size(); ++index) {
    const ChunkFinds& one = first.chunks[index];
    const ChunkFinds& other = second.chunks[index];
    if (one.start != other.start || one.records.size() != other.records.size() ||
        !std::equal(one.records.begin(), one.records.end(), other.records.begin())) {
      return false;
    }
    for (std::size_t family = 0; family < family_count; ++family) {
      const EntryList& entries = one.entries[family];
      const EntryList& others = other.entries[family];
      if (entries.size() != others.size() ||
          !std::equal(entries.begin(), entries.end(), others.begin())) {
        return false;
      }
    }
  }
  return true;
}

ExtractionResult collect_entries(ScanFinds& found) {
  ExtractionResult result;
  for (ChunkFinds& chunk : found.chunks) {
    for (std::size_t family = 0; family < family_count; ++family) {
      result.lists[family].append(std::move(chunk.entries[family]));
    }
  }
  result.texts = std::move(found.texts);
  return result;
}

}  // namespace flogscan
