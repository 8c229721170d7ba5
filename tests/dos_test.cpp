// zemba.com and dorvak.com run in DOSBox, a DOS machine of its own, with
// its own command interpreter carrying out the batch files: zemba's years,
// its failures, dorvak's script and the kit end to end, each compared with
// what the Linux build of the same program gives. DOSBox is started once,
// for all the cases together: each case has a folder of drive C:, and the
// session's one batch file runs each case's commands in its folder,
// records the exit code with an "if errorlevel" ladder and captures the
// report by redirection. DOSBox
// writes the names of the files it creates in upper case. The probe
// raises Ctrl-Break and the machine's other interrupts at a chosen DOS call
// of a program or a chosen number of its instructions after it, steps a
// program through its start, and starts each program in blocks of memory
// of several sizes, with memory of known content above them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/program.h"
#include "tests/zemba_years.h"

namespace {

namespace fs = std::filesystem;
using kit_test::Scratch;

const std::string kDosDir = KIT_DOS_DIR;
const std::string kDosBox = "/usr/bin/dosbox";

// The commands of a case that runs a program: its report to REPORT.TXT,
// its exit code to CODE.TXT.
std::vector<std::string> RunProgram(const std::string& program) {
  return {program + " > REPORT.TXT", "call \\CODE.BAT CODE.TXT"};
}

struct Case {
  std::string folder;  // at most eight characters
  std::map<std::string, std::string> files;
  std::vector<std::string> commands;
  std::vector<std::string> readOnly;  // files made read-only
};

std::string TwoDigits(int n) {
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02d", n);
  return digits;
}

struct LinuxRun {
  std::string output;  // the output file, or "(none)"
  std::string report;
  int exitCode;
};

// What a Linux build of the program leaves as "out" after a run on the
// file "in" holding input, its report and its exit code.
LinuxRun RunOnLinux(const std::string& program, const std::string& in, const std::string& input,
                    const std::string& out) {
  Scratch scratch;
  if (!in.empty()) scratch.Write(in, input);
  const kit_test::Outcome outcome = scratch.Run(kit_test::ProgramPath(program));
  return {scratch.Read(out).value_or("(none)"), outcome.out, outcome.exitCode};
}

std::string LinuxOutput(const std::string& program, const std::string& in, const std::string& input,
                        const std::string& out) {
  return RunOnLinux(program, in, input, out).output;
}

std::string YearFolder(std::size_t i) { return "Y" + std::to_string(i); }

// Inputs that reach past the DOS build's first 128-byte chunk.
const std::string kLongInputs[] = {
    std::string(126, ' ') + "1984",                         // the run across the chunk's end
    std::string(200, '\n') + "-7\x1a" + "99",               // Ctrl-Z in the second chunk ends the number
    std::string(127, ' ') + std::string(30, '0') + "6499",  // the run across it, cut after 32 bytes
};

std::string LongFolder(std::size_t i) { return "L" + std::to_string(i); }

std::int32_t YearOfCase(int n) { return (n - 50) * 641; }

// What a break leaves in the output file: none, or the output up to a
// length: nothing, the lines up to the end of the one that the nth block
// of 128 bytes ends in, or the whole.
constexpr std::size_t kNoFile = static_cast<std::size_t>(-1), kWhole = kNoFile - 1;

std::optional<std::string> Prefix(const std::string& whole, std::size_t blocks) {
  if (blocks == kNoFile) return std::nullopt;
  if (blocks == kWhole) return whole;
  if (blocks == 0) return "";
  return whole.substr(0, whole.find('\n', blocks * 128 - 1) + 1);
}

// Ctrl-Break (or Ctrl-C) during one DOS call of a normal run, which the
// probe raises before DOS carries the call out: the probe's command, what
// the output file holds at the end and the DOS calls the program makes
// after the break. The break is taken at that call: the program goes
// straight to its end, closing what it opened and writing out its buffer.
struct BreakAtCall {
  const char* folder;
  const char* command;
  std::size_t left;
  const char* later;
};
const BreakAtCall kBreaksAtCalls[] = {
    {"ZOPEN", "B A3D \\ZEMBA.COM", kNoFile, " 3E 25 25 25 25 4C"},
    {"ZCREATE", "B A3C \\ZEMBA.COM", 0, " 3E 3E 25 25 25 25 4C"},
    {"ZQUERY", "B A44 \\ZEMBA.COM", 0, " 3E 3E 25 25 25 25 4C"},
    {"BREAK", "B \\ZEMBA.COM", 0, " 3E 3E 25 25 25 25 4C"},  // the read
    {"CTRLC", "C \\ZEMBA.COM", 0, " 3E 3E 25 25 25 25 4C"},
    {"ZWRITE", "B A40 \\ZEMBA.COM", kWhole, " 3E 3E 25 25 25 25 4C"},
    {"CLOSEBRK", "B A3E \\ZEMBA.COM", kWhole, " 3E 25 25 25 25 4C"},  // the output's close
    {"LASTBRK", "B A3E P1 \\ZEMBA.COM", kWhole, " 25 25 25 25 4C"},   // the input's, the last
    {"DCREATE", "B A3C \\DORVAK.COM", 0, " 3E 25 25 25 25 4C"},
    {"DQUERY", "B A44 \\DORVAK.COM", 0, " 3E 25 25 25 25 4C"},
    {"DBREAK", "B A40 \\DORVAK.COM", 1, " 40 3E 25 25 25 25 4C"},
    {"DBLOCK58", "B A40 P39 \\DORVAK.COM", 58, " 40 3E 25 25 25 25 4C"},  // the last block
    {"DWRITE", "B A40 P3A \\DORVAK.COM", kWhole, " 3E 25 25 25 25 4C"},   // the close's write-out
    {"DCLOSBRK", "B A3E \\DORVAK.COM", kWhole, " 25 25 25 25 4C"},
};

// Ctrl-Break a number of the program's instructions after a DOS call has
// returned, for each number of steps: after dorvak's last block write and
// after zemba's read, with the break taken at that call's look after DOS
// answered, or at the next call. The step counts reach from the call's own
// look past the program's end.
struct StepsAfter {
  std::string program;
  std::string image, output, linuxOutput;
  std::string letter;     // of the cases' folders
  std::string call;       // the probe's options that name the call
  std::size_t atTheCall;  // what a break taken at the call leaves, as for BreakAtCall
  // Whether a write after the break tells that it was taken after the
  // call: none follows one taken at the call.
  bool writeTellsLater;
};
const StepsAfter kStepsAfter[] = {{"zemba", "ZEMBA.COM", "ZEMBA.OUT", "zemba.out", "Z", "A3F", 0, true},
                                  {"dorvak", "DORVAK.COM", "DORVAK.BAT", "dorvak.bat", "D", "A40 P39", 58, false}};

std::vector<unsigned> StepCounts() {
  std::vector<unsigned> steps;
  for (unsigned step = 1; step <= 24; ++step) steps.push_back(step);
  for (unsigned step = 32; step <= 0x1800; step += step / 2) steps.push_back(step);
  return steps;
}

std::string Hex4(unsigned value) {
  char digits[5];
  std::snprintf(digits, sizeof digits, "%04X", value);
  return digits;
}

std::string StepsFolder(const StepsAfter& after, unsigned steps) { return "S" + after.letter + Hex4(steps); }

// Ctrl-Break at every one of a program's instructions from its first on,
// with an old output file in place: zemba's to past its end, dorvak's to
// past its first block write, through the start-up's vectors. The probe's
// counted calls give the create's and the closes' steps.
struct StepsFromStart {
  std::string program;
  std::string image, output;
  std::string letter;  // of the cases' folders
  std::size_t closes;  // the closes of a whole run, the last look after the last
  unsigned last;       // the most steps: past zemba's end, past dorvak's first write
};
const StepsFromStart kStepsFromStart[] = {{"zemba", "ZEMBA.COM", "zemba.out", "Z", 2, 0x8C0},
                                          {"dorvak", "DORVAK.COM", "dorvak.bat", "D", 1, 0x200}};

std::string FromStartFolder(const StepsFromStart& from, unsigned steps) { return "C" + from.letter + Hex4(steps); }

// A second Ctrl-Break a number of instructions after one during dorvak's
// last block write, while the program goes on to its closes: the
// write-out of the rest of the line, which the second break gives up when
// it comes before the write-out's look.
std::vector<unsigned> SecondBreakSteps() {
  std::vector<unsigned> steps;
  for (unsigned step = 1; step <= 16; ++step) steps.push_back(step);
  for (unsigned step = 24; step <= 0x800; step += step / 2) steps.push_back(step);
  return steps;
}

std::string SecondBreakFolder(unsigned steps) { return "2B" + Hex4(steps); }

// The footprint of a DOS program, the block it needs from the segment
// prefix to the top of its stack, worked out from the image's length in
// its .COM file, the zero-filled data's place and length and the stack's
// size as the link map gives them: the data follows the image, and the
// stack starts at the next paragraph. Beside it, the figures the link map
// gives for the footprint itself, which the start-up code uses.
struct Footprint {
  unsigned paragraphs = 0;
  unsigned stackTop = 0;
  unsigned stackSize = 0;
  unsigned imageEnd = 0, dataStart = 0;
  unsigned mapParagraphs = 0, mapStackTop = 0;
};

unsigned AlignToParagraph(unsigned offset) { return (offset + 15) / 16 * 16; }

Footprint FootprintOf(const std::string& program) {
  std::ifstream file(kDosDir + "/" + program + ".map");
  std::stringstream map;
  map << file.rdbuf();
  const std::string text = map.str();
  const auto value = [&](const std::string& pattern) {
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(pattern))) return 0u;
    return static_cast<unsigned>(std::stoul(match[1], nullptr, 16));
  };
  const auto symbol = [&](const std::string& name) { return value("(0x[0-9a-f]+)\\s+" + name + " = "); };
  Footprint footprint;
  std::error_code error;
  footprint.imageEnd = 0x100 + static_cast<unsigned>(fs::file_size(kDosDir + "/" + program + ".com", error));
  footprint.dataStart = value("\\n\\.bss\\s+(0x[0-9a-f]+)");
  const unsigned dataSize = value("\\n\\.bss\\s+0x[0-9a-f]+\\s+(0x[0-9a-f]+)");
  footprint.stackSize = symbol("DOS_STACK_SIZE");
  footprint.stackTop = AlignToParagraph(footprint.dataStart + dataSize) + AlignToParagraph(footprint.stackSize);
  footprint.paragraphs = footprint.stackTop / 16;
  footprint.mapParagraphs = symbol("__footprint_paragraphs");
  footprint.mapStackTop = symbol("__stack_top");
  return footprint;
}

