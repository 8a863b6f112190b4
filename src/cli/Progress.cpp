/*
 * Builds and draws a one-line progress bar that is rewritten in place. Each Draw asks for the
 * terminal anew, lets ProgressLine fit the text to its width and remembers how many columns it
 * used, so that the next Draw or Clear can blank them where the terminal cannot erase. The time
 * since construction gives the rate and the time left, so the object should be made just before
 * the work starts.
 */
#include "cli/Progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string_view>
#include <vector>

#include "text/Utf8.h"

namespace cli {
namespace {

constexpr std::size_t kBarWidth = 30;
constexpr std::size_t kNarrowestBar = 5;  // a narrower one tells nothing

// Characters, not bytes: the bar's blocks and the Russian words are one column each.
std::size_t Columns(std::string_view text) { return text::CodePointCount(text); }

// The first columns characters of text.
std::string Cut(const std::string& text, std::size_t columns) {
  // Columns are turned into a byte length first, since a block such as █ takes three bytes and
  // must not be split.
  return text.substr(0, text::PrefixLength(text, columns));
}

}  // namespace

Terminal StandardErrorTerminal() {
  Terminal terminal;
  winsize size{};
  // The call fails when standard error is not a terminal, and a width of 0 means unknown; both
  // fall through to COLUMNS.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    terminal.columns = size.ws_col;
  } else if (const char* columns = std::getenv("COLUMNS"); columns != nullptr) {
    // Text that is not a number gives 0, which leaves the default width in place.
    const long value = std::strtol(columns, nullptr, 10);
    if (value > 0) terminal.columns = static_cast<std::size_t>(value);
  }
  const char* term = std::getenv("TERM");
  terminal.erases_lines = term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
  return terminal;
}

std::string Duration(double seconds) {
  // The limits sit where rounding would spill over: 0.9995 s would become "1000 мс", so it goes on
  // to the next branch and gives "1,0 с". In the same way 9.95 s gives "10 с", not "10,0 с".
  if (seconds < 0.9995) {
    return std::to_string(std::max(1L, std::lround(seconds * 1000))) + " мс";
  }
  if (seconds < 9.95) {
    const long tenths = std::lround(seconds * 10);
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " с";
  }
  const long whole = std::lround(seconds);
  // Tested after rounding, so 59.6 s becomes "1 мин 0 с" and not "60 с".
  if (whole < 60) return std::to_string(whole) + " с";
  return std::to_string(whole / 60) + " мин " + std::to_string(whole % 60) + " с";
}

std::string ProgressLine(std::size_t done, std::size_t total, std::size_t failed, double seconds,
                         std::size_t columns) {
  // A rate of 0, at the start or before the first row is done, also leaves out the time left,
  // which would divide by it.
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  // What follows the bar, the least needed last: the counts always, then the rate, the time.
  std::string counts = " ";  // appended, not " " + …: GCC 12 warns falsely there (-Wrestrict)
  counts.append(std::to_string(done)).append("/").append(std::to_string(total));
  std::vector<std::string> parts{counts, "  ошибок: " + std::to_string(failed),
                                 "  " + std::to_string(static_cast<long>(rate)) + " док/с"};
  if (rate > 0 && done < total) {
    parts.push_back("  осталось " + Duration(static_cast<double>(total - done) / rate));
  }
  const std::size_t room = columns > 1 ? columns - 1 : 0;  // the last column would wrap
  // Drops the last part until the rest fits beside the narrowest bar. For 50 of 200 rows in 10 s
  // with no failures the full tail takes 42 columns. At 80 columns the bar gets 30 blocks, 7 of
  // them filled; at 40 the time left goes, the tail shrinks to 27 and the bar gets 12 blocks, 3
  // filled. The counts are never dropped, which ends the loop.
  for (;;) {
    std::string tail;
    for (const std::string& part : parts) tail += part;
    const std::size_t tail_width = Columns(tail);
    if (tail_width + kNarrowestBar <= room || parts.size() == 1) {
      // The test comes before the subtraction because both values are unsigned: a tail wider than
      // room would wrap to a huge width.
      const std::size_t width =
          tail_width + kNarrowestBar <= room ? std::min(kBarWidth, room - tail_width) : 0;
      // With no rows at all the bar is full, and the division by zero is avoided.
      const std::size_t filled = total == 0 ? width : done * width / total;
      std::string bar;
      for (std::size_t i = 0; i < width; ++i) bar += i < filled ? "█" : "░";
      const std::string line = bar + (bar.empty() ? tail.substr(1) : tail);
      return Cut(line, room);
    }
    parts.pop_back();
  }
}

Progress::Progress(std::ostream& err, std::size_t total, bool enabled,
                   std::function<Terminal()> terminal)
    : err_(err),
      total_(total),
      enabled_(enabled),
      terminal_(std::move(terminal)),
      start_(Clock::now()) {}

void Progress::Draw(std::size_t done, std::size_t failed) {
  if (!enabled_) return;
  const Terminal terminal = terminal_();  // asked each time: the window may have been resized
  const std::string line = ProgressLine(done, total_, failed, Seconds(), terminal.columns);
  const std::size_t width = Columns(line);
  err_ << "\r" << line;
  if (terminal.erases_lines) {
    err_ << "\x1b[K";  // erase what a longer earlier line left
  } else if (drawn_ > width) {
    // The spaces cover the rest of the longer line; the second copy puts the cursor back at the
    // end of the text.
    err_ << std::string(drawn_ - width, ' ') << "\r" << line;
  }
  drawn_ = width;
  err_ << std::flush;
}

void Progress::Clear() {
  if (!enabled_) return;
  if (terminal_().erases_lines) {
    err_ << "\r\x1b[2K";
  } else {
    err_ << "\r" << std::string(drawn_, ' ') << "\r";
  }
  drawn_ = 0;
  err_ << std::flush;
}

void Progress::Finish() {
  if (enabled_) err_ << "\n";
}

double Progress::Seconds() const {
  return std::chrono::duration<double>(Clock::now() - start_).count();
}

}  // namespace cli
