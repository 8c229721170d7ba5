// probe.com, a DOS program of the tests: runs the program named on its
// command line and, at that program's first read (or write), delivers what
// the mode letter before the name asks for, the way the machine would:
//   V  nothing;
//   B  Ctrl-Break, through interrupt 1Bh as the keyboard raises it (b: at
//      the first write);
//   C  Ctrl-C, through interrupt 23h as DOS raises it;
//   D  a division by zero, through interrupt 00h as the processor raises it;
//   W  at the first write, the critical error of a write-protected disk,
//      through interrupt 24h as DOS raises it, failing the write with
//      DOS's code 83 when the handler answers "fail";
//   F  nothing, but the program starts with every handle of its own but
//      one taken by files the probe holds open, which it inherits;
//   E  Ctrl-Break as for B, at the program's first close: the output's, at
//      the end of zemba and of dorvak;
//   L  the same at its second close: zemba's input, its last;
//   M  nothing at the first write, but the program starts in a free block
//      smaller than 64 KiB, of the size given in hexadecimal paragraphs
//      after the letter ("M 01E6 \ZEMBA.COM"), with the block and 64 KiB
//      of memory from its start on filled with known content.
// It writes PROBE.TXT: the divide-error, Ctrl-Break, Ctrl-C and
// critical-error vectors before the run, at the read, write or close and
// after the run, and the program's exit code and how it ended; it exits
// with that exit code. In mode M it adds the size of the program's block at
// its first write, whether the program was loaded in the block, whether the
// memory above the block is as it was and whether DOS's chain of memory
// blocks still holds, and writes the block as the program left it to
// HOLE.BIN.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/host.h"
#include "runtime/fixedtext.h"

extern "C" {
extern const volatile char dos_command_tail[128];
void probe_dos_hook();
std::uint16_t probe_old_dos[2];  // offset, segment
volatile std::uint8_t probe_armed;
std::uint8_t probe_trigger;  // the DOS function the mode waits for
std::uint32_t probe_saved_esp;
std::uint16_t probe_saved_ss;
std::uint32_t probe_exec_esp;
alignas(4) std::uint8_t probe_stack[2048];
std::uint8_t probe_act();
}

// The hook of interrupt 21h: the armed function is acted on once, on the
// probe's own stack and segments; every call then goes on to DOS, unless
// the action failed it.
asm(R"(
        .code16gcc
        .text
        .globl probe_dos_hook
probe_dos_hook:
        cmpb    $0, %cs:probe_armed
        je      1f
        cmpb    %cs:probe_trigger, %ah
        je      2f
1:      ljmpw   *%cs:probe_old_dos
2:      movb    $0, %cs:probe_armed
        pushal
        pushw   %ds
        pushw   %es
        movw    %ss, %cs:probe_saved_ss
        movl    %esp, %cs:probe_saved_esp
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movl    $probe_stack + 2048, %esp
        calll   probe_act
        movw    %cs:probe_saved_ss, %ss
        movl    %cs:probe_saved_esp, %esp
        popw    %es
        popw    %ds
        testb   %al, %al
        popal
        jz      1b
        movw    $83, %ax
        stc
        lretw   $2
)");

namespace {

constexpr std::uint8_t kVectors[] = {0x00, 0x1B, 0x23, 0x24};

std::uint16_t Offset(const void* address) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(address));
}

char mode = 'V';
runtime::FixedText<320> report;

void AppendHex(std::uint16_t value) {
  for (int shift = 12; shift >= 0; shift -= 4) report += "0123456789ABCDEF"[value >> shift & 0xF];
}

// The vectors as the interrupt table at 0000:0000 holds them.
void AppendVectors(std::string_view label) {
  report += label;
  for (const std::uint8_t number : kVectors) {
    std::uint16_t offset, segment;
    asm volatile(
        "pushw %%ds\n\txorw %%dx, %%dx\n\tmovw %%dx, %%ds\n\tmovw (%%bx), %%ax\n\tmovw 2(%%bx), %%dx\n\tpopw %%ds"
        : "=a"(offset), "=d"(segment)
        : "b"(static_cast<std::uint16_t>(number * 4))
        : "memory");
    report += ' ';
    AppendHex(segment);
    report += ':';
    AppendHex(offset);
  }
  report += "\r\n";
}

void Raise(std::uint8_t number) {
  switch (number) {
    case 0x00:
      asm volatile("int $0x00" ::: "memory");
      break;
    case 0x1B:
      asm volatile("int $0x1b" ::: "memory");
      break;
    case 0x23:
      asm volatile("int $0x23" ::: "memory");
      break;
  }
}

