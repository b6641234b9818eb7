/* Another program that writes to a file while flogscan reads it, for the end-to-end tests:
 *   writer open PATH    keeps PATH open for writing
 *   writer mapped PATH  maps PATH shared and writable, closes its descriptor and keeps the mapping
 *   writer flip PATH    as mapped, and turns the F of every "[FLog::" into an X and back, over and
 *                       over, on pages it has dirtied already (which moves no file time)
 *   writer swap PATH    as mapped, where the file holds K markers "[FLog::" and then K markers
 *                       "[XLog::": moves the FLog marker of each pair (the first and the last,
 *                       the second and the last but one, ...) to the other place of its pair and
 *                       back, over and over, one every 20 us, making the new one before it unmakes
 *                       the old, so that the file holds K or K+1 FLog markers at every moment
 * Each writes "ready" on standard output once it holds the file, and ends when its standard
 * input closes.
 */
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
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
  /* The markers' letters after the bracket, each at its offset. */
  static size_t offsets[1 << 16];
  size_t count = 0;
  const int flip = strcmp(mode, "flip") == 0;
  const int swap = strcmp(mode, "swap") == 0;
  if (flip || swap) {
    for (size_t at = 0;
         at + 7 <= (size_t)status.st_size && count < sizeof offsets / sizeof *offsets; ++at) {
      if (memcmp(bytes + at, "[FLog::", 7) == 0 || (swap && memcmp(bytes + at, "[XLog::", 7) == 0))
        offsets[count++] = at + 1;
    }
    /* Dirties every page at once. */
    for (size_t i = 0; i < count; ++i) bytes[offsets[i]] = swap && i >= count / 2 ? 'X' : 'F';
  }
  fputs("ready\n", stdout);
  fflush(stdout);
  if (!flip && !swap) {
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
  }
  volatile unsigned char* letters = bytes;
  const size_t half = count / 2;
  for (unsigned long pass = 0;; ++pass) {
    if (flip) {
      const unsigned char letter = (pass & 1) ? 'F' : 'X';
      for (size_t i = 0; i < count; ++i) letters[offsets[i]] = letter;
    } else {
      /* To the second place of each pair on even passes, back on odd ones. A pair's places
       * lie far apart, in regions that a scan's workers reach at other moments, and the moves
       * are slow enough that a find and the copy of its entry, moments apart, rarely straddle
       * one, yet many fall within a scan. */
      for (size_t i = 0; i < half; ++i) {
        const size_t first = offsets[i];
        const size_t second = offsets[count - 1 - i];
        letters[(pass & 1) ? first : second] = 'F';
        letters[(pass & 1) ? second : first] = 'X';
        struct timespec start, now;
        clock_gettime(CLOCK_MONOTONIC, &start);
        do {
          clock_gettime(CLOCK_MONOTONIC, &now);
        } while ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) < 20000);
        if ((i & 255) == 0 && input_closed()) goto done;
      }
    }
    if ((pass & 63) == 0 && input_closed()) break;
  }
done:
  for (size_t i = 0; i < count; ++i) bytes[offsets[i]] = swap && i >= half ? 'X' : 'F';
  return 0;
}
