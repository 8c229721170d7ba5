// The departure search in one pass: each departure line is examined as it
// is read, and only the lines that settle the two days' passes are kept.
#include "kestrin/departures.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "kestrin/checks.h"
#include "kestrin/departure_block.h"
#include "kestrin/journey.h"
#include "runtime/blocks.h"
#include "runtime/vectors.h"

namespace kestrin {
namespace {

constexpr bool kBlockPaths = runtime::blocks::kBlockPaths;
constexpr auto kCommonLine = static_cast<std::ptrdiff_t>(departure_block::kCommonLine);
constexpr auto kBlock = static_cast<std::ptrdiff_t>(departure_block::kBytes);
constexpr auto kLookBytes = static_cast<std::ptrdiff_t>(departure_block::kBlocksPerLook) * kBlock;
// After a group that the cheap look does not pass, this many more go the
// exact way at once.
constexpr int kExactGroupsAfterAMiss = 4;

// Whether a departure line of the common form starts at the bytes, of which
// there are at least kCommonLine: eleven bytes none below the blank, so
// neither a carriage return nor a line feed, then CR LF. The general reader
// gives such a line its eleven bytes as they are.
bool IsCommonDepartureLine(const char* at) {
  using runtime::words::HasByteBelowBlank, runtime::words::Load;
  return !HasByteBelowBlank(Load(at)) && !HasByteBelowBlank(Load(at + 3)) && std::memcmp(at + 11, "\r\n", 2) == 0;
}

// The cheap look of one search: the box form of its ready time, made at
// the first block looked at, so that a short table never makes it; none
// where no hour of the day is before the ready time.
struct BoxLook {
  bool made = false;
  std::optional<departure_block::BoxForm> form;
};

// Whether a block passes as early the exact way: its lines are of the
// common form with digit clocks, and a bound on their latest departure,
// or where that does not settle it the latest itself, is before Clock.
bool EarlyExactly(const char* block, std::int32_t Clock) {
  const departure_block::BlockScan scan = departure_block::ScanBlock(block);
  return scan.digits && (scan.bound < Clock || departure_block::LatestDeparture(block) < Clock);
}

// Passes the blocks of common lines from at on, up to last, that settle
// neither day's pass: every departure in them is before the ready time,
// and the next day's pass has its line. The ready time is less than a day
// and a digit clock is no less than 0, so every line of a block is one for
// the next day's pass until it has its line: no block is passed before.
// A group of blocks, or a block where fewer are left, whose hours are all
// in the box passes at once; any other goes the exact way, a block at a
// time, and so do the few groups after it. The cheap look passes only
// blocks that the exact way passes, so the blocks passed are the ones the
// exact way alone would pass.
const char* PassEarlyBlocks(const char* at, const char* last, std::int32_t Clock, bool nextDayTaken, BoxLook& look) {
  if (!nextDayTaken || last - at < kBlock) return at;  // the processor is not asked
  if (!look.made) {
    look.made = true;
    if (const auto box = departure_block::BoxBefore(Clock)) look.form.emplace(departure_block::MakeBoxForm(*box));
  }
  const departure_block::BoxForm* const form = look.form ? &*look.form : nullptr;
  return runtime::vectors::Dispatch([at, last, Clock, form](auto) {
    const char* block = at;
    int exactGroups = 0;  // groups still to go the exact way before the next look
    while (last - block >= kBlock) {
      const bool whole = last - block >= kLookBytes;
      const char* const groupEnd = block + (whole ? kLookBytes : kBlock);
      if (form != nullptr && exactGroups == 0) {
        if (whole ? departure_block::InBox<departure_block::kBlocksPerLook>(*form, block)
                  : departure_block::InBox<1>(*form, block)) {
          block = groupEnd;
          continue;
        }
        // Early lines outside the box are seldom alone: the next groups go
        // the exact way without paying for the look first.
        exactGroups = kExactGroupsAfterAMiss;
      } else if (exactGroups > 0) {
        --exactGroups;
      }
      for (; block != groupEnd; block += kBlock) {
        if (!EarlyExactly(block, Clock)) return block;
      }
    }
    return block;
  });
}

}  // namespace

Departure SearchWhileReading(runtime::InputFile& Input, std::int32_t Count, std::int32_t Clock) {
  // The ready day's pass ends at the first line whose departure does not
  // convert or is not before the ready time. The next day's pass, reached
  // only when the first ends at no line, takes the first line whose
  // departure is not before the ready time less a day.
  std::optional<std::string> readyDay;
  std::optional<std::string> nextDay;
  const auto examine = [&readyDay, &nextDay, Clock](std::string_view line) {
    const ClockValue departure = ClockToMinutes(Substring(line, 1, 5));
    if (!departure.converted || departure.minutes >= Clock) {
      readyDay.emplace(line);
    } else if (!nextDay && departure.minutes + kMinutesPerDay >= Clock) {
      nextDay.emplace(line);
    }
  };

  // Every line is read before a failure of the search is raised, so that a
  // failed read is reported first. The lines of the common form that the
  // chunk holds whole are taken where they lie, also where the chunk has not
  // been looked at for Ctrl-Z yet: such a line has no control byte but its
  // CR LF. Each starts where the one before it ends, known at once, so that
  // the processor works on several lines together. Where the build checks
  // lines a block at a time, a block of such lines whose every departure is
  // before the ready time, once the next day's pass has its line, is passed
  // at once; a block that does not pass goes a line at a time. Any other
  // line, or one the chunk cuts, goes through the general reader, as do the
  // end of the input and a failed read. Once the ready day's pass has its
  // line, the lines still to come are only counted.
  BoxLook look;
  std::int64_t Index = 1;
  while (Index <= Count) {
    const std::string_view ahead = Input.Ahead();
    const char* const first = ahead.data();
    const auto whole = static_cast<std::int64_t>(ahead.size()) / kCommonLine;
    const char* const last = first + std::min(Count - Index + 1, whole) * kCommonLine;
    const char* at = first;
    while (!readyDay && at != last) {
      const char* stop = last;
      if constexpr (kBlockPaths) {
        at = PassEarlyBlocks(at, last, Clock, nextDay.has_value(), look);
        if (last - at > kBlock) stop = at + kBlock;
      }
      for (; !readyDay && at != stop && IsCommonDepartureLine(at); at += kCommonLine) {
        const std::int32_t departure = DigitClockMinutes(at);
        if (departure < 0) {
          examine({at, kDepartureKept});
        } else if (departure >= Clock) {
          readyDay.emplace(at, kDepartureKept);
        } else if (!nextDay && departure + kMinutesPerDay >= Clock) {
          nextDay.emplace(at, kDepartureKept);
        }
      }
      if (at != stop) break;  // the ready day's line, or a line of another form
    }
    if constexpr (!kBlockPaths) {
      while (at != last && IsCommonDepartureLine(at)) at += kCommonLine;
    }
    Index += (at - first) / kCommonLine;
    Input.Take(static_cast<std::size_t>(at - first));

    if (Index > Count || Input.AtEnd()) break;
    if (kBlockPaths && readyDay) {
      Input.SkipLines(Count - Index + 1);
      break;
    }
    const runtime::Line line = ReadLine(Input, kDepartureKept, kReadDepartureLine);
    if (!readyDay) examine(line.head);
    ++Index;
  }
  Check(Input, kReadDepartureLine);              // a read that failed while looking for more lines
  if (!readyDay && Index <= Count) examine({});  // the lines the input lacks read as empty lines

  // The departure taken: its clock, converted again to raise the failure of
  // one that does not convert, plus its travel time.
  const auto take = [](std::string_view line) {
    return Minutes(Substring(line, 1, 5), kConvertDeparture) + Minutes(Substring(line, 7, 5), kConvertTravel);
  };
  if (readyDay) return {take(*readyDay), 0};
  if (nextDay) return {take(*nextDay), 1};
  return {Clock, 2};
}

}  // namespace kestrin
