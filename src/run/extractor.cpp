#include "run/extractor.hpp"

#include <string>

#include "console/console.hpp"
#include "report/progress.hpp"
#include "target_file/target_file.hpp"
#include "text/paths.hpp"

namespace flogscan {

ExtractionResult extract_markers(platform::Path target_path, std::optional<ScanPlan> plan) {
  TargetFile target =
      open_target(target_path, quoted_path_form(target_path, platform::path_conventions));
  // The path is the extractor's to let go, and nothing after the open needs it.
  target_path = {};
  print_out("Parsing bytes...\n");
  const std::span<const unsigned char> bytes = target.content.bytes();
  ScanFinds found = scan_bytes(bytes, plan.value_or(plan_scan(bytes.size())));
  print_out("Processing bytes to find FastLogs...\n");
  // Every byte the report needs is copied out by now: once the file is seen unchanged, the run
  // owns what it read, and whatever becomes of the file after changes nothing of the run. The
  // file goes before the entries are listed, so that it and the lists never take memory at once.
  confirm_unchanged(target);
  release_target(target);
  ExtractionResult result = collect_entries(found);
  ProgressSink lines{found.length};
  take_finds(found, [&](const MarkerFind& find) { put_find(lines, find); });
  print_out("Bytes processed: " + std::to_string(found.length) + "\n");
  return result;
}

}  // namespace flogscan
