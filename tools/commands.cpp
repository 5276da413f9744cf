// vistrel-tool: authoring and inspection commands for Vistrel datafiles.
#include "commands.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "build_program.h"
#include "call.h"
#include "deb_package.h"
#include "dump.h"
#include "mkfile/mkfile.h"
#include "new_app.h"
#include "pack_folder.h"
#include "pack_json.h"
#include "progress_bar.h"
#include "system.h"
#include "text/system_path.h"

namespace {

// Printed by usage() on any command line that matches none of these forms.
const char* kUsage =
    "usage:\n"
    "  vistrel-tool dump [--tail N] [--text] FILE   the datafiles at the end of FILE, as JSON or text\n"
    "  vistrel-tool pack FOLDER OUT [--manifest FILE]\n"
    "                                              the files of FOLDER and its manifest (by default\n"
    "                                              FOLDER/vistrel.json, not stored) as the datafile OUT\n"
    "  vistrel-tool pack --json FILE.json OUT      a datafile from the JSON form of dump\n"
    "  vistrel-tool build --runtime FILE --out FILE DATAFILE...\n"
    "                                              a standalone program: the runtime FILE without the\n"
    "                                              datafiles it carries, then the DATAFILEs last to first:\n"
    "                                              the first, the main one, ends the program as its default\n"
    "  vistrel-tool deb --runtime FILE [--package NAME] [--out FILE] DATAFILE...\n"
    "                                              a Debian package of the application: the program\n"
    "                                              `build` makes as /usr/bin/NAME, its sound module, menu\n"
    "                                              entry and icon; by default NAME comes from the\n"
    "                                              manifest's name and FILE is NAME_VERSION_ARCH.deb\n"
    "  vistrel-tool call [OPTIONS] < REQUESTS      answer mem: requests without a window (call --help)\n"
    "  vistrel-tool new NAME                       a starter application in the new folder NAME, ready\n"
    "                                              to pack and run\n";

// Exit status 2 marks a malformed command line, apart from 1 for a command that ran and failed and
// 0 for success.
int usage() {
  std::cerr << kUsage;
  return 2;
}

int dump(const std::vector<std::string>& args) {
  int64_t tail = 0;
  bool text = false;
  std::string path;
  for (size_t i = 0; i < args.size(); ++i) {
    // std::stoll throws on text that is no number or is out of range; runCommand catches it,
    // reports it and returns 1.
    if (args[i] == "--tail" && i + 1 < args.size())
      tail = std::stoll(args[++i]);
    else if (args[i] == "--text")
      text = true;
    else if (path.empty())
      path = args[i];
    else
      return usage();
  }
  // The first bare argument is the file; a second bare argument is as much a usage error as none.
  if (path.empty()) return usage();
  // Opening the file here turns an unreadable path into a short message and status 1 before any
  // dumping starts.
  std::ifstream probe(vistrel::text::systemPath(path), std::ios::binary);
  if (!probe) {
    std::cerr << "vistrel-tool: cannot read " << path << "\n";
    return 1;
  }
  std::cout << (text ? vistrel::tools::dumpText(path, tail) : vistrel::tools::dumpJson(path, tail));
  return 0;
}

// The whole JSON text is read into memory and handed to packJson as one string.
int packJsonDump(const std::string& jsonPath, const std::string& output) {
  std::ifstream in(vistrel::text::systemPath(jsonPath), std::ios::binary);
  if (!in) {
    std::cerr << "vistrel-tool: cannot read " << jsonPath << "\n";
    return 1;
  }
  std::stringstream json;
  json << in.rdbuf();
  vistrel::tools::writeFileAtomically(output, vistrel::tools::packJson(json.str()));
  return 0;
}

int pack(const std::vector<std::string>& args) {
  // The JSON form is matched only as exactly three arguments in this order; "--json" anywhere else
  // reaches the loop below and is rejected there as an unknown option.
  if (args.size() == 3 && args[0] == "--json") return packJsonDump(args[1], args[2]);
  vistrel::tools::PackJob job;
  std::vector<std::string> paths;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--manifest" && i + 1 < args.size())
      job.manifest = args[++i];
    else if (args[i].rfind("--", 0) == 0)
      return usage();
    else
      paths.push_back(args[i]);
  }
  // Exactly two bare arguments are needed: the folder first, then the output.
  if (paths.size() != 2) return usage();
  job.folder = paths[0];
  job.output = paths[1];
  vistrel::tools::ProgressBar bar(std::cerr, vistrel::tools::standardErrorIsTerminal());
  // The callback holds the bar by reference; both live in this scope, so the bar outlasts
  // packFolder's calls to it.
  job.progress = [&bar](size_t filesDone, size_t files, uint64_t bytesDone, uint64_t bytes) {
    bar.update(filesDone, files, bytesDone, bytes);
  };
  vistrel::tools::packFolder(job);
  return 0;
}