// The programs the probe starts in blocks of several sizes: the DOS
// program, its Linux build and the file it writes.
struct Tenant {
  std::string program;
  std::string image;
  std::string letter;  // of the cases' folders
  std::string output, linuxOutput;
  std::string divideAt;  // the probe's option for the call the division comes at
};
const Tenant kTenants[] = {{"zemba", "ZEMBA.COM", "Z", "ZEMBA.OUT", "zemba.out", "A3F"},
                           {"dorvak", "DORVAK.COM", "D", "DORVAK.BAT", "dorvak.bat", "A40"}};

std::string DivideFolder(const Tenant& tenant) { return "DIV" + tenant.letter; }

// The blocks, in paragraphs: from smaller than the footprint to just under
// 64 KiB, among them the sizes at which the next block's memory or header
// lay under the stack DOSBox gives.
std::vector<unsigned> BlockSizes(unsigned footprint) {
  return {footprint - 0x20, footprint - 1, footprint, 0x0800, 0x0FDE, 0x0FF4, 0x0FFC, 0x0FFF};
}

std::string BlockFolder(const std::string& letter, unsigned paragraphs) { return "M" + letter + Hex4(paragraphs); }

// A program of the tests' own that moves its stack into its segment prefix
// as its first instructions and ends (cli; mov sp, 100h; sti; int 20h): what
// changes above its block is what DOSBox's loader wrote there itself.
const std::string kLoaderControl("\xFA\xBC\x00\x01\xFB\xCD\x20", 7);

// The known content the probe puts in and above the block, by the offset
// from the block's start.
unsigned char ProbePattern(std::uint32_t offset) {
  return static_cast<unsigned char>(offset * 7 + (offset >> 8) + 0x5B);
}

// A full 360 KiB FAT floppy image, clusters of two 512-byte sectors: a
// root folder holding ZEMBA.IN with the year, in one cluster, and
// FILL.BIN in every other cluster.
namespace floppy {
constexpr std::size_t kSector = 512, kSectors = 720, kFatSectors = 2, kRootEntries = 112;
constexpr std::size_t kRoot = 1 + 2 * kFatSectors, kData = kRoot + kRootEntries * 32 / kSector;
constexpr std::size_t kClusters = (kSectors - kData) / 2;

void Put16(std::string& image, std::size_t at, unsigned value) {
  image[at] = static_cast<char>(value & 0xFF);
  image[at + 1] = static_cast<char>(value >> 8 & 0xFF);
}
unsigned Get16(const std::string& image, std::size_t at) {
  return static_cast<unsigned char>(image[at]) | static_cast<unsigned char>(image[at + 1]) << 8;
}

std::string Full(const std::string& year) {
  std::string image(kSector * kSectors, '\0');
  const std::string boot = std::string("\xEB\x3C\x90", 3) + "KITTEST ";
  image.replace(0, boot.size(), boot);
  Put16(image, 11, kSector);
  image[13] = 2;  // sectors in a cluster
  Put16(image, 14, 1);
  image[16] = 2;  // copies of the table
  Put16(image, 17, kRootEntries);
  Put16(image, 19, kSectors);
  image[21] = '\xFD';
  Put16(image, 22, kFatSectors);
  Put16(image, 24, 9);  // sectors in a track
  Put16(image, 26, 2);  // heads
  Put16(image, 510, 0xAA55);
  // The table: 12-bit entries; cluster 2 is ZEMBA.IN, 3 to the last FILL.BIN.
  std::vector<unsigned> table(kClusters + 2, 0);
  table[0] = 0xFFD;
  table[1] = table[2] = table.back() = 0xFFF;
  for (std::size_t cluster = 3; cluster + 1 < table.size(); ++cluster)
    table[cluster] = static_cast<unsigned>(cluster + 1);
  for (std::size_t copy = 0; copy < 2; ++copy) {
    const std::size_t at = (1 + copy * kFatSectors) * kSector;
    for (std::size_t i = 0; i + 1 < table.size(); i += 2) {
      const unsigned pair = table[i] | table[i + 1] << 12;
      image[at + i * 3 / 2] = static_cast<char>(pair & 0xFF);
      image[at + i * 3 / 2 + 1] = static_cast<char>(pair >> 8 & 0xFF);
      image[at + i * 3 / 2 + 2] = static_cast<char>(pair >> 16 & 0xFF);
    }
  }
  const auto entry = [&](std::size_t index, const char* name, unsigned cluster, std::size_t size) {
    const std::size_t at = kRoot * kSector + index * 32;
    image.replace(at, 11, name);
    image[at + 11] = 0x20;        // archive
    Put16(image, at + 24, 0x21);  // 1 January 1980
    Put16(image, at + 26, cluster);
    Put16(image, at + 28, static_cast<unsigned>(size & 0xFFFF));
    Put16(image, at + 30, static_cast<unsigned>(size >> 16));
  };
  entry(0, "ZEMBA   IN ", 2, year.size());
  image.replace(kData * kSector, year.size(), year);
  entry(1, "FILL    BIN", 3, (kClusters - 1) * 2 * kSector);
  return image;
}

// The first cluster and the length of a root folder's file, by its name as
// the folder holds it (eight and three characters, padded).
struct Entry {
  unsigned cluster;
  std::size_t size;
  bool operator==(const Entry&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Entry& entry) {
    return out << "cluster " << entry.cluster << ", " << entry.size << " bytes";
  }
};
std::optional<Entry> Find(const std::string& image, const std::string& name) {
  for (std::size_t index = 0; index < kRootEntries && image.size() == kSector * kSectors; ++index) {
    const std::size_t at = kRoot * kSector + index * 32;
    if (image.compare(at, 11, name) == 0)
      return Entry{Get16(image, at + 26), Get16(image, at + 28) | Get16(image, at + 30) << 16};
  }
  return std::nullopt;
}
}  // namespace floppy

