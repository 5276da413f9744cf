// vistrel-tool pack FOLDER OUT: an application folder and its manifest as one
// datafile, the form the runtime serves pages from.
//
// Every regular file of the folder, but for those ignore_rules.h leaves out,
// becomes a row of box_files under its path
// relative to the folder, ASCII lower-cased, with forward slashes, the rows in
// byte order of those names and numbered from 0. The same folder and manifest
// always give the same bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ignore_rules.h"

namespace vistrel::tools {

struct FolderFile {
  std::string path;      // on disk
  std::string relative;  // as found below the folder, with "/" between parts
  std::string name;      // as stored: `relative` ASCII lower-cased
  uint64_t size = 0;
};

// The files to store, sorted by name. Leaves out what `rules` names and the
// files at the paths in `leaveOut` (the manifest, the output, the
// .vistrelignore) wherever they are. A link is taken
// (under its own name) only when it leads to a regular file inside the
// folder; any other link, and anything that is neither a file nor a folder,
// stops the pack, as do two names that lower-case alike. Throws
// std::runtime_error naming the path and the reason.
std::vector<FolderFile> listFolder(const std::string& folder, const std::vector<std::string>& leaveOut = {},
                                   const IgnoreRules& rules = IgnoreRules());

// Called after each stored file with the files and bytes done so far and
// their totals.
using PackProgress = std::function<void(size_t filesDone, size_t files, uint64_t bytesDone, uint64_t bytes)>;

struct PackJob {
  std::string folder;
  std::string output;
  std::string manifest;  // empty: FOLDER/vistrel.json
  PackProgress progress;
};

// Writes the datafile through a temporary file beside the output, so that
// a failure leaves no file (or the previous one) there. Holds at most a few
// megabytes of file bytes (or one file, if larger) at a time, and has the
// process's allocator keep freed memory for reuse. Throws
// std::runtime_error with a message for the user.
void packFolder(const PackJob& job);

}  // namespace vistrel::tools
