// The host layer on DOS, for zemba and dorvak built as .COM programs: files
// by handle through the DOS services of int 21h, the device query, the
// interrupt vectors the programs take over for their run, the end with an
// exit code, and the few memory routines the compiler calls. The services
// of kestrin and batchrun (the program's file name, running a program) are
// not provided: neither is built for DOS.
#include <cstddef>
#include <cstdint>

#include "host/host.h"

// The interrupt handlers of the start-up code, and what they note.
extern "C" {
std::uint16_t dos_stack_top;  // the stack pointer DOS started the program with
void dos_break_handler();
void dos_critical_handler();
void dos_divide_handler();
volatile std::uint8_t dos_break_seen;
volatile std::uint8_t dos_critical_seen;
volatile std::uint16_t dos_critical_code;  // the device error code in its low byte
void dos_start();
[[noreturn]] void dos_divide_error();
}

namespace host {
namespace {

// The highest device error code a critical error hands over; the codes
// above it are taken as the general failure.
constexpr std::uint16_t kHighestDeviceError = 0x0C;
// The exit code after a division by zero, which nothing in the programs
// can cause.
constexpr int kDivideErrorExit = 200;

struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};

// Calls DOS; true when it reports success (carry clear). The registers
// come back as DOS left them.
bool Dos(Registers& r) {
  bool failed;
  asm volatile("int $0x21" : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "=@ccc"(failed) : : "si", "di", "memory");
  return !failed;
}

// What a call of DOS that a break may stop came to.
enum class Asked { kNot, kDone, kFailed };

// Calls DOS unless a break has been noted: interrupts are held off from
// the look at the handlers' note to the int 21h, so that no break can come
// between the two. One that comes then reaches the program during the
// call, once DOS lets interrupts in, and is taken when DOS has answered.
Asked DosUnlessBroken(Registers& r) {
  std::uint8_t asked = 0, failed = 0;
  asm volatile(
      "cli\n\t"
      "cmpb $0, %[seen]\n\t"
      "jne 1f\n\t"
      "int $0x21\n\t"
      "setc %[failed]\n\t"
      "movb $1, %[asked]\n"
      "1:\n\t"
      "sti"
      : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), [asked] "+m"(asked), [failed] "+m"(failed)
      : [seen] "m"(dos_break_seen)
      : "si", "di", "memory", "cc");
  if (!asked) return Asked::kNot;
  return failed ? Asked::kFailed : Asked::kDone;
}

// An offset in the program's one segment, as the DOS services take it.
std::uint16_t Offset(const void* address) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(address));
}

std::uint16_t ProgramSegment() {
  std::uint16_t segment;
  asm("mov %%cs, %0" : "=r"(segment));
  return segment;
}

// The vectors taken over for the run, with the handler each gets and the
// vector it had before.
struct Vector {
  std::uint8_t number;
  void (*handler)();
  std::uint16_t oldOffset = 0, oldSegment = 0;
};

// DOS's Ctrl-C and critical-error vectors come first and go back last: DOS
// itself gives those two back when it ends a program, but not the others,
// so that a Ctrl-C or a critical error that DOS's own handlers answered by
// ending the program would leave them pointing into memory DOS then frees.
// While the divide-error or the keyboard's break vector is the program's,
// both of DOS's are too.
Vector vectors[] = {
    {0x23, dos_break_handler},     // Ctrl-C and Ctrl-Break as DOS sees them
    {0x24, dos_critical_handler},  // critical error
    {0x00, dos_divide_handler},    // divide error
    {0x1B, dos_break_handler},     // Ctrl-Break from the keyboard
};

void SetVector(std::uint8_t number, std::uint16_t segment, std::uint16_t offset) {
  asm volatile("pushw %%ds\n\tmovw %1, %%ds\n\tint $0x21\n\tpopw %%ds"
               :
               : "a"(static_cast<std::uint16_t>(0x2500 | number)), "r"(segment), "d"(offset)
               : "memory");
}