const std::string kBlockYear = "1984\r\n";  // zemba's input in the blocks

std::optional<std::string> ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// The DOS session: drive C: with the programs and every case's folder,
// carried out by DOSBox once. A session may be kept in a folder, for the
// test program's later runs, each of which then reads it in place of
// running its own: so CTest runs DOSBox once, as the test dos.session,
// and each test case as one of its own.
class Session {
 public:
  enum class Kept { kNot, kRunAndKeep, kRead };
  explicit Session(Kept kept = Kept::kNot, const fs::path& folder = {}) {
    AddCases();
    if (kept == Kept::kRead) {
      Load(folder);
      return;
    }
    root_ = scratch_.Dir();
    Run();
    if (kept == Kept::kRunAndKeep) Keep(folder);
  }

  const std::string& WhyNot() const { return whyNot_; }
  // The folders of the cases in which the probe runs zemba or dorvak.
  const std::vector<std::string>& ProbeFolders() const { return probeFolders_; }
  std::string Image() const { return ReadFile(root_ / "c/FULL.IMG").value_or(""); }
  const std::string& Log() const { return log_; }

  std::optional<std::string> Read(const std::string& folder, const std::string& name) const {
    return ReadFile(root_ / "c" / folder / name);
  }
  bool Exists(const std::string& folder, const std::string& name) const {
    return fs::exists(root_ / "c" / folder / name);
  }
  // The exit code the ladder recorded, or -1.
  int ExitCode(const std::string& folder, const std::string& name = "CODE.TXT") const {
    const auto text = Read(folder, name);
    return text ? std::atoi(text->c_str()) : -1;
  }

 private:
  // A case in which the probe runs a program, with zemba's input.
  void AddProbe(const std::string& folder, const std::string& command, const std::string& year) {
    cases_.push_back({folder, {{"zemba.in", year}}, RunProgram("\\PROBE.COM " + command), {}});
    probeFolders_.push_back(folder);
  }

  void AddCases() {
    for (std::size_t i = 0; i < kit_test::kYears.size(); ++i) {
      cases_.push_back({YearFolder(i), {{"zemba.in", kit_test::kYears[i].input}}, RunProgram("\\ZEMBA.COM"), {}});
    }
    for (std::size_t i = 0; i < std::size(kLongInputs); ++i) {
      cases_.push_back({LongFolder(i), {{"zemba.in", kLongInputs[i]}}, RunProgram("\\ZEMBA.COM"), {}});
    }
    cases_.push_back({"NOINPUT", {{"zemba.out", "keep me"}}, RunProgram("\\ZEMBA.COM"), {}});
    cases_.push_back({"INDIR", {}, RunProgram("\\ZEMBA.COM"), {}});
    cases_.push_back({"OUTDIR", {{"zemba.in", "1984"}}, RunProgram("\\ZEMBA.COM"), {}});
    cases_.push_back(
        {"OUTRO", {{"zemba.in", "1984"}, {"zemba.out", "keep me"}}, RunProgram("\\ZEMBA.COM"), {"zemba.out"}});
    cases_.push_back({"DORVAK", {{"dorvak.bat", std::string(9000, 'x')}}, RunProgram("\\DORVAK.COM"), {}});
    cases_.push_back({"DORVAKRO", {{"dorvak.bat", "keep me"}}, RunProgram("\\DORVAK.COM"), {"dorvak.bat"}});

    // The probe runs the program and delivers an interrupt at its first
    // read, or at its first write (A40).
    const std::pair<const char*, const char*> probes[] = {
        {"VECTORS", "V \\ZEMBA.COM"},    {"DIVIDE", "D \\ZEMBA.COM"},      {"WPROT", "W A40 \\ZEMBA.COM"},
        {"NOHANDLE", "V F \\ZEMBA.COM"}, {"DWPROT", "W A40 \\DORVAK.COM"}, {"ZSTART", "V S \\ZEMBA.COM"},
        {"DSTART", "V S \\DORVAK.COM"}};
    for (const auto& [folder, command] : probes) AddProbe(folder, command, "1984");
    for (const BreakAtCall& at : kBreaksAtCalls) AddProbe(at.folder, at.command, "1984");
    for (const StepsAfter& after : kStepsAfter) {
      for (const unsigned steps : StepCounts()) {
        const std::string command = "B " + after.call + " T" + Hex4(steps) + " \\" + after.image;
        AddProbe(StepsFolder(after, steps), command, kBlockYear);
      }
    }

    for (const StepsFromStart& from : kStepsFromStart) {
      for (unsigned steps = 1; steps <= from.last; ++steps) {
        const std::string folder = FromStartFolder(from, steps);
        cases_.push_back({folder,
                          {{"zemba.in", "1984"}, {from.output, "keep me"}},
                          RunProgram("\\PROBE.COM B I T" + Hex4(steps) + " \\" + from.image),
                          {}});
        probeFolders_.push_back(folder);
      }
    }
    for (const unsigned steps : SecondBreakSteps()) {
      AddProbe(SecondBreakFolder(steps), "B A40 P39 U" + Hex4(steps) + " \\DORVAK.COM", kBlockYear);
    }

    cases_.push_back({"INUNREAD", {{"zemba.in", "1984"}}, RunProgram("\\ZEMBA.COM"), {}});

    // The loader's control in blocks of every size used, first, then each
    // program in blocks of several sizes, where nothing happens at the
    // first write, and in a block just as large as its footprint with a
    // division by zero at its first read or write.
    std::set<unsigned> sizes;
    for (const Tenant& tenant : kTenants) {
      for (const unsigned paragraphs : BlockSizes(FootprintOf(tenant.program).paragraphs)) sizes.insert(paragraphs);
    }
    for (const unsigned paragraphs : sizes) {
      cases_.push_back(
          {BlockFolder("L", paragraphs), {}, RunProgram("\\PROBE.COM V M" + Hex4(paragraphs) + " \\LOADER.COM"), {}});
    }
    for (const Tenant& tenant : kTenants) {
      const unsigned footprint = FootprintOf(tenant.program).paragraphs;
      for (const unsigned paragraphs : BlockSizes(footprint)) {
        AddProbe(BlockFolder(tenant.letter, paragraphs), "V A40 M" + Hex4(paragraphs) + " \\" + tenant.image,
                 kBlockYear);
      }
      AddProbe(DivideFolder(tenant), "D " + tenant.divideAt + " M" + Hex4(footprint) + " \\" + tenant.image,
               kBlockYear);
    }
    // zemba's report, on the stack of a block just as large as its footprint.
    cases_.push_back(
        {"MZNOIN", {}, RunProgram("\\PROBE.COM V A40 M" + Hex4(FootprintOf("zemba").paragraphs) + " \\ZEMBA.COM"), {}});
    probeFolders_.push_back("MZNOIN");

    // zemba, then dorvak, on drive A:, a full FAT floppy image.
    cases_.push_back({"FATFULL",
                      {},
                      {"a:", "C:\\ZEMBA.COM > C:\\FATFULL\\ZREPORT.TXT", "call C:\\CODE.BAT C:\\FATFULL\\ZCODE.TXT",
                       "C:\\DORVAK.COM > C:\\FATFULL\\DREPORT.TXT", "call C:\\CODE.BAT C:\\FATFULL\\DCODE.TXT", "c:"},
                      {}});

    Case kit{"KIT", {}, {"\\DORVAK.COM", "copy \\ZEMBA.COM PROGRAM.EXE", "call DORVAK.BAT"}, {}};
    for (int n = 0; n < 100; ++n) kit.files["zemba" + TwoDigits(n) + ".in"] = std::to_string(YearOfCase(n)) + "\r\n";
    cases_.push_back(kit);
  }

