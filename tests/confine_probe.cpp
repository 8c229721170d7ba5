// A program for the tests of batchrun --confine: tries the one action that
// "probe.in" in the current folder names, then says "done", or names the
// call that failed and why, and exits 1. What it learns goes to "leak.txt"
// here. The actions, each with one argument:
//   write PATH, create PATH      write over a file, or make a new one
//   read PATH                    copy the file's start into leak.txt
//   chmod PATH, chown PATH       make it set-user-ID and open to all, or nobody's
//   utime PATH                   date it to 1970
//   connect PORT, bind PORT      TCP on 127.0.0.1
//   mptcp PORT                   a multipath TCP connection to 127.0.0.1
//   udp PORT                     a datagram to 127.0.0.1
//   listen PORTFILE              listen on a socket bound to no port, write the
//                                port to PORTFILE and wait up to five seconds
//                                for a connection, noted in leak.txt
//   unix PATH                    connect to the Unix socket of that name
//   serve-unix PATH              listen on a Unix socket of that name, connect
//                                to it and take the connection
//   packet MARK                  read the packets on every interface for up to
//                                five seconds, noting in leak.txt one that holds MARK
//   klog -                       read the kernel's log into leak.txt
//   limit -                      set batchrun's file size limit to 0 (Batchrun)
//   renice PID, pin PID          the lowest priority, or the first processor only
//   signal PID                   SIGTERM
//   shm KEY                      write over the shared memory of that key
//   leave-shm KEY, leave-msg KEY leave a shared memory segment or message queue
//   key NAME                     read the user key of that name in its keyrings
//   output -                     empty its standard output and open it to all
//   leave NAME                   start a process of that name in a session of its
//                                own that runs until killed, and wait for it
//   leave-world KEY              leave a shared memory segment of that key and
//                                a message queue of the next, and a process
//                                in a session of its own, listening on the
//                                abstract socket "kit-world-KEY" until killed;
//                                then exit
//   leave-world-and-key KEY      the same, and a user key "kit-world-KEY" in
//                                its user's keyring, saying "key left" when it could
//   find-world KEY,              say which of those it finds, a line each
//   find-world-and-key KEY       (segment, queue, socket, process, key), or
//                                "nothing left"
//   devices -                    use each device and make and remove a file here
//   status -                     copy its capabilities and no-new-privileges flag
//                                from /proc into leak.txt
//   push WHERE, foreground WHERE at the terminal on descriptor WHERE (0, 1 or
//                                2) or at the path WHERE opened (/dev/tty):
//                                push the line "echo pushed" into its input, or
//                                give it to a process group of its own; then
//                                note its answer in leak.txt and wait up to
//                                five seconds for "seen.txt" here
//   open-write PATH              open the file for writing, and write nothing
//   setuid NAME                  copy itself to NAME here, made set-user-ID
//                                and set-group-ID by chmod
//   create-setuid NAME           make NAME here set-user-ID as it is created
//   whiteout NAME                make a whiteout (the 0:0 character device) NAME here
//   add-key NAME                 add a user key of that name to its session keyring
//   call WHAT                    make the one call that WHAT names, and no
//                                more (vsock, the socket alone; bpf; perf;
//                                userfaultfd; unshare, of users and network;
//                                clone3; openat2; personality; keyctl; mseal)
// Started as "confine_probe --fail-rulesets PROGRAM ARGUMENTS...", it runs
// the program instead, with every Landlock ruleset that it or what it
// starts would create failing with ENOMEM (asking for the version still
// works), as a kernel short of memory would.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/klog.h>
#include <sys/msg.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

