#include "run/extractor.hpp"

#include <string>

#include "console/console.hpp"
#include "report/progress.hpp"
#include "target_file/target_file.hpp"

namespace flogscan {

Outcome<Extraction> extract_markers(TargetPath target_path, std::optional<ScanPlan> plan) {
  Outcome<TargetFile> opened = open_target(target_path);
  // The path is the extractor's to let go, and nothing after the open needs it.
  target_path = {};
  if (!opened) return pass_on(std::move(opened).error());
  TargetFile& target = *opened;
  if (Outcome<> printed = print_out("Parsing bytes...\n"); !printed) {
    return pass_on(printed.error());
  }
  const std::span<const unsigned char> bytes = target.content.bytes();
  const ScanPlan chosen = plan.value_or(plan_scan(bytes.size()));
  ScanFinds found = scan_bytes(bytes, chosen);
  if (Outcome<> printed = print_out("Processing bytes to find FastLogs...\n"); !printed) {
    return pass_on(printed.error());
  }
  // What another program changed between a find and its copy, where writers could not be kept
  // out, shows in the copy.
  if (!entries_begin_with_their_markers(found)) return changed_while_read();
  // A writer through a shared mapping moves no time of the file and sends no signal, and what
  // it changes before a find leaves no trace in the copies: the bytes are scanned once more,
  // and any find that is not as it was, or is new, tells of it.
  if (bytes_may_change(target) && !same_finds(found, scan_bytes(bytes, chosen))) {
    return changed_while_read();
  }
  // Every byte the report needs is copied out by now: once the file is seen unchanged, the run
  // owns what it read, and whatever becomes of the file after changes nothing of the run. The
  // file goes before the entries are listed, so that it and the lists never take memory at once.
  if (Outcome<> unchanged = confirm_unchanged(target); !unchanged) {
    return pass_on(unchanged.error());
  }
  const platform::FileIdentity source = target.identity;
  release_target(target);
  Extraction result{collect_entries(found), source};
  // A file full of markers gives a million lines: each is made in the one buffer and goes out
  // in one write, as soon as it is complete.
  LineBuffer line{};
  Outcome<> written;
  take_finds(found, [&](const MarkerFind& find) {
    if (written) written = print_out(progress_text(find, found.length, line));
  });
  if (!written) return pass_on(std::move(written).error());
  if (Outcome<> printed = print_out("Bytes processed: " + std::to_string(found.length) + "\n");
      !printed) {
    return pass_on(printed.error());
  }
  return result;
}

}  // namespace flogscan