  // A ladder of "if errorlevel" tests, highest first, writing the exit code
  // of the program run before it into the file named by its argument.
  static std::string CodeLadder() {
    std::string ladder;
    for (int code = 255; code > 0; --code)
      ladder += "if errorlevel " + std::to_string(code) + " goto c" + std::to_string(code) + "\r\n";
    ladder += "echo 0 > %1\r\ngoto end\r\n";
    for (int code = 255; code > 0; --code) {
      ladder += ":c" + std::to_string(code) + "\r\necho " + std::to_string(code) + " > %1\r\ngoto end\r\n";
    }
    return ladder + ":end\r\n";
  }

  void Run() {
    if (access(kDosBox.c_str(), X_OK) != 0) {
      whyNot_ = kDosBox + " is not installed";
      return;
    }
    const fs::path c = scratch_.Path("c");
    fs::create_directories(c);
    fs::copy_file(kDosDir + "/zemba.com", c / "ZEMBA.COM");
    fs::copy_file(kDosDir + "/dorvak.com", c / "DORVAK.COM");
    fs::copy_file(kDosDir + "/probe.com", c / "PROBE.COM");
    scratch_.Write("c/LOADER.COM", kLoaderControl);
    scratch_.Write("c/FULL.IMG", floppy::Full(kBlockYear));
    scratch_.Write("c/CODE.BAT", CodeLadder());
    std::string batch;
    for (const Case& one : cases_) {
      fs::create_directories(c / one.folder);
      for (const auto& [name, bytes] : one.files) scratch_.Write("c/" + one.folder + "/" + name, bytes);
      batch += "cd \\" + one.folder + "\r\n";
      for (const std::string& command : one.commands) batch += command + "\r\n";
    }
    fs::create_directories(c / "INDIR" / "zemba.in");
    fs::create_directories(c / "OUTDIR" / "ZEMBA.OUT");
    scratch_.Write("c/RUN.BAT", batch + "cd \\\r\nexit\r\n");
    // The session may change every file but those made read-only, also
    // when it runs as nobody.
    for (const auto& entry : fs::recursive_directory_iterator(c)) {
      fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : fs::perms(0666));
    }
    fs::permissions(c, fs::perms::all);
    fs::permissions(c / "INUNREAD" / "zemba.in", fs::perms::none);
    for (const Case& one : cases_) {
      for (const std::string& name : one.readOnly) {
        fs::permissions(c / one.folder / name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
      }
    }
    scratch_.Write("dosbox.conf",
                   "[sdl]\noutput=surface\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
                   "tandy=off\ndisney=false\n[sblaster]\nsbtype=none\n[gus]\ngus=false\n"
                   "[midi]\nmpu401=none\n[cpu]\ncycles=max\n[autoexec]\nmount c " +
                       c.string() + "\nimgmount a " + (c / "FULL.IMG").string() +
                       " -t floppy\nc:\ncall RUN.BAT\nexit\n");
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("HOME", scratch_.Dir().c_str(), 1);
    // As root the read-only files would not refuse anything: the session
    // runs as nobody then.
    const kit_test::User user = geteuid() == 0 ? kit_test::User::kNobody : kit_test::User::kSame;
    // A DOSBox that hangs, as it can on a broken chain of memory blocks,
    // may ignore the first signal: it is killed ten seconds later.
    const kit_test::Outcome outcome = scratch_.Run(
        "/usr/bin/timeout", {"-k", "10", "300", kDosBox, "-conf", scratch_.Path("dosbox.conf"), "-exit"}, user);
    log_ = outcome.out + outcome.err;
    if (outcome.exitCode != 0) whyNot_ = "DOSBox ended with " + std::to_string(outcome.exitCode);
  }

  // Drive C: and DOSBox's outcome copied to the folder, what tells that the
  // session is whole written last.
  void Keep(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder / "c");
    for (auto entry = fs::recursive_directory_iterator(root_ / "c"); entry != fs::recursive_directory_iterator();
         ++entry) {
      const fs::path to = folder / "c" / fs::relative(entry->path(), root_ / "c");
      if (entry->is_directory()) {
        fs::create_directories(to);
      } else {
        fs::copy_file(entry->path(), to, ignored);  // the file made unreadable stays behind
      }
    }
    std::ofstream(folder / "log.txt", std::ios::binary) << log_;
    std::ofstream(folder / "why-not.txt", std::ios::binary) << whyNot_;
    std::ofstream(folder / "whole", std::ios::binary) << "";
  }

  void Load(const fs::path& folder) {
    root_ = folder;
    if (!fs::exists(folder / "whole")) {
      whyNot_ = "no DOS session is kept in " + folder.string() + ": the test dos.session runs it";
      return;
    }
    log_ = ReadFile(folder / "log.txt").value_or("");
    whyNot_ = ReadFile(folder / "why-not.txt").value_or("");
  }

  Scratch scratch_;
  fs::path root_;  // the folder that holds drive C: as c
  std::vector<Case> cases_;
  std::vector<std::string> probeFolders_;
  std::string whyNot_;
  std::string log_;
};

// The session kept for CTest's runs, when the folder is named.
const char* KeptSession() { return std::getenv("KIT_DOS_SESSION"); }

const Session& Dos() {
  static const Session session =
      KeptSession() ? Session(Session::Kept::kRead, KeptSession()) : Session(Session::Kept::kNot);
  return session;
}