// The critical error DOS raises for a write to a write-protected disk in
// drive C:, with fail, retry and ignore allowed; true when the handler
// answers "fail".
bool WriteProtectedDisk() {
  std::uint16_t ax = 0x3F02;  // a write in the data area; drive 2
  asm volatile("int $0x24" : "+a"(ax) : "D"(static_cast<std::uint16_t>(0)) : "bx", "cx", "dx", "si", "memory");
  return (ax & 0xFF) == 3;
}

struct ExecBlock {
  std::uint16_t environment = 0;  // the probe's own
  std::uint16_t tailOffset, tailSegment;
  std::uint16_t fcb1Offset, fcb1Segment;
  std::uint16_t fcb2Offset, fcb2Segment;
} __attribute__((packed));

std::uint16_t Segment() {
  std::uint16_t segment;
  asm("movw %%cs, %0" : "=r"(segment));
  return segment;
}

void SetVector(std::uint8_t number, std::uint16_t segment, std::uint16_t offset) {
  asm volatile("pushw %%ds\n\tmovw %1, %%ds\n\tint $0x21\n\tpopw %%ds"
               :
               : "a"(static_cast<std::uint16_t>(0x2500 | number)), "r"(segment), "d"(offset)
               : "memory");
}

// Runs the program; DOS's error code when it could not.
int Exec(const char* name) {
  static const char tail[] = {0, '\r'};
  const std::uint16_t segment = Segment();
  ExecBlock block{0, Offset(tail), segment, 0x5C, segment, 0x6C, segment};
  std::uint16_t ax = 0x4B00;
  bool failed;
  asm volatile(
      "pushl %%ebp\n\t"
      "movl %%esp, %%cs:probe_exec_esp\n\t"
      "int $0x21\n\t"
      "movw %%cs, %%bp\n\t"
      "movw %%bp, %%ss\n\t"
      "movl %%cs:probe_exec_esp, %%esp\n\t"
      "movw %%bp, %%ds\n\t"
      "movw %%bp, %%es\n\t"
      "popl %%ebp"
      : "+a"(ax), "=@ccc"(failed)
      : "d"(Offset(name)), "b"(Offset(&block))
      : "cx", "si", "di", "memory");
  return failed ? ax : 0;
}

// A byte of memory, at a paragraph and an offset in it.
std::uint8_t Peek(std::uint16_t segment, std::uint16_t offset) {
  std::uint8_t byte;
  asm volatile("pushw %%es\n\tmovw %1, %%es\n\tmovb %%es:(%%bx), %0\n\tpopw %%es"
               : "=q"(byte)
               : "r"(segment), "b"(offset)
               : "memory");
  return byte;
}

void Poke(std::uint16_t segment, std::uint16_t offset, std::uint8_t byte) {
  asm volatile("pushw %%es\n\tmovw %0, %%es\n\tmovb %2, %%es:(%%bx)\n\tpopw %%es"
               :
               : "r"(segment), "b"(offset), "q"(byte)
               : "memory");
}

// The known content: a byte of its own for every offset from the start of
// the block the program is given, also past the block.
std::uint8_t Pattern(std::uint32_t offset) { return static_cast<std::uint8_t>(offset * 7 + (offset >> 8) + 0x5B); }

// The DOS memory services: a block of the paragraphs asked for (0 when
// there is none that large; the paragraphs are then the largest free
// block's), a block's new size, a block given back.
std::uint16_t Allocate(std::uint16_t& paragraphs) {
  std::uint16_t ax = 0x4800;
  bool failed;
  asm volatile("int $0x21" : "+a"(ax), "+b"(paragraphs), "=@ccc"(failed) : : "memory");
  return failed ? 0 : ax;
}

void Resize(std::uint16_t segment, std::uint16_t paragraphs) {
  asm volatile("pushw %%es\n\tmovw %1, %%es\n\tint $0x21\n\tpopw %%es"
               :
               : "a"(static_cast<std::uint16_t>(0x4A00)), "r"(segment), "b"(paragraphs)
               : "memory");
}

void Free(std::uint16_t segment) {
  asm volatile("pushw %%es\n\tmovw %1, %%es\n\tint $0x21\n\tpopw %%es"
               :
               : "a"(static_cast<std::uint16_t>(0x4900)), "r"(segment)
               : "memory");
}

// The shape of memory for mode M: the probe takes every free block, then
// leaves free a small block for the program's copy of the environment,
// which DOS places first, and the hole, the block the program is loaded
// in as the largest free one; the guard above the hole stays taken.
constexpr std::uint16_t kEnvironmentRoom = 0x40;
constexpr std::uint16_t kCheckedAbove = 0x1100;  // paragraphs past the hole's start
std::uint16_t hole, holeParagraphs;
std::uint8_t guardHeader[16];  // the header of the guard's block, before the run

