// The target file during a run: opened, stamped and read (mapped where it can be) for the
// scan, checked once the scan has copied out what it needs, then let go, so that nothing after
// the scan depends on the file again.
#pragma once

#include <string>

#include "platform/platform.hpp"

namespace flogscan {

// The open target, the version of it that was read, and its content.
struct TargetFile {
  platform::File file;
  platform::FileStamp stamp;
  platform::FileBytes content;
};

// Opens the file at `path` and reads it whole; `shown` is its quoted path form, for the
// diagnostics. From here on a page of the mapped content found lost is the read stop. Stops
// the run when the file cannot be opened or read.
TargetFile open_target(const platform::Path& path, const std::string& shown);

// Stops the run with the read failure when the open file's size or last-write time is no
// longer what it was when it was opened: its bytes may then differ from those read.
void confirm_unchanged(const TargetFile& target);

// Releases the content (unmapping it) and closes the file.
void release_target(TargetFile& target);

}  // namespace flogscan