class DosPrograms : public testing::Test {
 protected:
  void SetUp() override {
    if (access(kDosBox.c_str(), X_OK) != 0) GTEST_SKIP() << kDosBox << " is not installed";
    ASSERT_EQ(Dos().WhyNot(), "") << Dos().Log();
  }
};

TEST_F(DosPrograms, ZembaGivesTheLinuxBuildsBytesForEveryYear) {
  for (std::size_t i = 0; i < kit_test::kYears.size(); ++i) {
    const kit_test::Year& year = kit_test::kYears[i];
    const std::string folder = YearFolder(i);
    EXPECT_EQ(Dos().Read(folder, "ZEMBA.OUT"), year.output) << year.what;
    EXPECT_EQ(Dos().Read(folder, "REPORT.TXT"), year.report) << year.what;
    EXPECT_EQ(Dos().ExitCode(folder), year.exitCode) << year.what;
  }
}

TEST_F(DosPrograms, ZembaReadsPastItsFirstChunkAsTheLinuxBuildDoes) {
  for (std::size_t i = 0; i < std::size(kLongInputs); ++i) {
    const LinuxRun linux = RunOnLinux("zemba", "zemba.in", kLongInputs[i], "zemba.out");
    EXPECT_EQ(Dos().Read(LongFolder(i), "ZEMBA.OUT"), linux.output) << "input " << i;
    EXPECT_EQ(Dos().Read(LongFolder(i), "REPORT.TXT"), linux.report) << "input " << i;
    EXPECT_EQ(Dos().ExitCode(LongFolder(i)), linux.exitCode) << "input " << i;
  }
}

TEST_F(DosPrograms, ZembaReportsAMissingInputAndLeavesTheOutputAlone) {
  EXPECT_EQ(Dos().Read("NOINPUT", "REPORT.TXT"), "Runtime error 002 at 0001:0002.\r\n");
  EXPECT_EQ(Dos().ExitCode("NOINPUT"), 2);
  EXPECT_EQ(Dos().Read("NOINPUT", "zemba.out"), "keep me");
  EXPECT_FALSE(Dos().Exists("NOINPUT", "ZEMBA.OUT"));
}

// The number reported is the code DOS returned, as it returned it: DOSBox
// answers every create it cannot carry out with 2, and the open of a
// directory with 5; an input it cannot read gives 2 as well. A program
// started with all its handles but one taken by inherited files opens its
// input and cannot create its output.
TEST_F(DosPrograms, ZembaReportsTheCodesDosReturns) {
  const struct {
    const char* folder;
    const char* report;
    int code;
  } cases[] = {
      {"INDIR", "Runtime error 005 at 0001:0002.\r\n", 5},
      {"OUTDIR", "Runtime error 002 at 0001:0003.\r\n", 2},
      {"OUTRO", "Runtime error 002 at 0001:0003.\r\n", 2},
      {"NOHANDLE", "Runtime error 004 at 0001:0003.\r\n", 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Dos().Read(c.folder, "REPORT.TXT"), c.report) << c.folder;
    EXPECT_EQ(Dos().ExitCode(c.folder), c.code) << c.folder;
  }
  EXPECT_EQ(Dos().Read("OUTRO", "zemba.out"), "keep me");
  EXPECT_FALSE(Dos().Exists("NOHANDLE", "ZEMBA.OUT"));
  EXPECT_EQ(Dos().Read("INUNREAD", "REPORT.TXT"), "Runtime error 002 at 0001:0002.\r\n");
  EXPECT_EQ(Dos().ExitCode("INUNREAD"), 2);
  EXPECT_FALSE(Dos().Exists("INUNREAD", "ZEMBA.OUT"));
}

TEST_F(DosPrograms, DorvakWritesTheLinuxBuildsScript) {
  const std::string linux = LinuxOutput("dorvak", "", "", "dorvak.bat");
  ASSERT_EQ(linux.size(), 7500u);
  EXPECT_EQ(Dos().Read("DORVAK", "dorvak.bat"), linux);  // the old, longer script, replaced
  EXPECT_EQ(Dos().Read("DORVAK", "REPORT.TXT"), "");
  EXPECT_EQ(Dos().ExitCode("DORVAK"), 0);

  EXPECT_EQ(Dos().Read("DORVAKRO", "REPORT.TXT"), "Runtime error 002 at 0001:0001.\r\n");
  EXPECT_EQ(Dos().ExitCode("DORVAKRO"), 2);
  EXPECT_EQ(Dos().Read("DORVAKRO", "dorvak.bat"), "keep me");
}