void TakeVectors() {
  for (Vector& vector : vectors) {
    std::uint16_t segment, offset;
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %0\n\tpopw %%es"
                 : "=r"(segment), "=b"(offset)
                 : "a"(static_cast<std::uint16_t>(0x3500 | vector.number))
                 : "memory");
    vector.oldSegment = segment;
    vector.oldOffset = offset;
    SetVector(vector.number, ProgramSegment(), Offset(reinterpret_cast<const void*>(vector.handler)));
  }
}

void GiveVectorsBack() {
  for (std::size_t left = sizeof vectors / sizeof vectors[0]; left > 0; --left) {
    const Vector& vector = vectors[left - 1];
    SetVector(vector.number, vector.oldSegment, vector.oldOffset);
  }
}

bool watching = false;

// True once for each Ctrl-Break that came while interrupts are watched.
bool Interrupted() {
  if (!watching || !dos_break_seen) return false;
  dos_break_seen = 0;
  return true;
}

// The outcome of a call that has been carried out: a Ctrl-Break that came
// before it or while DOS carried it out is reported in place of the
// call's own outcome, whose effect stays (a file opened stays open, bytes
// read or written are counted).
int Taken(int error) { return Interrupted() ? kInterrupted : error; }

// The error a failed call reports: after a critical error, which the
// handler answered "fail", the device's error code above the
// write-protected one (DOS itself returns 83 then); otherwise the code DOS
// returned, as it returned it.
int ErrorOf(std::uint16_t code) {
  if (!dos_critical_seen) return code;
  dos_critical_seen = 0;
  const std::uint16_t device = dos_critical_code & 0xFF;
  return kWriteProtected + (device < kHighestDeviceError ? device : kHighestDeviceError);
}

// DOS takes names as texts ending in a zero byte.
struct Name {
  char text[80] = {};
  explicit Name(std::string_view name) {
    for (std::size_t i = 0; i < name.size() && i + 1 < sizeof text; ++i) text[i] = name[i];
  }
};

// Every call but the close looks for a break right before it asks DOS, with
// no gap a break could come in (DosUnlessBroken), and does nothing when one
// came; each looks again once DOS has answered. This asks DOS for such a
// call: DOS's outcome, or the break that stopped it, taken.
Asked Ask(Registers& r) {
  if (!watching) return Dos(r) ? Asked::kDone : Asked::kFailed;
  const Asked asked = DosUnlessBroken(r);
  if (asked == Asked::kNot) Interrupted();
  return asked;
}

Opened Open(Registers r, std::string_view name) {
  const Name path(name);
  r.dx = Offset(path.text);
  switch (Ask(r)) {
    case Asked::kNot:
      return {-1, kInterrupted};
    case Asked::kFailed:
      return {-1, Taken(ErrorOf(r.ax))};
    case Asked::kDone:
      break;
  }
  return {r.ax, Taken(kOk)};
}

// A read or a write asked of DOS: the bytes it moved and its error, which
// is whenShort when DOS moved fewer than the size asked.
Transfer Move(Registers& r, std::size_t size, int whenShort) {
  switch (Ask(r)) {
    case Asked::kNot:
      return {0, kInterrupted};
    case Asked::kFailed:
      return {0, Taken(ErrorOf(r.ax))};
    case Asked::kDone:
      break;
  }
  return {r.ax, Taken(r.ax < size ? whenShort : kOk)};
}

}  // namespace

Opened OpenRead(std::string_view name) {
  Registers r;
  r.ax = 0x3D20;  // read access, others may read
  return Open(r, name);
}

Opened Create(std::string_view name) {
  Registers r;
  r.ax = 0x3C00;  // cx = 0: a plain file
  return Open(r, name);
}

