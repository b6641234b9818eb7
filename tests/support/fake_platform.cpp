/*
 * Answers the logic's platform calls by reading and updating one process-wide state. A test resets
 * that state, sets the answers it wants, runs the logic and reads back what was recorded, so the
 * reset has to come first. Operations that can be made to fail count their call by name and return
 * the chosen error, mostly before they change anything else. Files and watches are bare numbers,
 * and file time is a stored clock that moves on when the logic pauses.
 */
#include "fake_platform.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace fake {

// The state is made at the first call and is assigned to, not replaced, by `reset`, so a reference
// to it stays valid for the whole process.
State& state() {
  static State current;
  return current;
}

void reset(OnExit on_exit) {
  // This also drops the file content, so a view handed out by `read_whole_file` must not be used
  // after a reset.
  state() = State{};
  state().on_exit = on_exit;
}

std::vector<unsigned char> content(std::string_view text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

std::optional<flogscan::platform::OsError> injected(const std::string& operation) {
  State& current = state();
  // A name not seen before starts at 0, so its first call counts as 1. With `occurrence` 2 the
  // first call passes, the second gives the error and the third passes again. Calls are counted
  // even when no failure is set.
  const std::size_t count = ++current.calls[operation];
  if (!current.failing.operation.empty() && current.failing.operation == operation &&
      current.failing.occurrence == count) {
    return current.failing.error;
  }
  return std::nullopt;
}

}  // namespace fake

