// A program for batchrun's tests: asks for as many MiB as its first
// argument says and writes to every byte of them, then says whether it got
// them. With "abort" after the number, a refusal ends it by SIGABRT; with
// "stack", it takes them on its stack, where a refusal is a SIGSEGV.
#include <alloca.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {
// Where the block goes, so that the compiler cannot leave the asking out.
char* volatile kept = nullptr;
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::size_t mebibytes = std::strtoul(argv[1], nullptr, 10);
  if (argc > 2 && std::string_view(argv[2]) == "stack") {
    // From the top down, a page at a time, as a stack grows.
    char* const block = static_cast<char*>(alloca(mebibytes << 20));
    for (std::size_t at = mebibytes << 20; at >= 4096; at -= 4096) block[at - 4096] = 1;
    kept = block;
    std::printf("got %zu MiB of stack\n", mebibytes);
    return 0;
  }
  kept = static_cast<char*>(std::malloc(mebibytes << 20));
  if (!kept) {
    if (argc > 2 && std::string_view(argv[2]) == "abort") std::abort();
    std::printf("refused %zu MiB\n", mebibytes);
    return 1;
  }
  std::memset(kept, 1, mebibytes << 20);
  std::printf("got %zu MiB\n", mebibytes);
  std::free(kept);
  return 0;
}