Transfer Read(Handle handle, std::span<char> into) {
  Registers r;
  r.ax = 0x3F00;
  r.bx = static_cast<std::uint16_t>(handle);
  r.cx = static_cast<std::uint16_t>(into.size() < 0xFF00 ? into.size() : 0xFF00);
  r.dx = Offset(into.data());
  return Move(r, r.cx, kOk);  // a short read is the end of the file, or a line from a device
}

Transfer Write(Handle handle, std::span<const char> block) {
  if (block.empty()) return {};
  Registers r;
  r.ax = 0x4000;
  r.bx = static_cast<std::uint16_t>(handle);
  r.cx = static_cast<std::uint16_t>(block.size());
  r.dx = Offset(block.data());
  return Move(r, block.size(), kDiskFull);
}

// The handle is closed whatever the break: one that came before the close
// is reported as one that came during it.
int Close(Handle handle) {
  Registers r;
  r.ax = 0x3E00;
  r.bx = static_cast<std::uint16_t>(handle);
  return Taken(Dos(r) ? kOk : ErrorOf(r.ax));
}

// A handle DOS does not know is taken as a file's: the writes to it then
// tell what is wrong.
Device QueryDevice(Handle handle) {
  Registers r;
  r.ax = 0x4400;
  r.bx = static_cast<std::uint16_t>(handle);
  const Asked asked = Ask(r);
  if (asked == Asked::kNot) return {false, kInterrupted};
  return {asked == Asked::kDone && (r.dx & 0x80) != 0, Taken(kOk)};
}

// Handle 1 is the standard output the process was started with: the
// programs open their files on handles of their own and never change it.
// DOS's own character output (function 06h) goes to the same handle, so a
// report written there by function 40h lands where 06h would put it, also
// when the command line redirects it.
Handle StandardOutput() { return 1; }
Handle StandardError() { return 2; }

void WatchInterrupt() { watching = true; }

// The handlers stay until the end gives the vectors back; a break that
// reaches them from now on is noted and never looked at.
bool StopWatchingInterrupt() {
  const bool seen = Interrupted();
  watching = false;
  return seen;
}

void Exit(int code) {
  GiveVectorsBack();
  Registers r;
  r.ax = static_cast<std::uint16_t>(0x4C00 | (code & 0xFF));
  Dos(r);
  for (;;) {
  }
}

}  // namespace host

extern "C" {

// Called by the start-up code before main: the vectors are taken over for
// the run, and every end through host::Exit gives them back.
void dos_start() { host::TakeVectors(); }

// A division by zero cannot go on: the program ends, the vectors given back.
void dos_divide_error() { host::Exit(host::kDivideErrorExit); }

// The memory routines the compiler's code calls.
// With the string instructions, on the program's one segment (DS and ES
// both name it, and the direction flag is clear but for the moment memmove
// sets it).
void* memcpy(void* to, const void* from, std::size_t count) {
  void* t = to;
  asm volatile("rep movsb" : "+D"(t), "+S"(from), "+c"(count) : : "memory");
  return to;
}

void* memmove(void* to, const void* from, std::size_t count) {
  if (to <= from || count == 0) return memcpy(to, from, count);
  const char* f = static_cast<const char*>(from) + count - 1;
  char* t = static_cast<char*>(to) + count - 1;
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(t), "+S"(f), "+c"(count) : : "memory");
  return to;
}

void* memset(void* to, int byte, std::size_t count) {
  void* t = to;
  asm volatile("rep stosb" : "+D"(t), "+c"(count) : "a"(byte) : "memory");
  return to;
}

void* memchr(const void* in, int byte, std::size_t count) {
  const auto* p = static_cast<const unsigned char*>(in);
  for (; count > 0; --count, ++p) {
    if (*p == static_cast<unsigned char>(byte)) return const_cast<unsigned char*>(p);
  }
  return nullptr;
}

std::size_t strlen(const char* text) {
  std::size_t length = 0;
  while (text[length]) ++length;
  return length;
}

}  // extern "C"