namespace flogscan::platform {

namespace {

OsError missing() {
  return OsError{2, ErrorKind::not_found, "missing"};
}

}  // namespace

const PathConventions path_conventions{false, false};

// Each operation that may fail gives the test's error where the test chose its call.
#define FAKE_FAILS_HERE(operation)                                       \
  if (std::optional<OsError> error = fake::injected(operation); error) { \
    return pass_on(std::move(*error));                                   \
  }

OrError<Path> working_directory() {
  FAKE_FAILS_HERE("working_directory");
  return Path{"/work"};
}
OrError<Path> final_path_of_folder(const Path& folder) {
  FAKE_FAILS_HERE("final_path_of_folder");
  return folder;
}
std::vector<Path> command_line() {
  std::vector<Path> entries;
  for (const std::string& entry : fake::state().command_line) entries.push_back(Path{entry});
  return entries;
}
OrError<EntryKind> entry_kind(const Path& path) {
  FAKE_FAILS_HERE("entry_kind");
  const auto& entries = fake::state().entries;
  // Paths are matched unit for unit, with no normalising: an entry "/work/a" is not found as
  // "/work/./a".
  if (const auto found = entries.find(path.units); found != entries.end()) return found->second;
  return pass_on(missing());
}
ClockReading read_clock() {
  fake::State& state = fake::state();
  if (state.clock_readings == state.clock.size()) return {};
  return state.clock[state.clock_readings++];
}

OrError<> write_stream(Stream stream, std::string_view text) {
  if (stream == Stream::output) {
    FAKE_FAILS_HERE("write_stream output");
    fake::State& state = fake::state();
    // The write that throws is counted but adds nothing to `output`. The count is at least 1 here,
    // so a setting of 0 never matches.
    if (++state.output_writes == state.output_write_out_of_memory) throw std::bad_alloc();
    state.output += text;
  } else {
    FAKE_FAILS_HERE("write_stream error");
    fake::state().error += text;
    fake::state().events.push_back("stderr");
  }
  return {};
}

void exit_process(int status) {
  if (fake::state().on_exit == fake::OnExit::abort) {
    // No input of a fuzz target may end the run, so an exit is a fault.
    const std::string& error = fake::state().error;
    std::fprintf(stderr, "%.*sthe run ended with status %d\n", static_cast<int>(error.size()),
                 error.data(), status);
    std::abort();
  }
  // The exception keeps control from returning to the caller, as a real exit would, but the
  // destructors of the frames it leaves do run.
  throw fake::ProcessExit{status};
}

void hold_console_at_exit(std::string_view prompt) {
  fake::state().exit_prompt = std::string(prompt);
  fake::state().events.push_back("hold");
}

std::size_t usable_processors() {
  return fake::state().processors;
}

// The fake's files are numbers that stand for nothing: 3 the target, 4 the report.
void release_file(std::intptr_t) {}
OrError<File> open_for_reading(const Path&) {
  FAKE_FAILS_HERE("open_for_reading");
  if (fake::state().file_content) return File(3);
  return pass_on(missing());
}
OrError<File> open_for_writing(const Path&) {
  FAKE_FAILS_HERE("open_for_writing");
  if (!fake::state().report_opens) {
    return pass_on(OsError{13, ErrorKind::permission_denied, "denied"});
  }
  return File(4);
}
OrError<> empty_file(File&) {
  FAKE_FAILS_HERE("empty_file");
  fake::state().written.clear();
  fake::state().report_emptied = true;
  return {};
}
// The target is the file 3 of volume 1, the report the file 4, unless the test makes it the
// target.
OrError<FileIdentity> file_identity(const File& file) {
  const bool target = file.get() == 3;
  FAKE_FAILS_HERE(target ? "file_identity target" : "file_identity report");
  // With `report_is_target` set, both files get the same three values, which is how the logic can
  // tell that they are one file.
  if (target || fake::state().report_is_target) return FileIdentity{1, 0, 3};
  return FileIdentity{1, 0, 4};
}
LockState try_lock_exclusive(const File&) {
  fake::State& state = fake::state();
  if (!state.lock_possible) return LockState::not_possible;
  // With `lock_held_for` 2, tries 1 and 2 find the lock held and try 3 takes it. A file that takes
  // no lock returns earlier, so its tries are not counted.
  return ++state.lock_tries > state.lock_held_for ? LockState::taken : LockState::held_elsewhere;
}
WriterExclusion keep_writers_out(const File&) {
  return fake::state().writers;
}
OrError<bool> writers_kept_out(const File&) {
  FAKE_FAILS_HERE("writers_kept_out");
  return !fake::state().lease_broken;
}
// A file that changes between two stamps by the test's setting.
OrError<FileStamp> file_stamp(const File&) {
  // A stamp made to fail returns here, before `stamps_taken` moves, so the stamp settings below
  // count successful stamps only.
  FAKE_FAILS_HERE("file_stamp");
  fake::State& state = fake::state();
  FileStamp stamp;
  ++state.stamps_taken;
  if (state.changed_from_stamp != 0 && state.stamps_taken >= state.changed_from_stamp)
    stamp.size = 1;
  // Each of these stamps gets a size of its own, overriding the one above: with
  // `written_until_stamp` 3, stamps 1 and 2 show sizes 2 and 3. From stamp 3 on the size no longer
  // comes from here, but the last-write time stays where stamp 2 left it.
  if (state.stamps_taken < state.written_until_stamp) {
    state.file_written = state.file_clock;
    stamp.size = static_cast<std::uint64_t>(state.stamps_taken) + 1;
  }
  stamp.written = state.file_written;
  if (state.status_changed_from_stamp != 0 &&
      state.stamps_taken >= state.status_changed_from_stamp) {
    state.file_status_changed = state.file_clock;
    // Clearing the setting makes the change happen once: later stamps keep this time even when
    // pauses have moved the clock on.
    state.status_changed_from_stamp = 0;
  }
  // Until a status-change time is set, it follows the last-write time, so this must come after the
  // step that may move `file_written`.
  stamp.changed = state.file_status_changed.value_or(state.file_written);
  return stamp;
}
FileTime read_file_clock() {
  return fake::state().file_clock;
}
std::int64_t file_clock_tick() {
  return fake::state().file_tick;
}
void pause_for(std::int64_t nanoseconds) {
  fake::State& state = fake::state();
  state.pauses.push_back(nanoseconds);
  // Whole seconds are carried over to keep the nanoseconds below one second: 250'000'000 plus a
  // pause of 800'000'000 gives one more second and 50'000'000.
  const std::int64_t total = state.file_clock.nanoseconds + nanoseconds;
  state.file_clock.seconds += total / 1'000'000'000;
  state.file_clock.nanoseconds = total % 1'000'000'000;
}
// The fake's watch is the number 7 where the test gives the target a write signal.
void release_write_watch(std::int64_t) {
  ++fake::state().watches_released;
}
WriteWatch watch_writes(const File&) {
  if (fake::state().write_signal == fake::State::WriteSignal::none) return {};
  return WriteWatch(7);
}
OrError<bool> written_since(WriteWatch& watch, const File&) {
  using Signal = fake::State::WriteSignal;
  // Without a watch the answer comes before the call is counted, so an injected failure of
  // "written_since" needs a valid watch.
  if (!watch.valid()) return false;
  FAKE_FAILS_HERE("written_since");
  switch (fake::state().write_signal) {
    case Signal::written:
      return true;
    case Signal::written_once:
      // The signal is used up by this look, so the next one finds no write.
      fake::state().write_signal = Signal::quiet;
      return true;
    case Signal::unreadable:
      return pass_on(OsError{5, ErrorKind::input_output_error, "unreadable"});
    case Signal::none:
    case Signal::quiet:
      break;
  }
  return false;
}
void guard_mapped_reads(std::string diagnostic, int status) {
  fake::state().fault_diagnostic = std::move(diagnostic);
  fake::state().fault_status = status;
}
// The fake's content stands for a mapped view; letting it go only counts.
void release_mapping(MappedView) {
  ++fake::state().mappings_released;
  // Each release overwrites this, so a test can compare it with the full output to see what was
  // written before the mapping went.
  fake::state().output_at_release = fake::state().output.size();
}
void fetch_pages(std::span<const unsigned char>) {
  fake::State& state = fake::state();
  fake::State::MappedWrite& write = state.mapped_write;
  // Only a test with such a writer counts, on one worker: the workers of others share nothing.
  if (write.at_fetch == 0 || ++state.fetches != write.at_fetch || !state.file_content) return;
  std::vector<unsigned char>& content = *state.file_content;
  // Bytes that would fall past the end are dropped and the vector keeps its size, so mapped views
  // of it stay valid while its content changes under them.
  for (std::size_t at = 0; at < write.bytes.size() && write.offset + at < content.size(); ++at) {
    content[write.offset + at] = static_cast<unsigned char>(write.bytes[at]);
  }
}
// The content is not copied: the logic reads it where the test put it, as a mapped view.
OrError<FileBytes> read_whole_file(File&) {
  FAKE_FAILS_HERE("read_whole_file");
  const std::optional<std::vector<unsigned char>>& content = fake::state().file_content;
  if (!content) return pass_on(OsError{5, ErrorKind::input_output_error, "failed"});
  // Empty content goes out as bytes rather than as a view, whatever `content_copied` says.
  if (content->empty() || fake::state().content_copied) return FileBytes(*content);
  return FileBytes(MappedView{content->data(), content->size()});
}
OrError<std::uint64_t> write_some(File&, std::span<const char> data) {
  FAKE_FAILS_HERE("write_some");
  // With `most_per_write` 4, an offer of 10 bytes stores 4 and returns 4, so the caller has to
  // offer the other 6 again.
  std::size_t accepted = data.size();
  if (fake::state().most_per_write != 0)
    accepted = std::min(accepted, fake::state().most_per_write);
  fake::state().written.append(data.data(), accepted);
  return std::uint64_t{accepted};
}
OrError<> close_file(File& file) {
  // The number picks the name under which the close is counted, and it is released before an
  // injected failure can return, so a failed close gives up the file too.
  const std::intptr_t number = file.release();
  FAKE_FAILS_HERE(number == 3 ? "close_file target" : "close_file report");
  return {};
}

DialogOutcome show_open_dialog(const FileDialogRequest& request) {
  fake::state().dialog_requests.push_back(request);
  fake::state().events.push_back("dialog");
  return fake::state().dialog_outcome;
}

OrError<> show_error_alert(std::string_view caption, std::string_view body) {
  FAKE_FAILS_HERE("show_error_alert");
  // The alert is recorded before `alert_error` is looked at, so one that fails that way still
  // shows in `alerts` and `events`; one failed by injection leaves neither.
  fake::state().alerts.emplace_back(std::string(caption), std::string(body));
  fake::state().events.push_back("alert");
  if (fake::state().alert_error) return pass_on(*fake::state().alert_error);
  return {};
}

}  // namespace flogscan::platform
