// The progress bar: shown after half a second of work, redrawn at most ten times a second.
#include "progress_bar.h"

#include <cstdio>

namespace vistrel::tools {

namespace {

using Clock = std::chrono::steady_clock;

// Work done sooner than this shows nothing: a bar that flashes is noise.
constexpr auto kQuietStart = std::chrono::milliseconds(500);
// Redrawing more often than this costs more than it tells.
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;

std::string megabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
  return text;
}

}  // namespace

std::string ProgressBar::line(size_t filesDone, size_t files, uint64_t bytesDone, uint64_t bytes) {
  // Bytes measure the work better than files when there are any.
  double part = bytes > 0   ? static_cast<double>(bytesDone) / static_cast<double>(bytes)
                : files > 0 ? static_cast<double>(filesDone) / static_cast<double>(files)
                            : 1.0;
  int filled = static_cast<int>(part * kBarWidth);
  return "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "]  " + std::to_string(filesDone) +
         "/" + std::to_string(files) + " files  " + megabytes(bytesDone) + "/" + megabytes(bytes) + " MB";
}

void ProgressBar::update(size_t filesDone, size_t files, uint64_t bytesDone, uint64_t bytes) {
  if (!enabled_) return;
  Clock::time_point now = Clock::now();
  bool last = filesDone == files;
  if (now - start_ < kQuietStart || (!last && now - lastDrawn_ < kRedrawEvery)) return;
  lastDrawn_ = now;
  out_ << "\r" << line(filesDone, files, bytesDone, bytes) << std::flush;
  shown_ = true;
}

void ProgressBar::finish() {
  if (!shown_) return;
  out_ << "\n" << std::flush;
  shown_ = false;
}

}  // namespace vistrel::tools
