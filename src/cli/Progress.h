#pragma once

// The live progress bar of batch on standard error, and how it tells a duration.

#include <chrono>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>

namespace cli {

// What the bar may draw on: the width in columns, and whether the terminal takes the ANSI
// escape that erases the rest of a line (TERM=dumb does not).
struct Terminal {
  std::size_t columns = 80;
  bool erases_lines = true;
};

// Standard error's terminal: its width from the system (else $COLUMNS, else 80), and TERM.
Terminal StandardErrorTerminal();

// A duration as a person reads it: "25 мс", "1,5 с", "42 с", "3 мин 5 с".
std::string Duration(double seconds);

// The bar's line for done of total rows: shorter than columns, so that the terminal never
// wraps it; the bar narrows and the rate and the time left go when the line is too long.
std::string ProgressLine(std::size_t done, std::size_t total, std::size_t failed, double seconds,
                         std::size_t columns);

// Draws the live bar on err, or nothing when not enabled.
class Progress {
 public:
  Progress(std::ostream& err, std::size_t total, bool enabled,
           std::function<Terminal()> terminal = StandardErrorTerminal);

  void Draw(std::size_t done, std::size_t failed);
  // Clears the bar's line so that a message can take it.
  void Clear();
  // Ends the bar's line.
  void Finish();
  double Seconds() const;

 private:
  using Clock = std::chrono::steady_clock;
  std::ostream& err_;
  std::size_t total_;
  bool enabled_;
  std::function<Terminal()> terminal_;
  Clock::time_point start_;
  std::size_t drawn_ = 0;  // the characters on the line now, for a terminal that cannot erase
};

}  // namespace cli
