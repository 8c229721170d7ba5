// A program for batchrun's tests: catches every signal that would end it,
// the C library's own two (32 and 33) too, through the kernel's call;
// writes its number to child.pid, then waits. A signal caught is written
// to got.txt, and after 0.2 s of cleaning up "clean" after it; then the
// program takes signals again for 0.1 s and exits with 7: a signal passed
// on once with its grace leaves both, and nothing after.
// With "ignore", it ignores them all instead.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

void Append(const char* name, const char* text) {
  const int file = open(name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (file < 0) return;
  if (write(file, text, std::strlen(text)) < 0) _exit(3);
  close(file);
}

void Caught(int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%d\n", number);  // no lock is held: the program only waits
  Append("got.txt", text);
  const timespec cleaning{0, 200'000'000};
  nanosleep(&cleaning, nullptr);
  Append("got.txt", "clean\n");
  // Open again for a moment, through the kernel's own call, which takes
  // the library's two signals too: a second delivery of the signal, or of
  // any other, shows as another number.
  const unsigned long long none = 0;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
  const timespec moment{0, 100'000'000};
  nanosleep(&moment, nullptr);
  _exit(7);
}

// The kernel's own form of an action: the handler, flags, a restorer and
// a mask of 64. The C library's action for one signal gives the flags
// and restorer that every other is set with, the library's two included.
struct Action {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  unsigned long long mask;
};

}  // namespace

int main(int argc, char** argv) {
  const bool ignore = argc > 1 && std::strcmp(argv[1], "ignore") == 0;
  struct sigaction library {};
  library.sa_handler = Caught;
  sigfillset(&library.sa_mask);
  Action action{};
  if (sigaction(SIGUSR1, &library, nullptr) != 0 || syscall(SYS_rt_sigaction, SIGUSR1, nullptr, &action, 8) != 0) {
    return 2;
  }
  if (ignore) action.handler = reinterpret_cast<void (*)(int)>(SIG_IGN);
  for (int number = 1; number <= 64; ++number) {
    if (number == SIGKILL || number == SIGSTOP || number == SIGCHLD || number == SIGCONT || number == SIGTSTP ||
        number == SIGTTIN || number == SIGTTOU || number == SIGURG || number == SIGWINCH) {
      continue;
    }
    if (syscall(SYS_rt_sigaction, number, &action, nullptr, 8) != 0) return 2;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%d\n", static_cast<int>(getpid()));
  Append("child.pid", text);
  for (;;) pause();
}
