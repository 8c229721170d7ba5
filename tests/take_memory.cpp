// A program for batchrun's tests: asks for as many MiB as its first
// argument says and writes to every byte of them, then says whether it got
// them. With "abort" after the number, a refusal ends it by SIGABRT.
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
