/* The bare read that kestrin's long runs are also measured against: a
 * static C program that reads the file INPUT to its end in chunks of
 * 64 KiB and does nothing else with it. The programs read twice as much a
 * call (runtime/textfile.h), so they make half its system calls.
 * Usage: read INPUT */
#include <fcntl.h>
#include <unistd.h>

static char chunk[64 * 1024];

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int input = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (input < 0) return 1;
  ssize_t got;
  while ((got = read(input, chunk, sizeof chunk)) > 0) {
  }
  return got < 0 || close(input) != 0;
}