// False when memory could not be shaped so.
bool ShapeMemory() {
  std::uint16_t taken[16] = {}, count = 0;
  for (; count < 16; ++count) {
    std::uint16_t paragraphs = 0xFFFF;
    Allocate(paragraphs);
    if (paragraphs == 0 || (taken[count] = Allocate(paragraphs)) == 0) break;
  }
  if (count == 0) return false;
  Resize(taken[0], kEnvironmentRoom);
  std::uint16_t one = 1, asked = holeParagraphs, rest = 0xFFFF;
  const std::uint16_t separator = Allocate(one);  // keeps the two free blocks apart
  hole = Allocate(asked);
  Allocate(rest);
  const std::uint16_t guard = rest > kCheckedAbove ? Allocate(rest) : 0;
  if (separator == 0 || hole == 0 || guard != hole + holeParagraphs + 1) return false;
  for (std::uint16_t at = 0; at < 16; ++at) guardHeader[at] = Peek(hole + holeParagraphs, at);
  for (std::uint32_t offset = 0; offset < std::uint32_t{kCheckedAbove} * 16; ++offset) {
    if (offset >> 4 != holeParagraphs) {
      Poke(static_cast<std::uint16_t>(hole + (offset >> 4)), offset & 15, Pattern(offset));
    }
  }
  Free(taken[0]);
  Free(hole);
  return true;
}

// Whether a byte above the hole, at an offset from the hole's start, is as
// it was before the run.
bool AsBefore(std::uint32_t offset) {
  const std::uint8_t byte = Peek(static_cast<std::uint16_t>(hole + (offset >> 4)), offset & 15);
  return byte == (offset >> 4 == holeParagraphs ? guardHeader[offset & 15] : Pattern(offset));
}

// The runs of bytes above the hole that the run changed, as offsets from
// the hole's start: " first-last" each, at most four of them.
void AppendChangedAbove() {
  int runs = 0;
  std::uint32_t offset = std::uint32_t{holeParagraphs} * 16;
  const std::uint32_t end = std::uint32_t{kCheckedAbove} * 16;
  while (offset < end && runs < 4) {
    if (AsBefore(offset)) {
      ++offset;
      continue;
    }
    const std::uint32_t first = offset;
    while (offset < end && !AsBefore(offset)) ++offset;
    report += ' ';
    AppendHex(static_cast<std::uint16_t>(first >> 16));
    AppendHex(static_cast<std::uint16_t>(first));
    report += '-';
    AppendHex(static_cast<std::uint16_t>((offset - 1) >> 16));
    AppendHex(static_cast<std::uint16_t>(offset - 1));
    ++runs;
  }
  if (runs == 0) report += " unchanged";
}

// The segment of the first block header of DOS's chain that is not one,
// or 0 when the chain runs from the first header to the last.
std::uint16_t BrokenChain() {
  std::uint16_t listSegment, listOffset;
  asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %0\n\tpopw %%es"
               : "=r"(listSegment), "=b"(listOffset)
               : "a"(static_cast<std::uint16_t>(0x5200))
               : "memory");
  std::uint16_t header =
      static_cast<std::uint16_t>(Peek(listSegment, listOffset - 2) | Peek(listSegment, listOffset - 1) << 8);
  for (int blocks = 0; blocks < 1000; ++blocks) {
    const std::uint8_t kind = Peek(header, 0);
    if (kind == 'Z') return 0;
    if (kind != 'M') return header;
    header = static_cast<std::uint16_t>(header + 1 + (Peek(header, 3) | Peek(header, 4) << 8));
  }
  return header;
}

// The program's segment as far as the hole reaches, to HOLE.BIN.
void WriteHole() {
  const host::Opened file = host::Create("HOLE.BIN");
  const std::uint16_t paragraphs = holeParagraphs < 0x1000 ? holeParagraphs : 0x1000;
  for (std::uint16_t at = 0; at < paragraphs; at = static_cast<std::uint16_t>(at + 0x800)) {
    const std::uint16_t part = paragraphs - at < 0x800 ? static_cast<std::uint16_t>(paragraphs - at) : 0x800;
    asm volatile("pushw %%ds\n\tmovw %1, %%ds\n\tint $0x21\n\tpopw %%ds"
                 :
                 : "a"(static_cast<std::uint16_t>(0x4000)), "r"(static_cast<std::uint16_t>(hole + at)),
                   "b"(static_cast<std::uint16_t>(file.handle)), "c"(static_cast<std::uint16_t>(part * 16)),
                   "d"(static_cast<std::uint16_t>(0))
                 : "memory");
  }
  host::Close(file.handle);
}

}  // namespace

