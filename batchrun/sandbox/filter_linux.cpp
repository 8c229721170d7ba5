// The third wall of a confinement on Linux: system-call filters, built
// once with libseccomp and laid on the program's own process last, after
// Landlock's rules. Two filters, as the kernel takes the strictest answer
// of all a process has: the first lets through each call the library
// knows but those refused outright, and refuses, as a kernel without them
// would (ENOSYS, from which the C library falls back), those it cannot
// look into and those newer than the library; the second, which lets
// everything else through, looks into the arguments of the calls whose
// arguments say what is refused.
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
#include <cstdlib>
#include <cstring>
#include <set>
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
                                    "request_key",  // keys
                                    "unshare",
                                    "setns",  // namespaces
                                    "mount",
                                    "umount",
                                    "umount2",
                                    "pivot_root",
                                    "chroot",
                                    "fsopen",
                                    "fsconfig",
                                    "fsmount",  // mounts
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
// (a new process's namespaces, a file's mode on creation). The 32-bit x86
// calls that carry the socket calls in memory (socketcall) are refused
// too, for the same reason: such a program's sockets find no family.
constexpr const char* kUnknown[] = {"clone3", "openat2"};

// The personalities a program may take: the usual one, the 32-bit one,
// the one that names an older kernel, and the question of which it has.
constexpr std::uint64_t kPersonalities[] = {0x0, 0x8, 0x20000, 0x20008, 0xffffffff};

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

bool Refused(std::string_view name) {
  for (const char* each : kRefused) {
    if (name == each) return true;
  }
  return false;
}

// The first filter, of the calls by name: each that the library has a
// name for on one of the architectures, added by that name to all of them
// (the library gives a call this architecture lacks a number of its own).
bool AddCalls(scmp_filter_ctx filter) {
  constexpr int kHighestCall = 1023;
  std::set<std::string, std::less<>> added;
  for (const std::uint32_t architecture : Architectures()) {
    for (int number = 0; number <= kHighestCall; ++number) {
      char* name = seccomp_syscall_resolve_num_arch(architecture, number);
      if (name == nullptr) continue;
      const std::string known = name;
      std::free(name);
      if (!added.insert(known).second) continue;
      const int call = seccomp_syscall_resolve_name(known.c_str());
      if (call == __NR_SCMP_ERROR) return false;
      int done = 0;
      if (Refused(known)) {
        done = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), call, 0);
      } else if (known == kUnknown[0] || known == kUnknown[1] || known == "socketcall") {
        done = 0;  // the filter's own refusal
      } else if (known == "personality") {
        for (const std::uint64_t persona : kPersonalities) {
          if (done == 0)
            done = seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1, SCMP_A0(SCMP_CMP_MASKED_EQ, 0xffffffff, persona));
        }
      } else {
        done = seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0);
      }
      if (done != 0) return false;
    }
  }
  return true;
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
  for (const unsigned long control : kControls) {
    if (!refuse("ioctl", EPERM, SCMP_A1(SCMP_CMP_MASKED_EQ, 0xffffffff, control))) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> MakeCallFilters(std::string& why) {
  std::vector<std::string> programs;
  const scmp_filter_ctx calls = NewFilter(SCMP_ACT_ERRNO(ENOSYS));
  const scmp_filter_ctx arguments = NewFilter(SCMP_ACT_ALLOW);
  if (calls == nullptr || arguments == nullptr || !AddCalls(calls) || !AddArguments(arguments)) {
    why = "the system-call filter could not be built on this system";
  } else {
    for (const scmp_filter_ctx filter : {calls, arguments}) {
      if (why.empty()) programs.push_back(Exported(filter, why));
    }
  }
  if (calls != nullptr) seccomp_release(calls);
  if (arguments != nullptr) seccomp_release(arguments);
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
