// A small program that carries FLog and DFLog texts the way real executables do: as
// NUL-terminated strings in its read-only data. Running flogscan on it shows every kind of
// entry: plain ones, a duplicate, one with a line feed and one whose marker is split by a
// byte of 0x80 or above (which the scanner skips).
#include <cstdio>

namespace {

// Rows of one array, so the linker cannot fold the duplicate into its twin.
const char texts[][48] = {
    "[FLog::Network] connecting to %s",
    "[FLog::Graphics] device lost, resetting",
    "[DFLog::TaskScheduler] queue length %d",
    // The same text once more.
    "[FLog::Network] connecting to %s",
    "[DFLog::Startup] line one\nline two",
    "[FL\xB5og::Audio] output device changed",
};

}  // namespace

int main() {
  // Printing the texts keeps them in the binary whatever the optimiser thinks of them.
  for (const char* text : texts) std::printf("%s\n", text);
  return 0;
}
