/*
 * Brackets the use of the target's bytes between two stamps, one taken before they are read and
 * one in `confirm_unchanged`, which must run before `release_target` closes the file; failures to
 * open, stamp or read end the run through `stop`, so callers get no error to check.
 */
#include "target/target_file.hpp"

#include "console/locations.hpp"
#include "console/stop.hpp"

namespace flogscan {

TargetFile open_target(const platform::Path& path, const std::string& shown) {
  const std::string read_failure = "cannot read " + shown;
  // Set up before the file is mapped, since a lost page shows only when it is touched, perhaps
  // long after this function has returned.
  platform::guard_mapped_reads(
      stop_diagnostic(target_read_location,
                      read_failure +
                          ": the mapped content became unreadable (the file was truncated or "
                          "its device failed)",
                      std::nullopt),
      stop_status);
  platform::FileOrError opened = platform::open_for_reading(path);
  if (!opened.file) stop(target_open_location, "cannot open " + shown, opened.error);
  // The version of the file that is read: a later change shows against it.
  const platform::StampOrError stamp = platform::file_stamp(*opened.file);
  if (!stamp.stamp) stop(target_read_location, read_failure, stamp.error);
  // Read only after the stamp: a write during the read then makes the later stamp differ, where a
  // stamp taken afterwards would hide it.
  platform::BytesOrError read = platform::read_whole_file(*opened.file);
  if (!read.bytes) stop(target_read_location, read_failure, read.error);
  return TargetFile{std::move(*opened.file), *stamp.stamp, std::move(*read.bytes)};
}

void confirm_unchanged(const TargetFile& target) {
  // Taken from the file held open, not from its path.
  const platform::StampOrError now = platform::file_stamp(target.file);
  if (!now.stamp) {
    stop(target_read_location, "cannot tell whether the file changed while it was read", now.error);
  }
  if (*now.stamp != target.stamp) stop(target_read_location, "the file changed while it was read");
}

void release_target(TargetFile& target) {
  target.content.reset();
  (void)platform::close_file(target.file);
}

}  // namespace flogscan
