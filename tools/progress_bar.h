// A one-line progress bar for long work, redrawn in place on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace vistrel::tools {

class ProgressBar {
 public:
  // Draws on `out` only when `enabled` (the caller knows whether it is a
  // terminal) and only once the work has lasted long enough to wait for.
  ProgressBar(std::ostream& out, bool enabled) : out_(out), enabled_(enabled) {}
  ~ProgressBar() { finish(); }

  void update(size_t filesDone, size_t files, uint64_t bytesDone, uint64_t bytes);
  // Ends the drawn line, so what follows starts on a line of its own.
  void finish();

  // The line for the given counts, e.g. "[#####-----]  1000/2000 files  250.0/500.0 MB".
  static std::string line(size_t filesDone, size_t files, uint64_t bytesDone, uint64_t bytes);

 private:
  std::ostream& out_;
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastDrawn_{};
};

}  // namespace vistrel::tools
