// probe.com, a DOS program of the tests: runs the program named last on
// its command line and delivers to it what the action letter first on the
// line asks for, the way the machine would, at a chosen DOS call of the
// program:
//   V  nothing;
//   B  Ctrl-Break, as the BIOS's keyboard handler brings it in: its break
//      flag (bit 7 of 0040:0071) set, then interrupt 1Bh raised (the 0000h
//      key it also puts in its buffer is left out: neither program reads
//      the keyboard);
//   C  Ctrl-C, through interrupt 23h as DOS raises it;
//   D  a division by zero, through interrupt 00h as the processor raises it;
//   W  the critical error of a write-protected disk, through interrupt 24h
//      as DOS raises it, failing the call with DOS's code 83 when the
//      handler answers "fail".
// Options between the letter and the name, each a letter and a
// hexadecimal number:
//   Ann  the DOS function the action waits for (3Fh, the read, unless
//        given);
//   Pnn  the calls of that function that go by first;
//   Tnn  the action comes that many of the program's instructions after
//        the call returns, counted by single-stepping it with the trap
//        flag; without it, the action comes during the call, before DOS
//        carries it out. Ctrl-Break and Ctrl-C due while the program holds
//        interrupts off wait, as the keyboard's would, until it lets them
//        in again or calls DOS, which lets them in during the call;
//   Unn  the action comes a second time, that many of the program's
//        instructions after the first (after the call's return when the
//        first came during the call);
//   M..  the program starts in a free block smaller than 64 KiB, of that
//        many paragraphs, with the block and 64 KiB of memory from its
//        start on filled with known content;
//   F    the program starts with every handle of its own but one taken by
//        files the probe holds open, which it inherits;
//   S    the program is single-stepped from its start to its first DOS
//        call, to see where an interrupt would be taken;
//   I    the steps of T are counted from the program's first instruction
//        on, and no call is waited for (A and P do nothing).
// It writes PROBE.TXT: the divide-error, Ctrl-Break, Ctrl-C and
// critical-error vectors before the run, at the action and after the run;
// the DOS functions the program called after the action; with T, those it
// called while the steps were counted, each with the steps by then, and
// where an action that waited came: at a DOS call, or at the step
// where interrupts were on again; the first of the program's DOS calls
// at which its divide-error or Ctrl-Break vector was its own while DOS's
// Ctrl-C or critical-error vector was not; the program's first DOS call
// and whether interrupts were on at it; with S, the first
// instruction after its first at which interrupts were on, and its stack
// pointer there; and the program's exit code and how it ended. It exits
// with that exit code. With M it adds the size of the program's block at
// the action, whether the program was loaded in the block, whether the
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
void probe_step_hook();
std::uint16_t probe_old_dos[2];  // offset, segment
volatile std::uint8_t probe_busy;
std::uint32_t probe_saved_esp;
std::uint16_t probe_saved_ss;
std::uint32_t probe_exec_esp;
alignas(4) std::uint8_t probe_stack[2048];
std::uint8_t probe_dos_call();
void probe_step();
}

// The hook of interrupt 21h and the single-step handler of interrupt 1:
// each runs the probe's part on the probe's own stack and segments, with
// the caller's registers and its interrupt frame above them on its stack
// (probe_saved_ss:probe_saved_esp), and none runs while another does. A
// call then goes on to DOS, unless the probe failed it.
asm(R"(
        .code16gcc
        .text
        .globl probe_dos_hook
probe_dos_hook:
        cmpb    $0, %cs:probe_busy
        jne     1f
        callw   probe_enter
        calll   probe_dos_call
        callw   probe_leave
        testb   %al, %al
        popal
        jnz     3f
1:      ljmpw   *%cs:probe_old_dos
3:      movw    $83, %ax
        stc
        lretw   $2

        .globl probe_step_hook
probe_step_hook:
        cmpb    $0, %cs:probe_busy
        jne     4f
        callw   probe_enter
        calll   probe_step
        callw   probe_leave
        popal
4:      iretw

// Saves the caller's registers and moves to the probe's stack and
// segments; the return address is taken along.
probe_enter:
        movb    $1, %cs:probe_busy
        popw    %cs:probe_return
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
        jmpw    *%cs:probe_return

// Back on the caller's stack with its segments; the caller's general
// registers are still to be popped (popal), after a look at AL.
probe_leave:
        popw    %cs:probe_return
        movw    %cs:probe_saved_ss, %ss
        movl    %cs:probe_saved_esp, %esp
        movb    $0, %cs:probe_busy
        popw    %es
        popw    %ds
        jmpw    *%cs:probe_return

        .data
probe_return:
        .word   0
        .text
)");

