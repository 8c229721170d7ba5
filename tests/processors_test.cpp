// kestrin and zemba on x86-64 processors without AVX2 and with it, as
// qemu-user models them (Nehalem, Haswell): every journey and year of the
// tables, and long inputs that go through every block loop and the blank
// scan, must give the bytes, the report and the exit code that the programs
// give on this machine. The programs ask the processor which build of their
// block loops to run; a program that took the wide build on a processor
// without it would die of an illegal instruction here.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/kestrin_journeys.h"
#include "tests/program.h"
#include "tests/zemba_years.h"

namespace {

using kit_test::Outcome;
using kit_test::Scratch;

// The processors: one without AVX2, and one with it, less the features
// that qemu-user cannot give and warns of.
struct Processor {
  const char* name;
  const char* model;
};
void PrintTo(const Processor& processor, std::ostream* out) { *out << processor.name; }
const Processor kProcessors[] = {{"Nehalem", "Nehalem"},
                                 {"Haswell", "Haswell-noTSX,-pcid,-x2apic,-tsc-deadline,-invpcid"}};

struct Case {
  std::string what;
  std::string input;
};

// What a run left: its outcome and its output file.
struct Ran {
  Outcome outcome;
  std::optional<std::string> output;
};

Ran RunIn(const std::vector<std::string>& command, const std::string& inputName, const std::string& outputName,
          const std::string& input) {
  Scratch scratch;
  scratch.Write(inputName, input);
  Ran ran{scratch.RunCommand(command), scratch.Read(outputName)};
  return ran;
}

// Lines joined by CR LF.
std::string Lines(const std::vector<std::string>& lines) { return kit_test::CrLf(lines); }

// A journey of destination lines of one length and departures that leave
// before the ready time, all of a length that the block loops take, the
// wanted destination last and the departure taken first or last.
std::string LongJourney(int destinations, int padding, int departures, bool firstTaken) {
  std::vector<std::string> lines = {"08:00", "Lakeside", "00:30", std::to_string(destinations)};
  const std::string pad(static_cast<std::size_t>(padding), 'x');
  for (int i = 1; i < destinations; ++i) lines.push_back("Destination " + std::to_string(100000 + i) + pad + " 01:00");
  lines.push_back("Lakeside 00:45");
  lines.push_back(std::to_string(departures));
  if (firstTaken) lines.push_back("09:15 00:10");
  for (int i = firstTaken ? 0 : 1; i < departures; ++i) lines.push_back(i % 97 == 0 ? "08:59 00:01" : "07:00 01:00");
  if (!firstTaken) lines.push_back("09:15 00:10");
  return Lines(lines);
}

std::vector<Case> KestrinCases() {
  std::vector<Case> cases;
  for (const kit_test::Journey& journey : kit_test::Journeys(kit_test::ModuleName("kestrin"))) {
    cases.push_back({journey.what, journey.input});
  }
  cases.push_back({"400 destinations, 3001 departures", LongJourney(400, 2, 3001, false)});
  cases.push_back({"long destination lines, the last departure taken", LongJourney(5000, 40, 20000, false)});
  cases.push_back({"the first departure taken, the rest counted", LongJourney(3, 0, 100000, true)});
  std::string cut = LongJourney(2000, 7, 2000, false);
  cut[cut.size() / 2] = '\x1a';
  cases.push_back({"a Ctrl-Z among the departures", cut});
  return cases;
}

// The year after blanks of every kind, a chunk and more of them, with a
// Ctrl-Z at a place or none.
std::string BlanksThenYear(std::size_t blanks, std::size_t ctrlZAt) {
  std::string input;
  for (std::size_t at = 0; input.size() < blanks; ++at) input += " \t\r\n\v\f\x01 "[at % 8];
  if (ctrlZAt < blanks) input[ctrlZAt] = '\x1a';
  return input + "1984\r\n";
}

std::vector<Case> ZembaCases() {
  std::vector<Case> cases;
  for (const kit_test::Year& year : kit_test::kYears) cases.push_back({year.what, year.input});
  constexpr std::size_t kBlanks = 200000;
  for (const std::size_t at : {kBlanks, std::size_t{0}, std::size_t{63}, std::size_t{131072 + 31}, kBlanks - 1}) {
    cases.push_back({"blanks, Ctrl-Z at " + std::to_string(at), BlanksThenYear(kBlanks, at)});
  }
  return cases;
}

class OnProcessor : public testing::TestWithParam<Processor> {
 protected:
  void SetUp() override {
    if (std::string(KIT_QEMU_X86_64).empty()) GTEST_SKIP() << KIT_QEMU_WHY_NOT;
  }

  void Compare(const std::string& program, const std::string& inputName, const std::string& outputName,
               const std::vector<Case>& cases) {
    const std::string path = kit_test::ProgramPath(program);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const Ran here = RunIn({path}, inputName, outputName, c.input);
      const Ran there = RunIn({KIT_QEMU_X86_64, "-cpu", GetParam().model, path}, inputName, outputName, c.input);
      EXPECT_EQ(there.outcome.signal, 0) << program << " on " << GetParam().name << " died of signal "
                                         << there.outcome.signal;
      EXPECT_EQ(there.outcome.exitCode, here.outcome.exitCode);
      EXPECT_EQ(there.outcome.out, here.outcome.out);
      EXPECT_EQ(there.outcome.err, here.outcome.err);
      EXPECT_EQ(there.output, here.output);
    }
  }
};

TEST_P(OnProcessor, KestrinGivesTheSameBytes) { Compare("kestrin", "kestrin.in", "kestrin.out", KestrinCases()); }

TEST_P(OnProcessor, ZembaGivesTheSameBytes) { Compare("zemba", "zemba.in", "zemba.out", ZembaCases()); }

INSTANTIATE_TEST_SUITE_P(Processors, OnProcessor, testing::ValuesIn(kProcessors),
                         [](const auto& processor) { return std::string(processor.param.name); });

}  // namespace
