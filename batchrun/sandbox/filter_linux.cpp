// The third wall of a confinement on Linux: system-call filters, built
// once and laid on the program's own process among its last steps, just
// before Landlock's rules (which the filters let through). The kernel takes the strictest answer of all the filters a
// process has. The first, built with libseccomp, lets everything through
// but what it refuses: the calls refused outright, by name; those it
// cannot look into, refused as a kernel without them would (ENOSYS, from
// which the C library falls back); and, by their arguments, set-ID modes,
// device nodes, nested namespaces, socket families, terminal controls and
// personalities. The second, of three instructions an architecture,
// refuses so every call numbered above the highest this library knows:
// those newer than it, whose arguments it cannot know. (A filter that
// names every call it lets through instead is seven times as long, and
// laying it would cost each program more than a millisecond.)
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "batchrun/sandbox/sandbox.h"
#include "batchrun/sandbox/walls_linux.h"

namespace sandbox {
namespace {

// The calls a confined program is refused outright (EPERM): the kernel's
// keys, which no namespace holds; nested namespaces; the mount calls;
// those that reach into the kernel itself or past the other walls (BPF,
// performance events, faults handled in user space, a ring of calls that
// the filter never sees, loading a kernel or a module); and those that set
// what the whole machine shares, which no capability of its allows anyway.
constexpr const char* kRefused[] = {"add_key",
                                    "keyctl",
                                    "request_key",
                                    "unshare",
                                    "setns",
                                    "mount",
                                    "umount",
                                    "umount2",
                                    "pivot_root",
                                    "chroot",
                                    "fsopen",
                                    "fsconfig",
                                    "fsmount",
                                    "fspick",
                                    "move_mount",
                                    "open_tree",
                                    "mount_setattr",
                                    "bpf",
                                    "perf_event_open",
                                    "userfaultfd",
                                    "io_uring_setup",
                                    "io_uring_enter",
                                    "io_uring_register",
                                    "kexec_load",
                                    "kexec_file_load",
                                    "init_module",
                                    "finit_module",
                                    "delete_module",
                                    "create_module",
                                    "query_module",
                                    "get_kernel_syms",
                                    "uselib",
                                    "lookup_dcookie",
                                    "nfsservctl",
                                    "open_by_handle_at",
                                    "acct",
                                    "quotactl",
                                    "quotactl_fd",
                                    "swapon",
                                    "swapoff",
                                    "reboot",
                                    "syslog",
                                    "sethostname",
                                    "setdomainname",
                                    "settimeofday",
                                    "stime",
                                    "clock_settime",
                                    "clock_adjtime",
                                    "ioperm",
                                    "iopl",
                                    "vm86",
                                    "vm86old",
                                    "sysfs",
                                    "ustat",
                                    "_sysctl",
                                    "vhangup"};

// The calls refused as a kernel without them would, which the C library
// falls back from: their arguments are in memory the filter cannot read
// (a new process's namespaces, a file's mode on creation). The call that
// carries the socket calls in memory on 32-bit x86 and s390x (socketcall)
// is refused too, for the same reason: where the C library makes its
// sockets through it, they find no family.
constexpr const char* kUnknown[] = {"clone3", "openat2", "socketcall"};

// The bits of a personality a program may set: the 32-bit one and the
// one that names an older kernel; any other is refused (the question of
// which it has, all bits set, among them).
constexpr std::uint64_t kPersonalityBits = 0x8 | 0x20000;

// The calls that set a file's mode, with the number of the argument that
// holds it; set-user-ID and set-group-ID bits are refused in each, and a
// device (or a whiteout, which is one) in the two that make nodes.
struct ModeCall {
  const char* name;
  unsigned argument;
};
constexpr ModeCall kModeCalls[] = {{"chmod", 1},   {"fchmod", 1}, {"fchmodat", 2}, {"fchmodat2", 2},
                                   {"open", 2},    {"openat", 3}, {"creat", 1},    {"mkdir", 1},
                                   {"mkdirat", 2}, {"mknod", 1},  {"mknodat", 2}};

// A new process's namespace flags in clone, refused.
constexpr std::uint64_t kNamespaceFlags[] = {CLONE_NEWNS,   CLONE_NEWCGROUP, CLONE_NEWUTS, CLONE_NEWIPC,
                                             CLONE_NEWUSER, CLONE_NEWPID,    CLONE_NEWNET};
#if defined(__s390x__)
constexpr unsigned kCloneFlags = 1;  // s390x's clone takes the stack first
#else
constexpr unsigned kCloneFlags = 0;
#endif

// The socket families a confined program may use: those its network
// namespace holds, in its empty network, and local ones. The others
// (virtual machine sockets, which reach the machine's host, Bluetooth,
// the kernel's crypto, and the rest) are refused as a kernel without them
// would refuse them.
constexpr int kFamilies[] = {AF_UNIX, AF_INET, AF_INET6, AF_NETLINK, AF_PACKET};

// The terminal controls that push input or reach the console, refused.
constexpr unsigned long kControls[] = {TIOCSTI, TIOCLINUX};

// A filter's program as the kernel takes it, exported from the library.
std::string Exported(scmp_filter_ctx filter, std::string& why) {
  const int memory = memfd_create("filter", MFD_CLOEXEC);
  std::string program;
  if (memory < 0) {
    why = std::string("no memory file to build the system-call filter in: ") + std::strerror(errno);
    return program;
  }
  const int exported = seccomp_export_bpf(filter, memory);
  const off_t size = lseek(memory, 0, SEEK_END);
  if (exported != 0 || size <= 0 || size % static_cast<off_t>(sizeof(sock_filter)) != 0) {
    why = std::string("the system-call filter could not be built: ") + std::strerror(exported != 0 ? -exported : EIO);
  } else {
    program.resize(static_cast<std::size_t>(size));
    if (pread(memory, program.data(), program.size(), 0) != size) {
      why = std::string("the system-call filter could not be read back: ") + std::strerror(errno);
      program.clear();
    }
  }
  close(memory);
  return program;
}

// The architectures whose calls a program here may make: this one, and
// on a 64-bit x86 system the 32-bit one too, whose programs a contest
// runs. A call of any other (x32's among them) ends the process.
std::vector<std::uint32_t> Architectures() {
  std::vector<std::uint32_t> architectures{seccomp_arch_native()};
  if (architectures[0] == SCMP_ARCH_X86_64) architectures.push_back(SCMP_ARCH_X86);
  return architectures;
}

// The filter's base: a refusal (or, for a call of another architecture,
// the process's end) unless a rule says otherwise, with its rules in a
// tree rather than a list.
scmp_filter_ctx NewFilter(std::uint32_t otherwise) {
  const scmp_filter_ctx filter = seccomp_init(otherwise);
  if (filter == nullptr) return nullptr;
  bool made = seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) == 0 &&
              seccomp_attr_set(filter, SCMP_FLTATR_CTL_OPTIMIZE, 2) == 0;
  for (const std::uint32_t architecture : Architectures()) {
    const int added = seccomp_arch_add(filter, architecture);
    made = made && (added == 0 || added == -EEXIST);
  }
  if (!made) {
    seccomp_release(filter);
    return nullptr;
  }
  return filter;
}

// The calls refused by name, on every architecture the filter is for.
bool AddCalls(scmp_filter_ctx filter) {
  const auto refuse = [filter](const char* name, unsigned number) {
    const int call = seccomp_syscall_resolve_name(name);
    return call == __NR_SCMP_ERROR || seccomp_rule_add(filter, SCMP_ACT_ERRNO(number), call, 0) == 0;
  };
  for (const char* name : kRefused) {
    if (!refuse(name, EPERM)) return false;
  }
  for (const char* name : kUnknown) {
    if (!refuse(name, ENOSYS)) return false;
  }
  return true;
}

// The highest number of a call this library knows on the architecture.
int HighestKnown(std::uint32_t architecture) {
  int highest = -1;
  for (int number = 0; number < 4096; ++number) {
    char* name = seccomp_syscall_resolve_num_arch(architecture, number);
    if (name != nullptr) highest = number;
    std::free(name);
  }
  return highest;
}

// The second filter: for each architecture, a call numbered above the
// highest the library knows is refused as absent.
std::string NewerCallsRefused() {
  std::vector<sock_filter> program{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch))};
  const std::vector<std::uint32_t> architectures = Architectures();
  const auto blocks = static_cast<unsigned>(architectures.size());
  for (unsigned at = 0; at < blocks; ++at) {
    // From the third instruction of this block, the two returns that end
    // the program lie past the blocks that follow.
    const auto past = static_cast<unsigned char>(3 * (blocks - at - 1));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, architectures[at], 0, 2));
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K,
                               static_cast<std::uint32_t>(HighestKnown(architectures[at]) + 1),
                               static_cast<unsigned char>(past + 1), past));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS));
  return {reinterpret_cast<const char*>(program.data()), program.size() * sizeof(sock_filter)};
}

