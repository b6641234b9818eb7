/*
 * Stands in for the operating system in unit tests: calls either give a fixed answer or read and
 * record in one shared State. A test resets that state, makes its settings, runs the logic and
 * then looks at what was recorded. No real file is touched: opening one gives an error.
 */
#include "fake_platform.hpp"

namespace fake {

// Built on the first call and shared by every caller, so what one test leaves behind is seen by
// the next unless it resets.
State& state() {
  static State current;
  return current;
}

void reset() {
  state() = State{};
}

}  // namespace fake

namespace flogscan::platform {

const PathConventions path_conventions{false, false};

PathOrError working_directory() {
  return {Path{"/work"}, {}};
}
PathOrError final_path_of_folder(const Path& folder) {
  return {folder, {}};
}
std::vector<Path> command_line() {
  std::vector<Path> entries;
  for (const std::string& entry : fake::state().command_line) entries.push_back(Path{entry});
  return entries;
}
MetadataOrError query_entry(const Path&, bool) {
  return {std::nullopt, OsError{2, "not found", "missing"}};
}
ClockReading read_clock() {
  return {};
}

// Only standard error enters the list of events, one event for each call, so a test can tell one
// write of two lines from two writes.
std::optional<OsError> write_stream(Stream stream, std::string_view text) {
  if (stream == Stream::output) {
    fake::state().output += text;
  } else {
    fake::state().error += text;
    fake::state().events.push_back("stderr");
  }
  return std::nullopt;
}

// The exception unwinds to the test, so nothing after the call runs, as with a real exit.
void exit_process(int status) {
  throw fake::ProcessExit{status};
}

void hold_console_at_exit(std::string_view prompt) {
  fake::state().exit_prompt = std::string(prompt);
  fake::state().events.push_back("hold");
}

// The source is left with -1, so only one of the two objects keeps the handle.
File& File::operator=(File&& other) noexcept {
  native = other.native;
  other.native = -1;
  return *this;
}
File::~File() = default;
FileOrError open_for_reading(const Path&) {
  return {std::nullopt, OsError{2, "not found", "missing"}};
}
FileOrError open_for_rewriting(const Path&) {
  return {std::nullopt, OsError{13, "permission denied", "denied"}};
}
FileBytes::FileBytes(FileBytes&& other) noexcept : data(other.data), size(other.size) {}
FileBytes::~FileBytes() = default;
BytesOrError read_whole_file(File&, std::string) {
  return {std::nullopt, OsError{5, "other", "failed"}};
}
// Reports all the bytes as accepted, so a caller that loops over the rest is done after one call.
WriteResult write_some(File&, std::span<const char> data) {
  return {data.size(), std::nullopt};
}
std::optional<OsError> close_file(File&) {
  return std::nullopt;
}

DialogOutcome show_open_dialog(const FileDialogRequest& request) {
  fake::state().dialog_requests.push_back(request);
  fake::state().events.push_back("dialog");
  return fake::state().dialog_outcome;
}

std::optional<OsError> show_error_alert(std::string_view caption, std::string_view body) {
  fake::state().alerts.emplace_back(std::string(caption), std::string(body));
  fake::state().events.push_back("alert");
  return fake::state().alert_error;
}

}  // namespace flogscan::platform
