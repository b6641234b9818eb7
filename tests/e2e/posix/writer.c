/* Another program that writes to a file while flogscan reads it, for the end-to-end tests:
 *   writer open PATH    keeps PATH open for writing
 *   writer mapped PATH  maps PATH shared and writable, closes its descriptor and keeps the mapping
 *   writer flip PATH    as mapped, and turns the F of every "[FLog::" into an X and back, over and
 *                       over, on pages it has dirtied already (which moves no file time)
 * Each writes "ready" on standard output once it holds the file, and ends when its standard
 * input closes.
 */
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

/* Whether standard input has closed, without waiting. */
static int input_closed(void) {
  struct pollfd input = {STDIN_FILENO, POLLIN, 0};
  char byte;
  return poll(&input, 1, 0) > 0 && read(STDIN_FILENO, &byte, 1) <= 0;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const char* mode = argv[1];
  const int descriptor = open(argv[2], O_RDWR);
  struct stat status;
  if (descriptor < 0 || fstat(descriptor, &status) != 0) return 1;
  unsigned char* bytes = NULL;
  if (strcmp(mode, "open") != 0) {
    bytes = mmap(NULL, (size_t)status.st_size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (bytes == MAP_FAILED) return 1;
    close(descriptor);
  }
  /* The markers' F, each at its offset. */
  static size_t offsets[1 << 16];
  size_t count = 0;
  if (strcmp(mode, "flip") == 0) {
    for (size_t at = 0;
         at + 7 <= (size_t)status.st_size && count < sizeof offsets / sizeof *offsets; ++at) {
      if (memcmp(bytes + at, "[FLog::", 7) == 0) offsets[count++] = at + 1;
    }
    for (size_t i = 0; i < count; ++i) bytes[offsets[i]] = 'F'; /* dirties every page at once */
  }
  fputs("ready\n", stdout);
  fflush(stdout);
  if (strcmp(mode, "flip") != 0) {
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
  }
  for (unsigned long pass = 0;; ++pass) {
    const unsigned char letter = (pass & 1) ? 'F' : 'X';
    for (size_t i = 0; i < count; ++i) ((volatile unsigned char*)bytes)[offsets[i]] = letter;
    if ((pass & 63) == 0 && input_closed()) break;
  }
  for (size_t i = 0; i < count; ++i) bytes[offsets[i]] = 'F';
  return 0;
}
