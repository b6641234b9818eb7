#include "fuzz_platform.hpp"

#include <cstdio>
#include <cstdlib>

#include "platform/platform.hpp"

namespace fuzz {

namespace {

std::span<const unsigned char> file_content;
std::string captured_output;

}  // namespace

void set_file_content(std::span<const unsigned char> content) {
  file_content = content;
}

const std::string& output() {
  return captured_output;
}

void clear_output() {
  captured_output.clear();
}

void fail(std::string_view property, std::string_view detail) {
  std::fprintf(stderr, "broken property: %.*s\n%.*s\n", static_cast<int>(property.size()),
               property.data(), static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace fuzz

namespace flogscan::platform {

const PathConventions path_conventions{false, false};

std::optional<OsError> write_stream(Stream stream, std::string_view text) {
  if (stream == Stream::output) {
    fuzz::captured_output += text;
  } else {
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
  return std::nullopt;
}

// No input of a fuzz target may end the run, so an exit is a fault.
void exit_process(int status) {
  std::fprintf(stderr, "the run ended with status %d\n", status);
  std::abort();
}

MetadataOrError query_entry(const Path&, bool) {
  return {EntryMetadata{}, {}};
}

// The harness's files are numbers that stand for nothing.
void release_file(std::intptr_t) {}

FileOrError open_for_reading(const Path&) {
  return {File{0}, {}};
}

// A file that never changes.
StampOrError file_stamp(const File&) {
  return {FileStamp{}, {}};
}

StampOrError entry_stamp(const Path&) {
  return {std::nullopt, OsError{2, ErrorKind::not_found, "missing"}};
}
void fetch_pages(std::span<const unsigned char>) {}
// The content is not copied: it stays where the engine allocated it, exactly sized, so
// any read past its end is caught.
BytesOrError read_whole_file(File&, std::string, int) {
  FileBytes bytes;
  bytes.data = fuzz::file_content.data();
  bytes.size = fuzz::file_content.size();
  return {std::move(bytes), {}};
}

// The harness never maps a file.
void release_bytes(FileBytes&) {}

}  // namespace flogscan::platform