int build(const std::vector<std::string>& args) {
  std::string runtime, output;
  std::vector<std::string> datafiles;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--runtime" && i + 1 < args.size())
      runtime = args[++i];
    else if (args[i] == "--out" && i + 1 < args.size())
      output = args[++i];
    else if (args[i].rfind("--", 0) == 0)
      return usage();
    else
      datafiles.push_back(args[i]);
  }
  // All three are required; the order of options and datafiles on the line is otherwise free, and
  // datafiles keep the order given.
  if (runtime.empty() || output.empty() || datafiles.empty()) return usage();
  // Failures arrive as exceptions from buildProgram, so reaching the return means the program was
  // written.
  vistrel::tools::buildProgram(runtime, output, datafiles, std::cerr);
  return 0;
}

// Reproducible packages take their time from SOURCE_DATE_EPOCH, as Debian's
// own tools do.
std::optional<int64_t> sourceDateEpoch() {
  // An unset or empty variable means no fixed time rather than an error.
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  // Any text left after the digits, or a negative value, is refused: "1700000000" is read as that
  // many seconds, while "12s" or "-5" throws.
  long long value = std::strtoll(text, &end, 10);
  if (*end || value < 0) throw std::runtime_error("SOURCE_DATE_EPOCH must be a number of seconds");
  return value;
}

int deb(const std::vector<std::string>& args) {
  vistrel::tools::DebJob job;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--runtime" && i + 1 < args.size())
      job.runtime = args[++i];
    else if (args[i] == "--package" && i + 1 < args.size())
      job.package = args[++i];
    else if (args[i] == "--out" && i + 1 < args.size())
      job.output = args[++i];
    else if (args[i].rfind("--", 0) == 0)
      return usage();
    else
      job.datafiles.push_back(args[i]);
  }
  if (job.runtime.empty() || job.datafiles.empty()) return usage();
  job.time = sourceDateEpoch();
  // Prints what writeDebPackage returns, the name of the package it wrote.
  std::cout << "wrote " << vistrel::tools::writeDebPackage(job) << "\n";
  return 0;
}

int newApp(const std::string& folder) {
  vistrel::tools::writeStarterApp(folder);
  std::cout << "wrote " << folder << ": vistrel.json, index.html, app.js, style.css, vistrel.js\n";
  return 0;
}

}  // namespace

namespace vistrel::tools {

int runCommand(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return usage();
  const std::string& command = arguments[0];
  // The subcommands see only their own arguments, without the command word.
  std::vector<std::string> args(arguments.begin() + 1, arguments.end());
  try {
    if (command == "dump") return dump(args);
    if (command == "pack") return pack(args);
    if (command == "build") return build(args);
    if (command == "deb") return deb(args);
    // "new" takes exactly one folder; with any other count it falls through to usage.
    if (command == "new" && args.size() == 1) return newApp(args[0]);
    if (command == "call") return runCall(args, std::cin, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "vistrel-tool: " << e.what() << "\n";
    return 1;
  }
  // Reached by an unknown command or a "new" with the wrong number of arguments.
  return usage();
}

}  // namespace vistrel::tools