// The probe's lines: the vectors before the run, at the action and after
// the run, the calls after the action, the program's first call, the end.
std::vector<std::string> ProbeLines(const std::string& folder) {
  std::vector<std::string> lines;
  const std::string text = Dos().Read(folder, "PROBE.TXT").value_or("");
  for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

// The probe's line that starts with the label, without it, or "(none)".
std::string ProbeLine(const std::string& folder, const std::string& label) {
  for (const std::string& line : ProbeLines(folder)) {
    if (line.rfind(label, 0) == 0) return line.substr(label.size());
  }
  return "(none)";
}

// The four vectors, divide error, Ctrl-Break, Ctrl-C and critical error,
// each point into the program while it runs and where they pointed before
// once it has ended, whichever way it ended; DOS itself ended none of the
// runs (how 0000). DOS's Ctrl-C and critical-error vectors, which DOS gives
// back itself when its own handlers end a program, are taken first and
// given back last: no DOS call of any run finds either of the others the
// program's while one of DOS's is not.
TEST_F(DosPrograms, TheVectorsAreTakenOverAndGivenBackAtEveryEnd) {
  const struct {
    const char* folder;
    const char* exit;
  } cases[] = {{"VECTORS", "0000 how 0000"}, {"BREAK", "00FF how 0000"}, {"CTRLC", "00FF how 0000"},
               {"DIVIDE", "00C8 how 0000"},  {"WPROT", "0096 how 0000"}, {"DBREAK", "00FF how 0000"}};
  for (const auto& c : cases) {
    const std::string before = ProbeLine(c.folder, "before");
    const std::string during = ProbeLine(c.folder, "during");
    ASSERT_EQ(before.size(), 40u) << c.folder;
    ASSERT_EQ(during.size(), 40u) << c.folder;
    for (std::size_t vector = 0; vector < 4; ++vector) {
      const std::size_t at = 1 + vector * 10;  // " SSSS:OOOO" each
      EXPECT_NE(during.substr(at, 9), before.substr(at, 9)) << c.folder << ", vector " << vector;
    }
    EXPECT_EQ(ProbeLine(c.folder, "after"), before) << c.folder;
    EXPECT_EQ(ProbeLine(c.folder, "exit "), c.exit) << c.folder;
  }
  // DOS's own Ctrl-C and critical-error vectors are the program's whenever
  // the others are, at every DOS call of every run.
  for (const std::string& folder : Dos().ProbeFolders()) {
    EXPECT_EQ(ProbeLine(folder, "exposed "), "none") << folder;
  }
}

// Ctrl-Break, from the keyboard or as DOS's Ctrl-C, that comes during a
// DOS call of the program is taken at that call: the program makes no
// further call but the closes of what it opened, the write-out of its
// buffer and its end; exit code 255, no report, the output file holding
// what the program had produced by then, the vectors given back. A break
// during a block write leaves the statement that wrote it whole; one
// during a close, which no call of the program follows, is taken at the end.
TEST_F(DosPrograms, CtrlBreakIsTakenAtTheCallItComesIn) {
  const std::string zemba = LinuxOutput("zemba", "zemba.in", "1984", "zemba.out");
  const std::string dorvak = LinuxOutput("dorvak", "", "", "dorvak.bat");
  for (const BreakAtCall& at : kBreaksAtCalls) {
    const bool isZemba = std::string_view(at.command).ends_with("ZEMBA.COM");
    EXPECT_EQ(Dos().ExitCode(at.folder), 255) << at.folder;
    EXPECT_EQ(Dos().Read(at.folder, "REPORT.TXT"), "") << at.folder;
    EXPECT_EQ(Dos().Read(at.folder, isZemba ? "ZEMBA.OUT" : "DORVAK.BAT"), Prefix(isZemba ? zemba : dorvak, at.left))
        << at.folder;
    EXPECT_EQ(ProbeLine(at.folder, "later"), at.later) << at.folder;
    EXPECT_EQ(ProbeLine(at.folder, "after"), ProbeLine(at.folder, "before")) << at.folder;
    EXPECT_EQ(ProbeLine(at.folder, "exit "), "00FF how 0000") << at.folder;
  }
}

// Ctrl-Break a number of instructions after the call: taken at that call,
// when it comes before the call's look, or at the next, which is the
// write-out at the end. zemba stopped at its read has written nothing;
// dorvak stopped at its last block write has its last line of case 98
// whole (7425 bytes); once past that look, each has its whole output.
// Either way the program goes on with no call but its closes and its end;
// a break after the last close may come after the last look, too, and is
// then not taken at all. Both outcomes occur among the step counts, the
// break taken at the call for the fewest.
TEST_F(DosPrograms, CtrlBreakAfterTheReadOrTheLastWriteKeepsWhatCameBefore) {
  for (const StepsAfter& after : kStepsAfter) {
    const std::string whole = LinuxOutput(after.program, "zemba.in", kBlockYear, after.linuxOutput);
    const std::string atTheCall = *Prefix(whole, after.atTheCall);
    std::set<std::size_t> outcomes;  // the lengths of what the breaks taken left
    for (const unsigned steps : StepCounts()) {
      const std::string folder = StepsFolder(after, steps);
      const std::string what = after.program + ", " + std::to_string(steps) + " steps after the call";
      const std::string later = ProbeLine(folder, "later");
      const std::optional<std::string> left = Dos().Read(folder, after.output);
      EXPECT_EQ(Dos().Read(folder, "REPORT.TXT"), "") << what;
      EXPECT_EQ(ProbeLine(folder, "after"), ProbeLine(folder, "before")) << what;
      if (later == "(none)") {  // the program ended first
        EXPECT_EQ(left, whole) << what;
        EXPECT_EQ(Dos().ExitCode(folder), 0) << what;
        continue;
      }
      EXPECT_TRUE(left == atTheCall || left == whole) << what << ": " << (left ? left->size() : 0) << " bytes";
      if (later.starts_with(" 25")) {
        EXPECT_EQ(left, whole) << what;
        EXPECT_TRUE(Dos().ExitCode(folder) == 0 || Dos().ExitCode(folder) == 255) << what;
        continue;
      }
      // Taken at the call for the fewest steps, at the next for more.
      if (left == atTheCall) {
        EXPECT_FALSE(outcomes.contains(whole.size())) << what << ": taken at the call after one taken later";
      }
      if (left) outcomes.insert(left->size());
      EXPECT_EQ(Dos().ExitCode(folder), 255) << what;
      // zemba's closes come straight after a break taken at the read; a
      // write first is the write-out of the whole line.
      if (after.writeTellsLater) {
        EXPECT_EQ(left, later.starts_with(" 40") ? whole : atTheCall) << what << later;
      }
      EXPECT_TRUE(later.ends_with(" 3E 25 25 25 25 4C")) << what << later;
    }
    EXPECT_EQ(outcomes, (std::set<std::size_t>{atTheCall.size(), whole.size()})) << after.program;
  }
}

// How many calls of the function the probe counted before the action.
std::size_t CountedCalls(const std::string& folder, const std::string& function) {
  std::istringstream counted(ProbeLine(folder, "counted"));
  std::size_t calls = 0;
  for (std::string call, step; counted >> call >> step;)
    if (call == function) ++calls;
  return calls;
}

// Ctrl-Break at any instruction from the program's first to its last look
// is taken: exit 255, no report. One that comes before the program's own
// break vector is taken reaches the BIOS, whose break flag the program
// cleared first and looks at once its vectors are taken. A break that comes
// before a call stops the call before DOS is asked, and the program holds
// interrupts off from its look for a break to the int 21h, so that none
// can come between them: a break due there comes once DOS lets interrupts
// in, during the call. So a break before the create's call leaves the old
// output as it was, and one during it or later what the program had
// produced by then: nothing, or lines of the whole output, never fewer than
// at an earlier step, zemba's one line once its statement has put it in
// the buffer. After the last close
// comes the last look; a break after it is not taken (exit 0, the output
// whole), and neither is one after the end. The vectors at the end are
// those of before the run, and no DOS call finds the divide-error or the
// keyboard's break vector the program's while DOS's Ctrl-C or
// critical-error vector is not.
TEST_F(DosPrograms, CtrlBreakAtAnyInstructionFromTheFirstIsTaken) {
  for (const StepsFromStart& from : kStepsFromStart) {
    const std::string whole = LinuxOutput(from.program, "zemba.in", "1984", from.output);
    std::set<std::string> outcomes;
    std::optional<unsigned> notTaken;  // the first step at which a break was not taken
    std::size_t produced = 0;          // the most output an earlier break left
    for (unsigned steps = 1; steps <= from.last; ++steps) {
      const std::string folder = FromStartFolder(from, steps);
      const std::string what = from.program + ", " + std::to_string(steps) + " steps, counted" +
                               ProbeLine(folder, "counted") + ", held " + ProbeLine(folder, "held ");
      const std::optional<std::string> left = Dos().Read(folder, from.output);
      EXPECT_EQ(Dos().Read(folder, "REPORT.TXT"), "") << what;
      EXPECT_EQ(ProbeLine(folder, "after"), ProbeLine(folder, "before")) << what;
      EXPECT_EQ(ProbeLine(folder, "exposed "), "none") << what;
      const bool afterTheCloses = CountedCalls(folder, "3E") == from.closes;
      if (ProbeLine(folder, "during") == "(none)" || (afterTheCloses && Dos().ExitCode(folder) == 0)) {
        EXPECT_TRUE(afterTheCloses) << what << ": a break lost";
        EXPECT_EQ(Dos().ExitCode(folder), 0) << what;
        EXPECT_EQ(left, whole) << what;
        if (!notTaken) notTaken = steps;
        outcomes.insert("not taken");
        continue;
      }
      EXPECT_EQ(Dos().ExitCode(folder), 255) << what;
      EXPECT_FALSE(notTaken) << what << ": taken after the step " << notTaken.value_or(0)
                             << ", at which a break was not";
      if (ProbeLine(folder, "held ") == "3C" || CountedCalls(folder, "3C") > 0) {
        const std::string got = left.value_or("(none)");
        EXPECT_TRUE(whole.starts_with(got) && (got.empty() || got.ends_with('\n'))) << what << ": " << got;
        EXPECT_GE(got.size(), produced) << what << ": less than an earlier step left";
        produced = std::max(produced, got.size());
        outcomes.insert(got.empty() ? "emptied" : got == whole ? "whole" : "lines");
      } else {
        EXPECT_EQ(left, "keep me") << what;
        outcomes.insert("kept");
      }
    }
    EXPECT_TRUE(outcomes.contains("kept")) << from.program;
    EXPECT_TRUE(outcomes.contains("emptied")) << from.program;
    if (from.program == "zemba") {
      EXPECT_EQ(outcomes, (std::set<std::string>{"kept", "emptied", "whole", "not taken"}));
    }
  }
}

// A second break after one taken at dorvak's last block write: the
// write-out of the rest of the line at the close is not made when the
// second comes before its look, so the script ends with that block
// (7424 bytes); one that comes with the first, or at or after the
// write-out, lets it be written (the line whole). Both occur.
TEST_F(DosPrograms, ASecondBreakBeforeTheWriteOutGivesItUp) {
  const std::string whole = LinuxOutput("dorvak", "", "", "dorvak.bat");
  const std::string blocks = whole.substr(0, 58 * 128);
  const std::string lineWhole = *Prefix(whole, 58);
  std::set<std::size_t> outcomes;
  for (const unsigned steps : SecondBreakSteps()) {
    const std::string folder = SecondBreakFolder(steps);
    const std::string what = std::to_string(steps) + " steps after the first break's call";
    const std::optional<std::string> left = Dos().Read(folder, "DORVAK.BAT");
    EXPECT_EQ(Dos().ExitCode(folder), 255) << what;
    EXPECT_EQ(Dos().Read(folder, "REPORT.TXT"), "") << what;
    EXPECT_EQ(ProbeLine(folder, "after"), ProbeLine(folder, "before")) << what;
    const std::string later = ProbeLine(folder, "later");
    if (later.starts_with(" 40")) {
      EXPECT_EQ(left, lineWhole) << what;
    } else {
      EXPECT_EQ(later, " 3E 25 25 25 25 4C") << what;
      EXPECT_EQ(left, blocks) << what;
    }
    if (left) outcomes.insert(left->size());
  }
  EXPECT_EQ(outcomes, (std::set<std::size_t>{blocks.size(), lineWhole.size()}));
}

// A critical error answered "fail" is reported as 150 plus the device's
// error code (0, write-protected), at the step whose statement wrote the
// buffer out: zemba's end, dorvak's third line of case 1, where its first
// 128 bytes are full. A division by zero ends the run with 200.
TEST_F(DosPrograms, DeviceFailuresAndDivisionByZeroEndTheRun) {
  EXPECT_EQ(Dos().ExitCode("WPROT"), 150);
  EXPECT_EQ(Dos().Read("WPROT", "REPORT.TXT"), "Runtime error 150 at 0001:0008.\r\n");
  EXPECT_EQ(Dos().Read("WPROT", "ZEMBA.OUT"), "");
  EXPECT_EQ(Dos().ExitCode("DWPROT"), 150);
  EXPECT_EQ(Dos().Read("DWPROT", "REPORT.TXT"), "Runtime error 150 at 0001:0033.\r\n");
  EXPECT_EQ(Dos().Read("DWPROT", "DORVAK.BAT"), "");
  EXPECT_EQ(Dos().ExitCode("DIVIDE"), 200);
  EXPECT_EQ(Dos().Read("DIVIDE", "REPORT.TXT"), "");
}

// Started in a block smaller than 64 KiB, with memory of known content
// above it, each program does its work exactly when the block holds its
// footprint, and otherwise reports 008 at 0001:0000 and exits 8 with its
// vectors untouched and no file created. Either way nothing above the
// block changes but the six bytes DOSBox's loader itself puts at the top of
// the segment (offsets FFFAh to FFFFh) before the program's first
// instruction, which the control program shows; DOS's chain of memory
// blocks holds, and the shell goes on to every later case. A program that
// runs has cut its block to its footprint by its first write.
TEST_F(DosPrograms, TheProgramsLiveInsideTheBlockDosGivesThem) {
  for (const Tenant& tenant : kTenants) {
    const unsigned footprint = FootprintOf(tenant.program).paragraphs;
    ASSERT_GT(footprint, 0u) << tenant.program;
    const std::string linux = LinuxOutput(tenant.program, "zemba.in", kBlockYear, tenant.linuxOutput);
    for (const unsigned paragraphs : BlockSizes(footprint)) {
      const std::string folder = BlockFolder(tenant.letter, paragraphs);
      const std::string control = BlockFolder("L", paragraphs);
      const std::string what = tenant.program + " in " + Hex4(paragraphs) + " paragraphs";
      EXPECT_EQ(ProbeLine(folder, "in the hole"), "") << what;
      EXPECT_EQ(ProbeLine(folder, "above"), ProbeLine(control, "above")) << what;
      EXPECT_EQ(ProbeLine(folder, "chain "), "whole") << what;
      const std::string before = ProbeLine(folder, "before");
      EXPECT_EQ(ProbeLine(folder, "after"), before) << what;
      if (paragraphs < footprint) {
        EXPECT_EQ(Dos().Read(folder, "REPORT.TXT"), "Runtime error 008 at 0001:0000.\r\n") << what;
        EXPECT_EQ(Dos().ExitCode(folder), 8) << what;
        EXPECT_EQ(ProbeLine(folder, "during"), before) << what << ": the vectors at the report";
        EXPECT_EQ(ProbeLine(folder, "block "), Hex4(paragraphs)) << what;
        EXPECT_FALSE(Dos().Exists(folder, tenant.output)) << what;
      } else {
        EXPECT_EQ(Dos().Read(folder, tenant.output), linux) << what;
        EXPECT_EQ(Dos().Read(folder, "REPORT.TXT"), "") << what;
        EXPECT_EQ(Dos().ExitCode(folder), 0) << what;
        EXPECT_NE(ProbeLine(folder, "during"), before) << what << ": the vectors at the first write";
        EXPECT_EQ(ProbeLine(folder, "block "), Hex4(footprint)) << what;
      }
    }
  }
  // What the loader writes: nothing, or the six bytes at the segment's top.
  for (const Tenant& tenant : kTenants) {
    for (const unsigned paragraphs : BlockSizes(FootprintOf(tenant.program).paragraphs)) {
      const std::string above = ProbeLine(BlockFolder("L", paragraphs), "above");
      EXPECT_TRUE(above == " unchanged" || above == " 0000FFFA-0000FFFF") << Hex4(paragraphs) << ":" << above;
    }
  }
  EXPECT_EQ(Dos().Read("MZNOIN", "REPORT.TXT"), "Runtime error 002 at 0001:0002.\r\n");
  EXPECT_EQ(ProbeLine("MZNOIN", "above"), ProbeLine(BlockFolder("L", FootprintOf("zemba").paragraphs), "above"));
}

// The stack reserve holds the deepest use seen, in the runs in blocks that
// hold the footprint, with room to spare for the interrupt handlers that
// run on it: the probe filled the block with known content before the run,
// so the stack's untouched part still holds it.
TEST_F(DosPrograms, TheStackReserveHoldsTheDeepestUseWithAMargin) {
  constexpr unsigned kInterruptRoom = 512;
  for (const Tenant& tenant : kTenants) {
    const Footprint footprint = FootprintOf(tenant.program);
    ASSERT_GT(footprint.stackSize, 0u) << tenant.program;
    unsigned deepest = 0;
    std::vector<std::string> folders;
    for (const unsigned paragraphs : BlockSizes(footprint.paragraphs)) {
      if (paragraphs >= footprint.paragraphs) folders.push_back(BlockFolder(tenant.letter, paragraphs));
    }
    if (tenant.program == "zemba") folders.push_back("MZNOIN");
    for (const std::string& folder : folders) {
      const std::string block = Dos().Read(folder, "HOLE.BIN").value_or("");
      ASSERT_GE(block.size(), footprint.stackTop) << folder;
      unsigned offset = footprint.stackTop - footprint.stackSize;
      while (offset < footprint.stackTop && static_cast<unsigned char>(block[offset]) == ProbePattern(offset)) ++offset;
      deepest = std::max(deepest, footprint.stackTop - offset);
    }
    std::printf("%s: footprint %u bytes (%u paragraphs), stack %u bytes, deepest use %u bytes\n",
                tenant.program.c_str(), footprint.paragraphs * 16, footprint.paragraphs, footprint.stackSize, deepest);
    EXPECT_GT(deepest, 0u) << tenant.program;
    EXPECT_LE(deepest + kInterruptRoom, footprint.stackSize) << tenant.program;
  }
}

// The footprint the start-up code keeps and checks the block against is
// the image, its zero-filled data and its stack, to the paragraph: worked
// out from the .COM file's length and the data's and the stack's figures,
// it is what the link map gives the start-up code.
TEST_F(DosPrograms, TheFootprintIsTheImageItsDataAndItsStack) {
  for (const Tenant& tenant : kTenants) {
    const Footprint footprint = FootprintOf(tenant.program);
    ASSERT_GT(footprint.imageEnd, 0x100u) << tenant.program;
    EXPECT_GE(footprint.dataStart, footprint.imageEnd) << tenant.program;
    EXPECT_LT(footprint.dataStart, footprint.imageEnd + 16) << tenant.program;
    EXPECT_EQ(footprint.mapStackTop, footprint.stackTop) << tenant.program;
    EXPECT_EQ(footprint.mapParagraphs, footprint.paragraphs) << tenant.program;
  }
}

// A division by zero in a block just as large as the footprint: the
// divide handler's stack is the program's own, inside the block, so the
// run ends with 200 and nothing above the block changes but what the
// loader itself writes there.
TEST_F(DosPrograms, ADivisionByZeroInAFootprintSizedBlockStaysInIt) {
  for (const Tenant& tenant : kTenants) {
    const std::string folder = DivideFolder(tenant);
    const std::string control = BlockFolder("L", FootprintOf(tenant.program).paragraphs);
    EXPECT_EQ(Dos().ExitCode(folder), 200) << tenant.program;
    EXPECT_EQ(Dos().Read(folder, "REPORT.TXT"), "") << tenant.program;
    EXPECT_EQ(ProbeLine(folder, "in the hole"), "") << tenant.program;
    EXPECT_EQ(ProbeLine(folder, "block "), Hex4(FootprintOf(tenant.program).paragraphs)) << tenant.program;
    EXPECT_EQ(ProbeLine(folder, "above"), ProbeLine(control, "above")) << tenant.program;
    EXPECT_EQ(ProbeLine(folder, "chain "), "whole") << tenant.program;
    EXPECT_EQ(ProbeLine(folder, "after"), ProbeLine(folder, "before")) << tenant.program;
  }
}

// Interrupts stay off from the program's first instruction until its stack
// is inside its footprint: single-stepped from its start, the first
// instruction after the first at which an interrupt would be taken has the
// stack pointer at the top of the program's own stack. They are on again
// by the program's first DOS call, in every run: the cut of its block to
// the footprint, or the report of too little memory.
TEST_F(DosPrograms, InterruptsAreOffUntilTheStackIsInsideAndOnFromTheFirstCall) {
  for (const auto& [folder, program] : {std::pair{"ZSTART", "zemba"}, std::pair{"DSTART", "dorvak"}}) {
    const std::string start = ProbeLine(folder, "start ");
    EXPECT_EQ(start.size(), 12u) << program << ": " << start;
    EXPECT_TRUE(start.ends_with(" sp " + Hex4(FootprintOf(program).stackTop))) << program << ": " << start;
    EXPECT_EQ(Dos().ExitCode(folder), 0) << program;
  }
  EXPECT_EQ(Dos().Read("ZSTART", "ZEMBA.OUT"), LinuxOutput("zemba", "zemba.in", "1984", "zemba.out"));
  for (const std::string& folder : Dos().ProbeFolders()) {
    const bool tooSmall = Dos().Read(folder, "REPORT.TXT") == "Runtime error 008 at 0001:0000.\r\n";
    EXPECT_EQ(ProbeLine(folder, "first "), tooSmall ? "40 on" : "4A on") << folder;
  }
}

// On a full FAT disk image DOSBox stores nothing of a new file's first
// cluster, without a word, and reports a short write only past it: zemba's
// one line is lost and the run exits 0; dorvak's script fails with 101 at
// the write that grows it past its first kilobyte.
TEST_F(DosPrograms, AFullFatDiskImageLosesTheFirstClusterSilently) {
  const std::string image = Dos().Image();
  const std::string line = LinuxOutput("zemba", "zemba.in", kBlockYear, "zemba.out");
  EXPECT_EQ(Dos().Read("FATFULL", "ZREPORT.TXT"), "");
  EXPECT_EQ(Dos().ExitCode("FATFULL", "ZCODE.TXT"), 0);
  EXPECT_EQ(floppy::Find(image, "ZEMBA   OUT"), (floppy::Entry{0, line.size()}));
  EXPECT_EQ(Dos().Read("FATFULL", "DREPORT.TXT"), "Runtime error 101 at 0001:0031.\r\n");
  EXPECT_EQ(Dos().ExitCode("FATFULL", "DCODE.TXT"), 101);
  ASSERT_TRUE(floppy::Find(image, "DORVAK  BAT"));
  EXPECT_EQ(floppy::Find(image, "DORVAK  BAT")->cluster, 0u);
  EXPECT_EQ(floppy::Find(image, "FILL    BIN"), (floppy::Entry{3, (floppy::kClusters - 1) * 1024}));
}

TEST_F(DosPrograms, TheCommandInterpreterRunsTheKitEndToEnd) {
  EXPECT_EQ(Dos().Read("KIT", "DORVAK.BAT"), LinuxOutput("dorvak", "", "", "dorvak.bat"));
  for (int n = 0; n < 100; ++n) {
    const std::string input = std::to_string(YearOfCase(n)) + "\r\n";
    EXPECT_EQ(Dos().Read("KIT", "ZEMBA" + TwoDigits(n) + ".OUT"), LinuxOutput("zemba", "zemba.in", input, "zemba.out"))
        << "case " << n << ", year " << YearOfCase(n);
  }
}

}  // namespace

// With --keep-session the test program runs the DOS session alone and
// keeps it in the folder KIT_DOS_SESSION names, for its later runs; it
// fails when DOSBox did.
int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--keep-session") {
    if (!KeptSession()) {
      std::fprintf(stderr, "KIT_DOS_SESSION names no folder\n");
      return 1;
    }
    if (access(kDosBox.c_str(), X_OK) != 0) {
      std::printf("[  SKIPPED ] %s is not installed\n", kDosBox.c_str());
      return 0;
    }
    const Session session(Session::Kept::kRunAndKeep, KeptSession());
    if (session.WhyNot().empty()) return 0;
    std::fprintf(stderr, "%s\n%s", session.WhyNot().c_str(), session.Log().c_str());
    return 1;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
