/* The bare read that the long runs are also measured against: a static C
 * program that reads the file INPUT to its end in chunks of 128 KiB, as
 * the programs do (runtime/textfile.h), and does nothing else with it.
 * Usage: read INPUT */
#include <fcntl.h>
#include <unistd.h>

static char chunk[128 * 1024];

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int input = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (input < 0) return 1;
  ssize_t got;
  while ((got = read(input, chunk, sizeof chunk)) > 0) {
  }
  return got < 0 || close(input) != 0;
}