namespace {

constexpr std::uint8_t kVectors[] = {0x00, 0x1B, 0x23, 0x24};

std::uint16_t Offset(const void* address) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(address));
}

// What the command line asks for.
char action = 'V';
std::uint8_t trigger = 0x3F;  // the DOS function the action waits for
std::uint16_t callsToPass = 0;
std::uint16_t stepsAfter = 0;     // 0: the action comes during the call
std::uint16_t stepsToSecond = 0;  // 0: no second action
bool shape = false, holdHandles = false, stepStart = false, fromStart = false;

runtime::FixedText<1024> report;

void AppendHex(std::uint16_t value) {
  for (int shift = 12; shift >= 0; shift -= 4) report += "0123456789ABCDEF"[value >> shift & 0xF];
}

// A vector as the interrupt table at 0000:0000 holds it.
struct Far {
  std::uint16_t segment, offset;
};
Far VectorOf(std::uint8_t number) {
  Far vector;
  asm volatile(
      "pushw %%ds\n\txorw %%dx, %%dx\n\tmovw %%dx, %%ds\n\tmovw (%%bx), %%ax\n\tmovw 2(%%bx), %%dx\n\tpopw %%ds"
      : "=a"(vector.offset), "=d"(vector.segment)
      : "b"(static_cast<std::uint16_t>(number * 4))
      : "memory");
  return vector;
}