namespace {

// The closes that go by before the one a mode acts at.
std::uint8_t closesToPass = 0;

}  // namespace

extern "C" std::uint8_t probe_act() {
  if (closesToPass > 0) {
    --closesToPass;
    probe_armed = 1;
    return 0;
  }
  AppendVectors("during");
  if (mode == 'M') {  // the size of the program's block by then, from its header
    report += "block ";
    const auto header = static_cast<std::uint16_t>(hole - 1);
    AppendHex(static_cast<std::uint16_t>(Peek(header, 3) | Peek(header, 4) << 8));
    report += "\r\n";
  }
  switch (mode) {
    case 'B':
    case 'b':
    case 'E':
    case 'L':
      Raise(0x1B);
      break;
    case 'C':
      Raise(0x23);
      break;
    case 'D':
      Raise(0x00);
      break;
    case 'W':
      return WriteProtectedDisk() ? 1 : 0;
  }
  return 0;
}

int main() {
  const auto* tail = dos_command_tail;
  char name[80] = {};
  std::size_t at = 1, length = 0;
  const std::size_t end = 1 + static_cast<std::uint8_t>(tail[0]);
  while (at < end && tail[at] == ' ') ++at;
  if (at < end) mode = tail[at++];
  while (at < end && tail[at] == ' ') ++at;
  while (mode == 'M' && at < end && tail[at] != ' ') {
    const char digit = tail[at++];
    holeParagraphs = static_cast<std::uint16_t>(holeParagraphs * 16 + (digit <= '9' ? digit - '0' : digit - 'A' + 10));
  }
  while (at < end && tail[at] == ' ') ++at;
  while (at < end && tail[at] != ' ' && tail[at] != '\r' && length + 1 < sizeof name) name[length++] = tail[at++];

  AppendVectors("before");
  // The probe keeps 64 KiB of memory and leaves the rest to the program.
  asm volatile("int $0x21"
               :
               : "a"(static_cast<std::uint16_t>(0x4A00)), "b"(static_cast<std::uint16_t>(0x1000))
               : "memory");
  {
    std::uint16_t offset, segment;
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %0\n\tpopw %%es"
                 : "=r"(segment), "=b"(offset)
                 : "a"(static_cast<std::uint16_t>(0x3521))
                 : "memory");
    probe_old_dos[0] = offset;
    probe_old_dos[1] = segment;
  }
  // All handles taken but the one DOS needs to load the program.
  host::Handle held[20];
  std::size_t heldCount = 0;
  while (mode == 'F' && heldCount < 20) {
    const host::Opened file = host::OpenRead("\\PROBE.COM");
    if (file.error != host::kOk) break;
    held[heldCount++] = file.handle;
  }
  if (heldCount > 0) host::Close(held[--heldCount]);

  const bool shaped = mode == 'M' && ShapeMemory();
  probe_trigger = mode == 'W' || mode == 'b' || mode == 'M' ? 0x40 : 0x3F;
  if (mode == 'E' || mode == 'L') probe_trigger = 0x3E;
  if (mode == 'L') closesToPass = 1;
  SetVector(0x21, Segment(), Offset(reinterpret_cast<const void*>(probe_dos_hook)));
  probe_armed = 1;
  const int failed = Exec(name);
  probe_armed = 0;
  SetVector(0x21, probe_old_dos[1], probe_old_dos[0]);
  while (heldCount > 0) host::Close(held[--heldCount]);

  std::uint16_t ended = 0x4D00;
  asm volatile("int $0x21" : "+a"(ended) : : "memory");
  AppendVectors("after");
  if (failed) {
    report += "not run ";
    AppendHex(static_cast<std::uint16_t>(failed));
  } else {
    report += "exit ";
    AppendHex(ended & 0xFF);
    report += " how ";
    AppendHex(ended >> 8);
  }
  report += "\r\n";
  if (mode == 'M' && !shaped) report += "not shaped\r\n";
  if (shaped) {
    report += Peek(hole, 0) == 0xCD && Peek(hole, 1) == 0x20 ? "in the hole\r\n" : "not in the hole\r\n";
    report += "above";
    AppendChangedAbove();
    report += "\r\nchain ";
    if (const std::uint16_t broken = BrokenChain()) {
      AppendHex(broken);
    } else {
      report += "whole";
    }
    report += "\r\n";
    WriteHole();
  }
  const host::Opened file = host::Create("PROBE.TXT");
  host::Write(file.handle, report.View());
  host::Close(file.handle);
  host::Exit(failed ? 254 : ended & 0xFF);
}
