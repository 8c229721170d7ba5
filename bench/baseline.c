/* The floor that a one-line run of a program is measured against: a static
 * C program that does the same file work and nothing else. It opens INPUT
 * and reads it with one read of up to 64 KiB (none when INPUT is "-"),
 * creates OUTPUT, writes BYTES bytes to it in blocks of at most 128, and
 * closes both. Usage: baseline INPUT OUTPUT BYTES */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char chunk[64 * 1024];

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  int input = -1;
  if (strcmp(argv[1], "-") != 0) {
    input = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (input < 0) return 1;
  }
  const int output = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (output < 0) return 1;
  if (input >= 0 && read(input, chunk, sizeof chunk) < 0) return 1;
  for (long left = atol(argv[3]); left > 0; left -= 128) {
    if (write(output, chunk, left < 128 ? (size_t)left : 128) < 0) return 1;
  }
  if (input >= 0) close(input);
  return close(output) != 0;
}
