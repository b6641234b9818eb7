// A platform layer for the unit tests and the fuzz targets: it answers from settings the test
// makes, records what the logic writes and asks, and ends the process in the way the test
// chooses: by an exception a unit test catches, or by an abort a fuzzing engine sees as a fault.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.hpp"

namespace fake {

// Thrown where the real layer would end the process, unless exits abort.
struct ProcessExit {
  int status;
};

// What `exit_process` does.
enum class OnExit {
  throw_exit,  // throws ProcessExit
  abort,       // writes what went to standard error and the status to the real one, and aborts
};

struct State {
  // What the logic is given.
  std::vector<std::string> command_line{"flogscan"};
  // The working folder is "/work". The entries that exist, by path; every other path names
  // nothing.
  std::map<std::string, flogscan::platform::EntryKind> entries;
  // The content of every file opened for reading; without it no file opens. It stays where it
  // is, exactly sized, so a read past its end shows under a sanitizer.
  std::optional<std::vector<unsigned char>> file_content;
  bool content_copied = false;  // read into memory of the logic's own rather than mapped
  int changed_from_stamp = 0;   // stamps of the target from this one on (counted from 1) show
                                // a larger file; 0: it never changes
  int written_until_stamp = 0;  // stamps before this one (counted from 1) find the target
                                // written again just now, at the clock's time
  // The wall clock, which each pause moves on, and the target's last-write time: an hour back
  // unless a test says otherwise; and the tick of the file systems' clock.
  flogscan::platform::FileTime file_clock{1'800'000'000, 250'000'000};
  flogscan::platform::FileTime file_written{1'799'996'400, 125'000'000};
  std::int64_t file_tick = 4'000'000;
  // The target's status-change time, when it is not its last-write time; and the stamp from
  // which on (counted from 1) it shows the clock's time, as after a rename, or a write whose
  // last-write time was set back (0: never).
  std::optional<flogscan::platform::FileTime> file_status_changed;
  int status_changed_from_stamp = 0;
  // A writer through a shared mapping: when the logic asks for the pages of part of the
  // content for the `at_fetch`th time (counted from 1; each scan asks once a chunk), `bytes`
  // are written over the content at `offset` first (0: no such writer). Counted only where
  // there is one, on a plan of one worker.
  struct MappedWrite {
    std::size_t at_fetch = 0;
    std::size_t offset = 0;
    std::string bytes;
  };
  MappedWrite mapped_write;
  std::size_t fetches = 0;
  // The system's signal of writes to the target: none (no watch), quiet, a write seen (at
  // every look, or at the first alone), or a watch that can no longer be read at the check.
  enum class WriteSignal { none, quiet, written, written_once, unreadable };
  WriteSignal write_signal = WriteSignal::none;
  // Whether writers can be kept out of the target, and whether one tried to write meanwhile.
  flogscan::platform::WriterExclusion writers = flogscan::platform::WriterExclusion::not_possible;
  bool lease_broken = false;
  // The report's lock: how many tries find another run holding it, and whether the file takes
  // one at all; whether output.txt is the target itself.
  std::size_t lock_held_for = 0;
  bool lock_possible = true;
  bool report_is_target = false;
  std::size_t processors = 8;                           // what usable_processors answers
  std::vector<flogscan::platform::ClockReading> clock;  // the readings in turn, then zero
  flogscan::platform::DialogOutcome dialog_outcome;
  std::optional<flogscan::platform::OsError> alert_error;
  bool report_opens = false;       // whether output.txt can be created
  std::size_t most_per_write = 0;  // bytes a write accepts at most (0: all)
  // The standard-output write that finds no memory, counted from 1 (0: none).
  std::size_t output_write_out_of_memory = 0;
  OnExit on_exit = OnExit::throw_exit;

  // What the logic did.
  std::string output;  // what went to standard output
  std::string error;   // what went to standard error
  // "hold", "dialog", "alert", "stderr" in the order they happened
  std::vector<std::string> events;
  std::vector<flogscan::platform::FileDialogRequest> dialog_requests;
  std::vector<std::pair<std::string, std::string>> alerts;  // caption, body
  std::string written;  // what output.txt holds: a test may give it an earlier report
  std::optional<std::string> exit_prompt;  // what the logic asked every exit to show first
  int stamps_taken = 0;
  std::vector<std::int64_t> pauses;  // nanoseconds, in order
  std::size_t watches_released = 0;
  std::size_t mappings_released = 0;
  std::size_t output_at_release = 0;  // how much of the output was out when the last went
  std::string fault_diagnostic;       // what the mapped-read guard was given
  int fault_status = 0;
  std::size_t output_writes = 0;
  std::size_t clock_readings = 0;

  // One call made to fail: the `occurrence`th call (counted from 1) of the operation named
  // `operation` gives `error`; no call fails while `operation` is empty. The names are those of
  // platform.hpp, the stream's write named for its stream ("write_stream output", "write_stream
  // error", and the close for its file: "close_file target", "close_file report"). Every
  // operation that may fail counts its calls in `calls`, by name, so that a test
  // can make each of them fail in turn, a new operation among them.
  struct Injection {
    std::string operation;
    std::size_t occurrence = 0;
    flogscan::platform::OsError error;
  };
  Injection failing;
  std::map<std::string, std::size_t> calls;
  bool report_emptied = false;  // whether output.txt was emptied
  std::size_t lock_tries = 0;
};

// Counts a call of `operation`; the error it gives when it is the call the test made fail.
std::optional<flogscan::platform::OsError> injected(const std::string& operation);

// The state of the current test or input; `reset` starts it afresh.
State& state();
void reset(OnExit on_exit = OnExit::throw_exit);

// The bytes of `text` as a file's content.
std::vector<unsigned char> content(std::string_view text);

}  // namespace fake