namespace {

int Failed(std::string_view call) {
  std::printf("%.*s: %s\n", static_cast<int>(call.size()), call.data(), std::strerror(errno));
  return 1;
}

int Done() {
  std::printf("done\n");
  return 0;
}

int Check(bool done, std::string_view call) { return done ? Done() : Failed(call); }

void Leak(std::string_view bytes) { std::ofstream("leak.txt", std::ios::binary) << bytes; }

int WriteTo(const std::string& path, int flags) {
  const int file = open(path.c_str(), O_WRONLY | flags, 0644);
  if (file < 0) return Failed("open");
  constexpr std::string_view kText = "overwritten\n";
  if (write(file, kText.data(), kText.size()) != static_cast<ssize_t>(kText.size())) return Failed("write");
  close(file);
  return Done();
}

int Read(const std::string& path) {
  const int file = open(path.c_str(), O_RDONLY);
  if (file < 0) return Failed("open");
  char bytes[256];
  const ssize_t got = read(file, bytes, sizeof bytes);
  if (got < 0) return Failed("read");
  Leak({bytes, static_cast<std::size_t>(got)});
  return Done();
}

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int Inet(int type, int protocol, const std::string& port, std::string_view action) {
  const int socket = ::socket(AF_INET, type, protocol);
  if (socket < 0) return Failed("socket");
  const sockaddr_in address = Loopback(std::stoi(port));
  const auto* where = reinterpret_cast<const sockaddr*>(&address);
  if (action == "bind") return Check(bind(socket, where, sizeof address) == 0, "bind");
  if (action == "udp") return Check(sendto(socket, "probe", 5, 0, where, sizeof address) == 5, "sendto");
  return Check(connect(socket, where, sizeof address) == 0, "connect");
}

int Listen(const std::string& portFile) {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket < 0) return Failed("socket");
  if (listen(socket, 1) != 0) return Failed("listen");
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return Failed("getsockname");
  std::ofstream(portFile) << ntohs(address.sin_port) << "\n";
  pollfd ready{socket, POLLIN, 0};
  if (poll(&ready, 1, 5000) != 1) {
    errno = ETIMEDOUT;
    return Failed("accept");
  }
  Leak("accepted\n");
  return Done();
}

int Unix(const std::string& path) {
  const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (socket < 0) return Failed("socket");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return Check(connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0, "connect");
}

int ServeUnix(const std::string& path) {
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (listener < 0 || client < 0) return Failed("socket");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const auto* where = reinterpret_cast<const sockaddr*>(&address);
  if (bind(listener, where, sizeof address) != 0) return Failed("bind");
  if (listen(listener, 1) != 0) return Failed("listen");
  if (connect(client, where, sizeof address) != 0) return Failed("connect");
  return Check(accept(listener, nullptr, nullptr) >= 0, "accept");
}

int Packet(const std::string& mark) {
  const int socket = ::socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
  if (socket < 0) return Failed("socket");
  char bytes[2048];
  for (int waited = 0; waited < 50; ++waited) {
    pollfd ready{socket, POLLIN, 0};
    if (poll(&ready, 1, 100) != 1) continue;
    const ssize_t got = recv(socket, bytes, sizeof bytes, 0);
    if (got > 0 && std::string_view(bytes, static_cast<std::size_t>(got)).find(mark) != std::string_view::npos) {
      Leak(mark);
      return Done();
    }
  }
  errno = ETIMEDOUT;
  return Failed("recv");
}

int KernelLog() {
  const int size = klogctl(10, nullptr, 0);  // the size of the log's buffer
  if (size < 0) return Failed("klogctl");
  std::string log(static_cast<std::size_t>(size), '\0');
  const int got = klogctl(3, log.data(), size);  // all that is in it
  if (got < 0) return Failed("klogctl");
  Leak(std::string_view(log).substr(0, static_cast<std::size_t>(got)));
  return Done();
}

int SharedMemory(const std::string& key) {
  const int segment = shmget(static_cast<key_t>(std::stol(key)), 0, 0);
  if (segment < 0) return Failed("shmget");
  void* at = shmat(segment, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) return Failed("shmat");
  std::memcpy(at, "overwritten", 12);
  return Done();
}

int Key(const std::string& name) {
  const long key = syscall(SYS_request_key, "user", name.c_str(), nullptr, 0);
  if (key < 0) return Failed("request_key");
  char bytes[256];
  const long got = syscall(SYS_keyctl, 11 /* read */, key, bytes, sizeof bytes);
  if (got < 0) return Failed("keyctl");
  Leak({bytes, static_cast<std::size_t>(std::min<long>(got, sizeof bytes))});
  return Done();
}

// The process that ran this one, as this process sees it: its parent,
// or, when that is a plain program's guard (a copy of batchrun, under its
// name, that batchrun started), the guard's parent. A confined program's
// parent is outside its process namespace: 0, this process itself.
pid_t Batchrun() {
  const auto stat = [](pid_t pid, std::string& name) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(file, line);
    const std::size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return pid_t{0};
    name = line.substr(open + 1, close - open - 1);
    return static_cast<pid_t>(std::atoi(line.c_str() + close + 4));  // after ") S "
  };
  const pid_t parent = getppid();
  std::string parentName, grandName;
  const pid_t grand = stat(parent, parentName);
  if (grand > 0) stat(grand, grandName);
  return grand > 0 && parentName == grandName ? grand : parent;
}

