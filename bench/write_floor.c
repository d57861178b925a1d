/* The cost floor of the output: writes the number of bytes its argument
   gives to standard output in calls of 128 bytes, as the generator's channel
   does for a file or a pipe, and computes nothing. The benchmark times a run
   of the generator against it with the same byte count. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  unsigned long long left = argc > 1 ? strtoull(argv[1], NULL, 10) : 0;
  char block[128];
  memset(block, '7', sizeof block);
  while (left > 0) {
    size_t count = left < sizeof block ? (size_t)left : sizeof block;
    if (write(STDOUT_FILENO, block, count) != (ssize_t)count) return 1;
    left -= count;
  }
  return 0;
}