void AppendVectors(std::string_view label) {
  report += label;
  for (const std::uint8_t number : kVectors) {
    const Far vector = VectorOf(number);
    report += ' ';
    AppendHex(vector.segment);
    report += ':';
    AppendHex(vector.offset);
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

// The load's parameters; a load that does not start the program (S) gives
// back its first stack and its first instruction.
struct ExecBlock {
  std::uint16_t environment = 0;  // the probe's own
  std::uint16_t tailOffset, tailSegment;
  std::uint16_t fcb1Offset, fcb1Segment;
  std::uint16_t fcb2Offset, fcb2Segment;
  std::uint16_t stackPointer = 0, stackSegment = 0;
  std::uint16_t instruction = 0, codeSegment = 0;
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

}  // namespace

extern "C" {
constinit ExecBlock probe_exec_block{};
std::uint8_t probe_load_only;  // S: the program is loaded, then started here
std::uint8_t probe_exec_carry;
std::uint16_t probe_end_stack[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0202};
}

// The program, loaded but not started, is started on the stack and with
// the first instruction DOS gave, its segment registers on its segment
// prefix and AX the value DOS left on top of that stack, with interrupts
// on and the trap flag set: the first step comes
// after its first instruction. Its end comes back after the load's call.
asm(R"(
        .code16gcc
        .text
probe_start_child:
        movw    %cs:probe_exec_block + 20, %es
        movw    $probe_exec_return, %es:0x0A
        movw    %cs, %es:0x0C
        movw    %cs, %es:0x16
        movw    %cs, %ax
        movw    %ax, %es
        movw    $probe_end_stack, %es:0x2E
        movw    %cs, %es:0x30
        movb    $0x50, %ah
        movw    %cs:probe_exec_block + 20, %bx
        pushfw
        lcallw  *%cs:probe_old_dos
        movw    %cs:probe_exec_block + 16, %ss
        movw    %cs:probe_exec_block + 14, %sp
        popw    %ax
        movw    %cs:probe_exec_block + 20, %bx
        movw    %bx, %ds
        movw    %bx, %es
        pushw   $0x0302
        pushw   %bx
        pushw   %cs:probe_exec_block + 18
        xorw    %bx, %bx
        movw    $0xFF, %cx
        xorw    %dx, %dx
        iretw
)");

namespace {

// Runs the program; DOS's error code when it could not. With S or I it is
// loaded, then started by the probe, and its end returns from the load's
// call a second time.
int Exec(const char* name) {
  static const char tail[] = {0, '\r'};
  const std::uint16_t segment = Segment();
  probe_exec_block = {0, Offset(tail), segment, 0x5C, segment, 0x6C, segment};
  const bool loadOnly = stepStart || fromStart;
  probe_load_only = loadOnly ? 1 : 0;
  std::uint16_t ax = loadOnly ? 0x4B01 : 0x4B00;
  asm volatile(
      "pushl %%ebp\n\t"
      "movl %%esp, %%cs:probe_exec_esp\n\t"
      "int $0x21\n"
      "probe_exec_return:\n\t"
      "setc %%cs:probe_exec_carry\n\t"
      "movw %%cs, %%bp\n\t"
      "movw %%bp, %%ss\n\t"
      "movl %%cs:probe_exec_esp, %%esp\n\t"
      "movw %%bp, %%ds\n\t"
      "movw %%bp, %%es\n\t"
      "cmpb $0, %%cs:probe_load_only\n\t"
      "je 1f\n\t"
      "cmpb $0, %%cs:probe_exec_carry\n\t"
      "jne 1f\n\t"
      "movb $0, %%cs:probe_load_only\n\t"
      "jmp probe_start_child\n"
      "1:\n\t"
      "popl %%ebp"
      : "+a"(ax)
      : "d"(Offset(name)), "b"(Offset(&probe_exec_block))
      : "cx", "si", "di", "memory", "cc");
  // After a load the carry of the program's end means nothing.
  if (loadOnly && probe_load_only == 0) return 0;
  return probe_exec_carry ? ax : 0;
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

// The shape of memory for option M: the probe takes every free block, then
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

constexpr std::uint16_t kTrapFlag = 0x100, kInterruptFlag = 0x200;

// The caller of the hook or the single-step handler, as its registers and
// its interrupt frame lie on its stack: EAX at 32 (AH at 33), then IP, CS
// and the flags.
std::uint16_t CallerWord(std::uint16_t at) {
  const auto offset = static_cast<std::uint16_t>(probe_saved_esp + at);
  return static_cast<std::uint16_t>(Peek(probe_saved_ss, offset) | Peek(probe_saved_ss, offset + 1) << 8);
}
std::uint8_t CallerFunction() { return Peek(probe_saved_ss, static_cast<std::uint16_t>(probe_saved_esp + 33)); }
std::uint16_t CallerIp() { return CallerWord(36); }
std::uint16_t CallerSegment() { return CallerWord(38); }
std::uint16_t CallerFlags() { return CallerWord(40); }
// The caller's stack pointer before the interrupt frame was pushed.
std::uint16_t CallerStack() { return static_cast<std::uint16_t>(probe_saved_esp + 42); }
void SetCallerFlags(std::uint16_t flags) {
  const auto offset = static_cast<std::uint16_t>(probe_saved_esp + 40);
  Poke(probe_saved_ss, offset, static_cast<std::uint8_t>(flags));
  Poke(probe_saved_ss, static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(flags >> 8));
}
// The trap flag the caller goes on with: the steps start or stop.
void SetCallerTrap(bool on) {
  SetCallerFlags(static_cast<std::uint16_t>(on ? CallerFlags() | kTrapFlag : CallerFlags() & ~kTrapFlag));
}

bool armed = false;  // the action is still to come
std::uint16_t stepsLeft = 0;
bool waiting = false;          // the action is due, waiting for interrupts to be on
bool secondToCome = false;     // U: the second action is still to come
bool acted = false;            // the calls from now on are noted
runtime::FixedText<64> later;  // the functions the program called after the action
std::uint8_t laterCount = 0;
runtime::FixedText<256> counted;  // the calls while steps are counted, and the steps by then
std::uint8_t countedCalls = 0;
runtime::FixedText<8> heldTo;   // where an action that waited came: a call's function, or "step"
runtime::FixedText<8> exposed;  // the first call with the divide-error or break vector alone the program's
runtime::FixedText<16> first;   // the program's first call and the interrupt flag at it
runtime::FixedText<32> start;   // S: where interrupts were first on after the first instruction

void AppendHexTo(auto& text, std::uint16_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) text += "0123456789ABCDEF"[value >> shift & 0xF];
}

// The action, on the probe's stack; true when it fails the call.
bool Act() {
  if (!acted) AppendVectors("during");
  acted = true;
  if (shape) {  // the size of the program's block by then, from its header
    report += "block ";
    const auto header = static_cast<std::uint16_t>(hole - 1);
    AppendHex(static_cast<std::uint16_t>(Peek(header, 3) | Peek(header, 4) << 8));
    report += "\r\n";
  }
  switch (action) {
    case 'B':
      Poke(0x40, 0x71, static_cast<std::uint8_t>(Peek(0x40, 0x71) | 0x80));
      Raise(0x1B);
      break;
    case 'C':
      Raise(0x23);
      break;
    case 'D':
      Raise(0x00);
      break;
    case 'W':
      return WriteProtectedDisk();
  }
  return false;
}

// Ctrl-Break and Ctrl-C come through the machine's interrupts, which the
// program can hold off; the others come whatever it does.
bool Holdable() { return action == 'B' || action == 'C'; }

// After an action, the steps to the second are counted, when it has one.
void CountToTheSecond() {
  if (!secondToCome) return;
  secondToCome = false;
  stepsLeft = stepsToSecond;
  SetCallerTrap(true);
}

}  // namespace

// Every DOS call made while the probe's hook is in place: the probe's own
// load of the program and the program's calls.
extern "C" std::uint8_t probe_dos_call() {
  const std::uint8_t function = CallerFunction();
  if (CallerSegment() == Segment()) return 0;
  if (first.empty()) {
    AppendHexTo(first, function, 2);
    first += CallerFlags() & kInterruptFlag ? " on" : " off";
    if (stepStart) SetCallerTrap(false);
  }
  if (acted && laterCount < 16) {
    later += ' ';
    AppendHexTo(later, function, 2);
    ++laterCount;
  }
  if (!acted && (stepsLeft > 0 || waiting) && countedCalls < 32) {
    counted += ' ';
    AppendHexTo(counted, function, 2);
    counted += ' ';
    AppendHexTo(counted, static_cast<std::uint16_t>(stepsAfter - stepsLeft), 4);
    ++countedCalls;
  }
  if (exposed.empty()) {
    const auto own = [](std::uint8_t number) { return VectorOf(number).segment == CallerSegment(); };
    if ((own(0x00) || own(0x1B)) && !(own(0x23) && own(0x24))) AppendHexTo(exposed, function, 2);
  }
  if (function == 0x4C) {  // the end: no more steps
    stepsLeft = 0;
    waiting = false;
    SetCallerTrap(false);
  }
  if (waiting) {  // DOS lets the waiting action in during the call
    waiting = false;
    AppendHexTo(heldTo, function, 2);
    SetCallerTrap(false);
    Act();
    CountToTheSecond();
    return 0;
  }
  if (!armed || function != trigger) return 0;
  if (callsToPass > 0) {
    --callsToPass;
    return 0;
  }
  armed = false;
  if (stepsAfter == 0) {
    const bool fails = Act();
    CountToTheSecond();
    return fails ? 1 : 0;
  }
  stepsLeft = stepsAfter;
  SetCallerTrap(true);
  return 0;
}

// Each instruction stepped: from the program's first instruction on (S, I),
// or after the call the action waits for. Only the program's own steps
// count; an interrupt instruction of the program is also taken as a step
// at the handler's first instruction, which the trap flag then leaves.
extern "C" void probe_step() {
  if (stepStart) {
    if (CallerSegment() == probe_exec_block.codeSegment && start.empty() && (CallerFlags() & kInterruptFlag) != 0) {
      AppendHexTo(start, CallerIp(), 4);
      start += " sp ";
      AppendHexTo(start, CallerStack(), 4);
    }
    return;
  }
  const bool interruptsOn = (CallerFlags() & kInterruptFlag) != 0;
  if (waiting) {
    if (!interruptsOn) return;
    waiting = false;
    heldTo += "step";
  } else {
    if (stepsLeft == 0 || --stepsLeft > 0) return;
    if (Holdable() && !interruptsOn) {
      waiting = true;
      return;
    }
  }
  SetCallerTrap(false);
  Act();
  CountToTheSecond();
}

namespace {

unsigned Hex(std::string_view digits) {
  unsigned value = 0;
  for (const char digit : digits)
    value = value * 16 + static_cast<unsigned>(digit <= '9' ? digit - '0' : digit - 'A' + 10);
  return value;
}

void AppendLine(std::string_view label, std::string_view text) {
  report += label;
  report += text;
  report += "\r\n";
}

}  // namespace

int main() {
  // The command line: the action, the options, the program's name.
  char tail[128] = {};
  const std::size_t end = static_cast<std::uint8_t>(dos_command_tail[0]);
  for (std::size_t i = 0; i < end && i + 1 < sizeof tail; ++i) tail[i] = dos_command_tail[1 + i];
  char name[80] = {};
  bool first_token = true;
  for (std::size_t at = 0; at < end;) {
    while (at < end && tail[at] == ' ') ++at;
    const std::size_t from = at;
    while (at < end && tail[at] != ' ' && tail[at] != '\r') ++at;
    const std::string_view token(tail + from, at - from);
    if (token.empty()) break;
    if (first_token) {
      action = token[0];
      first_token = false;
    } else if (token[0] == '\\') {
      for (std::size_t i = 0; i < token.size() && i + 1 < sizeof name; ++i) name[i] = token[i];
    } else {
      const unsigned value = Hex(token.substr(1));
      switch (token[0]) {
        case 'A':
          trigger = static_cast<std::uint8_t>(value);
          break;
        case 'P':
          callsToPass = static_cast<std::uint16_t>(value);
          break;
        case 'T':
          stepsAfter = static_cast<std::uint16_t>(value);
          break;
        case 'U':
          stepsToSecond = static_cast<std::uint16_t>(value);
          secondToCome = stepsToSecond > 0;
          break;
        case 'M':
          shape = true;
          holeParagraphs = static_cast<std::uint16_t>(value);
          break;
        case 'F':
          holdHandles = true;
          break;
        case 'S':
          stepStart = true;
          break;
        case 'I':
          fromStart = true;
          break;
      }
    }
  }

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
  std::uint16_t oldStep[2];  // offset, segment
  asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %0\n\tpopw %%es"
               : "=r"(oldStep[1]), "=b"(oldStep[0])
               : "a"(static_cast<std::uint16_t>(0x3501))
               : "memory");
  // All handles taken but the one DOS needs to load the program.
  host::Handle held[20];
  std::size_t heldCount = 0;
  while (holdHandles && heldCount < 20) {
    const host::Opened file = host::OpenRead("\\PROBE.COM");
    if (file.error != host::kOk) break;
    held[heldCount++] = file.handle;
  }
  if (heldCount > 0) host::Close(held[--heldCount]);

  const bool shaped = shape && ShapeMemory();
  SetVector(0x01, Segment(), Offset(reinterpret_cast<const void*>(probe_step_hook)));
  SetVector(0x21, Segment(), Offset(reinterpret_cast<const void*>(probe_dos_hook)));
  armed = !fromStart;
  if (fromStart) stepsLeft = stepsAfter;
  const int failed = Exec(name);
  armed = false;
  stepsLeft = 0;
  waiting = false;
  probe_busy = 0;  // a division by zero ends the program inside the action
  SetVector(0x21, probe_old_dos[1], probe_old_dos[0]);
  SetVector(0x01, oldStep[1], oldStep[0]);
  while (heldCount > 0) host::Close(held[--heldCount]);

  std::uint16_t ended = 0x4D00;
  asm volatile("int $0x21" : "+a"(ended) : : "memory");
  AppendVectors("after");
  if (acted) AppendLine("later", later);
  if (!counted.empty()) AppendLine("counted", counted);
  if (!heldTo.empty()) AppendLine("held ", heldTo);
  AppendLine("exposed ", exposed.empty() ? std::string_view("none") : exposed.View());
  if (!first.empty()) AppendLine("first ", first);
  if (stepStart) AppendLine("start ", start.empty() ? std::string_view("none") : start.View());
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
  if (shape && !shaped) report += "not shaped\r\n";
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