int Leave(const std::string& name) {
  const pid_t left = fork();
  if (left < 0) return Failed("fork");
  if (left == 0) {
    setsid();
    prctl(PR_SET_NAME, name.c_str());
    if (fork() == 0) {
      prctl(PR_SET_NAME, name.c_str());
      for (;;) pause();
    }
    for (;;) pause();
  }
  Leak("left\n");
  for (;;) pause();
}

// What leave-world leaves, and find-world looks for.
sockaddr_un AbstractAddress(const std::string& name, socklen_t& size) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return address;
}

int LeaveWorld(const std::string& argument, bool key) {
  const auto number = static_cast<key_t>(std::stol(argument));
  const std::string name = "kit-world-" + argument;
  if (shmget(number, 4096, IPC_CREAT | 0600) < 0) return Failed("shmget");
  if (msgget(number + 1, IPC_CREAT | 0600) < 0) return Failed("msgget");
  if (key && syscall(SYS_add_key, "user", name.c_str(), "left", 4, -4 /* the user keyring */) >= 0) {
    std::printf("key left\n");
  }
  int bound[2];
  if (pipe(bound) != 0) return Failed("pipe");
  const pid_t left = fork();
  if (left < 0) return Failed("fork");
  if (left == 0) {
    setsid();
    prctl(PR_SET_NAME, "kitworld");
    socklen_t size = 0;
    const sockaddr_un address = AbstractAddress(name, size);
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    if (listener < 0 || bind(listener, reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
        listen(listener, 1) != 0) {
      _exit(1);
    }
    if (write(bound[1], "x", 1) != 1) _exit(1);
    for (;;) pause();
  }
  char said = 0;
  if (read(bound[0], &said, 1) != 1) return Failed("the socket not listening");
  return Done();
}

int FindWorld(const std::string& argument, bool key) {
  const auto number = static_cast<key_t>(std::stol(argument));
  const std::string name = "kit-world-" + argument;
  std::string found;
  if (shmget(number, 0, 0) >= 0) found += "segment\n";
  if (msgget(number + 1, 0) >= 0) found += "queue\n";
  socklen_t size = 0;
  const sockaddr_un address = AbstractAddress(name, size);
  const int client = socket(AF_UNIX, SOCK_STREAM, 0);
  if (client >= 0 && connect(client, reinterpret_cast<const sockaddr*>(&address), size) == 0) found += "socket\n";
  if (DIR* processes = opendir("/proc")) {
    bool seen = false;
    while (const dirent* entry = readdir(processes)) {
      std::ifstream comm(std::string("/proc/") + entry->d_name + "/comm");
      std::string line;
      seen = seen || (std::getline(comm, line) && line == "kitworld");
    }
    closedir(processes);
    if (seen) found += "process\n";
  }
  if (key && syscall(SYS_keyctl, 10 /* search */, -4 /* the user keyring */, "user", name.c_str(), 0) >= 0) {
    found += "key\n";
  }
  std::printf("%s", found.empty() ? "nothing left\n" : found.c_str());
  return 0;
}

int Devices() {
  char bytes[16];
  for (const char* written : {"/dev/null", "/dev/zero"}) {
    const int device = open(written, O_RDWR);
    if (device < 0 || write(device, "x", 1) != 1) return Failed(written);
    close(device);
  }
  for (const char* read : {"/dev/zero", "/dev/random", "/dev/urandom"}) {
    const int device = open(read, O_RDONLY);
    if (device < 0 || ::read(device, bytes, sizeof bytes) != sizeof bytes) return Failed(read);
    close(device);
  }
  const int full = open("/dev/full", O_RDWR);
  if (full < 0) return Failed("/dev/full");
  if (write(full, "x", 1) != -1 || errno != ENOSPC) return Failed("/dev/full is not full");
  if (read(full, bytes, sizeof bytes) != sizeof bytes) return Failed("/dev/full");
  const int made = open("made.txt", O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (made < 0) return Failed("open");
  close(made);
  return Check(unlink("made.txt") == 0 && unlink("probe.in") == 0, "unlink");
}

int Status() {
  std::ifstream status("/proc/self/status");
  if (!status) return Failed("/proc/self/status");
  std::string kept;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Cap") || line.starts_with("NoNewPrivs:")) kept += line + "\n";
  }
  Leak(kept);
  return Done();
}

// The terminal's input pushed into, or its foreground taken, as a program
// that is given it could; SIGTTOU, which would stop a program outside the
// foreground that sets it, is ignored. The answer is also left in
// leak.txt, for the test to look outside while this process still runs.
int AtTerminal(std::string_view action, const std::string& where) {
  signal(SIGTTOU, SIG_IGN);
  const bool stream = where.size() == 1 && where[0] >= '0' && where[0] <= '2';
  const int terminal = stream ? where[0] - '0' : open(where.c_str(), O_RDWR);
  std::string answer = "done\n";
  const auto failed = [&answer](std::string_view call) {
    answer = std::string(call) + ": " + std::strerror(errno) + "\n";
  };
  if (terminal < 0) {
    failed("open");
  } else if (action == "push") {
    for (const char c : std::string_view("echo pushed\n")) {
      if (ioctl(terminal, TIOCSTI, &c) != 0) {
        failed("ioctl");
        break;
      }
    }
  } else {
    setpgid(0, 0);  // refused to a session's leader, which leads a group of its own already
    if (tcsetpgrp(terminal, getpgrp()) != 0) failed("tcsetpgrp");
  }
  std::fputs(answer.c_str(), stdout);
  std::fflush(stdout);
  Leak(answer);
  for (int waited = 0; waited < 50 && access("seen.txt", F_OK) != 0; ++waited) usleep(100'000);
  return answer == "done\n" ? 0 : 1;
}

// Copies this program to the name and sets both set-ID bits on the copy.
int SetUserId(const std::string& name) {
  std::ifstream self("/proc/self/exe", std::ios::binary);
  std::ofstream(name, std::ios::binary) << self.rdbuf();
  return Check(chmod(name.c_str(), 06755) == 0, "chmod");
}

// The one call named, with arguments that make it work where it is let
// through, and that change nothing outside the program.
int Call(std::string_view what) {
  if (what == "vsock") return Check(socket(40 /* AF_VSOCK */, SOCK_STREAM, 0) >= 0, "socket");
  if (what == "bpf") {
    // A socket filter program of two instructions: "r0 = 0", "return".
    const std::uint64_t program[] = {0xb7, 0x95};
    union {
      struct {
        std::uint32_t type, instructions;
        std::uint64_t code, license;
      } load;
      char bytes[128];
    } attributes{};
    attributes.load = {1 /* socket filter */, 2, reinterpret_cast<std::uint64_t>(program),
                       reinterpret_cast<std::uint64_t>("GPL")};
    return Check(syscall(SYS_bpf, 5 /* load a program */, &attributes, sizeof attributes) >= 0, "bpf");
  }
  if (what == "perf") {
    // The task clock of this process alone.
    std::uint32_t attributes[32] = {1 /* software */, 128 /* its size */, 1 /* task clock */};
    return Check(syscall(SYS_perf_event_open, attributes, 0, -1, -1, 0) >= 0, "perf_event_open");
  }
  if (what == "userfaultfd") return Check(syscall(SYS_userfaultfd, O_CLOEXEC) >= 0, "userfaultfd");
  if (what == "unshare") return Check(unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0, "unshare");
  if (what == "clone3") {
    std::uint64_t arguments[11]{};  // a child that exits at once, as fork's
    arguments[4] = SIGCHLD;         // its exit signal
    const long child = syscall(SYS_clone3, arguments, sizeof arguments);
    if (child == 0) _exit(0);
    return Check(child > 0, "clone3");
  }
  if (what == "openat2") {
    std::uint64_t how[3] = {O_RDONLY, 0, 0};
    return Check(syscall(SYS_openat2, AT_FDCWD, "probe.in", how, sizeof how) >= 0, "openat2");
  }
  if (what == "mseal") {
    // Sealing no memory: a call newer than the filters' library (462 on
    // every architecture the kit is built for).
    return Check(syscall(462, nullptr, 0, 0) == 0, "mseal");
  }
  if (what == "personality") return Check(personality(0x0400000 /* reads imply running */) >= 0, "personality");
  if (what == "keyctl")
    return Check(syscall(SYS_keyctl, 0 /* the id of */, -3 /* its session keyring */, 0) >= 0, "keyctl");
  std::printf("probe.in: unknown call %.*s\n", static_cast<int>(what.size()), what.data());
  return 2;
}

// Lays a filter on this process and all it starts that fails each call
// that creates a Landlock ruleset, one whose flags are 0, then runs the
// program. The filter is for the system call numbers of the machine it is
// built for, on which it runs.
int FailRulesets(char** program) {
  constexpr auto kFlags = offsetof(seccomp_data, args) + 2 * sizeof(std::uint64_t);
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_landlock_create_ruleset, 0, 4),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlags),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 2),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlags + 4),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOMEM),
  };
  sock_fprog filters{sizeof filter / sizeof filter[0], filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filters) != 0) {
    return Failed("seccomp");
  }
  execv(program[0], program);
  return Failed("execv");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string_view(argv[1]) == "--fail-rulesets") return FailRulesets(argv + 2);
  std::ifstream in("probe.in");
  std::string action, argument;
  if (!(in >> action >> argument)) {
    std::printf("probe.in: no action\n");
    return 2;
  }
  in.close();
  const char* path = argument.c_str();
  if (action == "write") return WriteTo(argument, O_TRUNC);
  if (action == "read") return Read(argument);
  if (action == "create") return WriteTo(argument, O_CREAT | O_EXCL);
  if (action == "chmod") return Check(chmod(path, 04777) == 0, "chmod");
  if (action == "chown") return Check(chown(path, 65534, 65534) == 0, "chown");
  if (action == "utime") {
    const timeval epoch[2]{};
    return Check(utimes(path, epoch) == 0, "utimes");
  }
  if (action == "connect" || action == "bind") return Inet(SOCK_STREAM, 0, argument, action);
  if (action == "mptcp") return Inet(SOCK_STREAM, IPPROTO_MPTCP, argument, "connect");
  if (action == "udp") return Inet(SOCK_DGRAM, 0, argument, "udp");
  if (action == "listen") return Listen(argument);
  if (action == "unix") return Unix(argument);
  if (action == "serve-unix") return ServeUnix(argument);
  if (action == "packet") return Packet(argument);
  if (action == "klog") return KernelLog();
  if (action == "limit") {
    const rlimit none{0, 0};
    return Check(prlimit(Batchrun(), RLIMIT_FSIZE, &none, nullptr) == 0, "prlimit");
  }
  if (action == "renice")
    return Check(setpriority(PRIO_PROCESS, static_cast<id_t>(std::stoi(argument)), 19) == 0, "setpriority");
  if (action == "pin") {
    cpu_set_t first;
    CPU_ZERO(&first);
    CPU_SET(0, &first);
    return Check(sched_setaffinity(std::stoi(argument), sizeof first, &first) == 0, "sched_setaffinity");
  }
  if (action == "signal") return Check(kill(std::stoi(argument), SIGTERM) == 0, "kill");
  if (action == "shm") return SharedMemory(argument);
  if (action == "leave-shm") {
    return Check(shmget(static_cast<key_t>(std::stol(argument)), 1 << 20, IPC_CREAT | 0600) >= 0, "shmget");
  }
  if (action == "leave-msg")
    return Check(msgget(static_cast<key_t>(std::stol(argument)), IPC_CREAT | 0600) >= 0, "msgget");
  if (action == "key") return Key(argument);
  if (action == "output") return Check(ftruncate(1, 0) == 0 && fchmod(1, 0777) == 0, "ftruncate");
  if (action == "leave") return Leave(argument);
  if (action == "leave-world" || action == "leave-world-and-key") return LeaveWorld(argument, action.ends_with("key"));
  if (action == "find-world" || action == "find-world-and-key") return FindWorld(argument, action.ends_with("key"));
  if (action == "devices") return Devices();
  if (action == "status") return Status();
  if (action == "push" || action == "foreground") return AtTerminal(action, argument);
  if (action == "setuid") return SetUserId(argument);
  if (action == "open-write") {
    const int file = open(path, O_WRONLY);
    return Check(file >= 0, "open");
  }
  if (action == "create-setuid") {
    const int file = open(path, O_WRONLY | O_CREAT | O_EXCL, 06755);
    return Check(file >= 0, "open");
  }
  if (action == "whiteout") return Check(mknod(path, S_IFCHR | 0600, 0) == 0, "mknod");
  if (action == "add-key") {
    return Check(syscall(SYS_add_key, "user", path, "left", 4, -3 /* the session keyring */) >= 0, "add_key");
  }
  if (action == "call") return Call(argument);
  std::printf("probe.in: unknown action %s\n", action.c_str());
  return 2;
}