// The second filter, of the calls' arguments. A call this architecture
// lacks (chmod on arm64, which has only fchmodat) is passed over.
bool AddArguments(scmp_filter_ctx filter) {
  const auto refuse = [filter](const char* name, unsigned number, scmp_arg_cmp comparison) {
    const int call = seccomp_syscall_resolve_name(name);
    return call < 0 || seccomp_rule_add(filter, SCMP_ACT_ERRNO(number), call, 1, comparison) == 0;
  };
  for (const ModeCall& mode : kModeCalls) {
    const auto masked = [&mode](std::uint64_t mask, std::uint64_t value) {
      return SCMP_CMP(mode.argument, SCMP_CMP_MASKED_EQ, mask, value);
    };
    if (!refuse(mode.name, EPERM, masked(S_ISUID, S_ISUID)) || !refuse(mode.name, EPERM, masked(S_ISGID, S_ISGID)))
      return false;
    if (std::string_view(mode.name).starts_with("mknod") &&
        (!refuse(mode.name, EPERM, masked(S_IFMT, S_IFCHR)) || !refuse(mode.name, EPERM, masked(S_IFMT, S_IFBLK))))
      return false;
  }
  for (const std::uint64_t flag : kNamespaceFlags) {
    if (!refuse("clone", EPERM, SCMP_CMP(kCloneFlags, SCMP_CMP_MASKED_EQ, flag, flag))) return false;
  }
  // Each family that is not one of those allowed, by the ranges between
  // them (the families are in order), and every number above the last.
  for (const char* call : {"socket", "socketpair"}) {
    int family = 0;
    for (const int allowed : kFamilies) {
      for (; family < allowed; ++family) {
        if (!refuse(call, EAFNOSUPPORT, SCMP_A0(SCMP_CMP_EQ, static_cast<std::uint64_t>(family)))) return false;
      }
      family = allowed + 1;
    }
    if (!refuse(call, EAFNOSUPPORT, SCMP_A0(SCMP_CMP_GE, static_cast<std::uint64_t>(family)))) return false;
  }
  for (std::uint64_t bit = 1; bit < (1ULL << 32); bit <<= 1) {
    if ((bit & kPersonalityBits) == 0 && !refuse("personality", EPERM, SCMP_A0(SCMP_CMP_MASKED_EQ, bit, bit))) {
      return false;
    }
  }
  for (const unsigned long control : kControls) {
    if (!refuse("ioctl", EPERM, SCMP_A1(SCMP_CMP_MASKED_EQ, 0xffffffff, control))) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> MakeCallFilters(std::string& why) {
  std::vector<std::string> programs;
  const scmp_filter_ctx filter = NewFilter(SCMP_ACT_ALLOW);
  if (filter == nullptr || !AddCalls(filter) || !AddArguments(filter)) {
    why = "the system-call filter could not be built on this system";
  } else {
    programs.push_back(Exported(filter, why));
    programs.push_back(NewerCallsRefused());
  }
  if (filter != nullptr) seccomp_release(filter);
  if (!why.empty()) programs.clear();
  return programs;
}

bool LayCallFilters(const Confinement& confinement) {
  for (const std::string& program : confinement.callFilters) {
    sock_fprog filter{static_cast<unsigned short>(program.size() / sizeof(sock_filter)),
                      reinterpret_cast<sock_filter*>(const_cast<char*>(program.data()))};
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) return false;
  }
  return true;
}

}  // namespace sandbox
