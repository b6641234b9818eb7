// Throughput of the scan core: counting the scan text, finding every marker and capturing
// its entry, on bytes already in memory. No file, no console.
//
// The synthetic input imitates an executable: machine code, zero padding, ASCII and UTF-16
// strings and packed data in 4 KiB stretches (41% zeros, 10% bytes of 0x80 and above, one '['
// in 430 bytes: a little harder than Wine's DLLs, which have 38%, 12% and one in 1000), with one
// NUL-terminated FLog or DFLog text per 26 KiB on average (20,000 texts in 512 MiB).
//
// The kernel runs with one worker at every vector width the processor has. FLOGSCAN_BENCH_INPUT
// may name a real file: its bytes are then scanned by 1, 2, 4 and 8 workers, and the whole
// scanner (extract_markers: mapping the file, the scan and the copy of the entries, the
// progress lines, written to /dev/null) runs on it with as many, so that the scaling shows.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "run/extractor.hpp"
#include "scan/scan.hpp"

namespace {

constexpr std::size_t stretch = 4096;
constexpr std::size_t bytes_per_text = 26843;  // 512 MiB / 20,000

// Bytes that look like an executable's, with texts at random offsets; the same for a size.
std::vector<unsigned char> executable_like(std::size_t size) {
  std::mt19937_64 random(4);
  std::vector<unsigned char> bytes(size);
  static constexpr std::string_view letters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _.:%/-,()";
  const char* const words[] = {"Network", "Render", "Http", "Asset", "Physics", "Cache"};
  for (std::size_t at = 0; at < size; at += stretch) {
    const std::size_t end = std::min(size, at + stretch);
    const unsigned kind = static_cast<unsigned>(random() % 20);
    for (std::size_t i = at; i < end; ++i) {
      const std::uint64_t r = random();
      const auto byte = static_cast<unsigned char>(r >> 8);
      if (kind < 8) {  // code: every value, zeros and bytes below 0x80 the most common
        bytes[i] = (r & 3) == 0 ? 0 : ((r >> 16) & 1) ? byte & 0x7f : byte;
      } else if (kind < 13) {  // padding
        bytes[i] = 0;
      } else if (kind < 17) {  // ASCII strings, NUL-separated, with the odd bracket
        bytes[i] = r % 23 == 0    ? 0
                   : r % 499 == 0 ? '['
                                  : static_cast<unsigned char>(letters[(r >> 8) % letters.size()]);
      } else if (kind < 19) {  // UTF-16 strings
        bytes[i] = (i & 1) ? 0 : static_cast<unsigned char>(letters[(r >> 8) % 52]);
      } else {  // packed data
        bytes[i] = byte;
      }
    }
  }
  for (std::size_t slot = 0; slot + bytes_per_text <= size; slot += bytes_per_text) {
    std::string text = random() % 5 < 3 ? "[FLog::" : "[DFLog::";
    text += words[random() % 6];
    text += words[random() % 6];
    text += "] value is %d";
    text += '\0';
    const std::size_t at = slot + random() % (bytes_per_text - text.size());
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return bytes;
}

// One whole scan per iteration, shared out as `plan` says: length, every find, every entry
// with its text copied out.
void scan_all(benchmark::State& state, const std::vector<unsigned char>& bytes,
              const flogscan::ScanPlan& plan) {
  std::size_t entries = 0;
  for (auto _ : state) {
    flogscan::ScanFinds found = flogscan::scan_bytes(bytes, plan);
    const flogscan::ExtractionResult result = flogscan::collect_entries(found);
    entries = 0;
    flogscan::take_finds(found, [&](const flogscan::MarkerFind& find) {
      benchmark::DoNotOptimize(find);
      ++entries;
    });
    benchmark::DoNotOptimize(result.flogs().size());
    benchmark::DoNotOptimize(found.length);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
  state.counters["entries"] = static_cast<double>(entries);
}

// The plan of one worker over one chunk with the vector unit the argument names.
flogscan::ScanPlan one_worker(std::int64_t width) {
  return {1, 0, static_cast<flogscan::VectorWidth>(width)};
}

// The plan of a run over `size` bytes, with as many workers as the argument says.
flogscan::ScanPlan workers(std::size_t size, std::int64_t count) {
  flogscan::ScanPlan plan = flogscan::plan_scan(size);
  plan.workers = static_cast<std::size_t>(count);
  // The run's chunks, or smaller where the run gives fewer chunks than workers.
  plan.chunk_bytes = std::min(plan.chunk_bytes, ((size / plan.workers / 4 + 63) / 64) * 64);
  return plan;
}

// The kernel on synthetic bytes (as many as the first argument says), one worker, with the
// vector unit of the second argument (0 scalar, 1 SSE2, 2 AVX2).
void BM_kernel(benchmark::State& state) {
  const std::vector<unsigned char> bytes =
      executable_like(static_cast<std::size_t>(state.range(0)));
  scan_all(state, bytes, one_worker(state.range(1)));
}

// Registers the kernel at every width this processor has: 8 MiB stays in the cache; 256 MiB
// comes from memory, as a large file does.
void register_kernels() {
  for (flogscan::VectorWidth width : flogscan::vector_widths()) {
    for (std::int64_t size : {8 << 20, 256 << 20}) {
      benchmark::RegisterBenchmark("BM_kernel", BM_kernel)
          ->Args({size, static_cast<std::int64_t>(width)})
          ->ArgNames({"bytes", "width"})
          ->Unit(benchmark::kMillisecond);
    }
  }
}

// The scan of a real file's bytes, read into memory first, by as many workers as the
// argument says.
void BM_scan_file(benchmark::State& state, std::string path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
  if (bytes.empty()) {
    state.SkipWithError("the input file is empty or unreadable");
    return;
  }
  scan_all(state, bytes, workers(bytes.size(), state.range(0)));
}

// The whole scanner as a run uses it, on a file in the page cache, by as many workers as the
// argument says, standard output sent to /dev/null so that the console costs only the calls
// that write the lines.
void BM_extract_file(benchmark::State& state, std::string path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const auto size = static_cast<std::int64_t>(in.tellg());
  const int saved_output = dup(STDOUT_FILENO);
  const int null_output = open("/dev/null", O_WRONLY);
  if (size <= 0 || saved_output < 0 || null_output < 0) {
    state.SkipWithError("the input file or /dev/null cannot be opened");
    return;
  }
  const flogscan::ScanPlan plan = workers(static_cast<std::size_t>(size), state.range(0));
  std::size_t entries = 0;
  dup2(null_output, STDOUT_FILENO);
  for (auto _ : state) {
    const flogscan::Outcome<flogscan::Extraction> extraction =
        flogscan::extract_markers({{path}, path}, plan);
    if (!extraction) {
      state.SkipWithError("the extraction failed");
      break;
    }
    entries = extraction->entries.flogs().size() + extraction->entries.dflogs().size();
  }
  dup2(saved_output, STDOUT_FILENO);
  close(null_output);
  close(saved_output);
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["entries"] = static_cast<double>(entries);
}

}  // namespace

// Registers the kernels, and the file benchmarks when FLOGSCAN_BENCH_INPUT names a file, then
// runs them all.
int main(int argc, char** argv) {
  register_kernels();
  if (const char* input = std::getenv("FLOGSCAN_BENCH_INPUT"); input != nullptr && *input) {
    for (auto* registered :
         {benchmark::RegisterBenchmark("BM_scan_file", BM_scan_file, std::string(input)),
          benchmark::RegisterBenchmark("BM_extract_file", BM_extract_file, std::string(input))}) {
      registered->ArgName("workers")->Arg(1)->Arg(2)->Arg(4)->Arg(8);
      registered->UseRealTime()->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
