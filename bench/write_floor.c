/* The cost floor of the output: writes the number of bytes its argument
   gives to standard output in calls of 64 KiB, and computes nothing. The
   benchmark times the generator against it with the same byte count. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  unsigned long long left = argc > 1 ? strtoull(argv[1], NULL, 10) : 0;
  static char block[64 * 1024];
  memset(block, '7', sizeof block);
  while (left > 0) {
    size_t count = left < sizeof block ? (size_t)left : sizeof block;
    ssize_t written = write(STDOUT_FILENO, block, count);
    if (written <= 0) return 1;
    left -= (unsigned long long)written;
  }
  return 0;
}
