// vistrel-tool: authoring and inspection commands for Vistrel datafiles.
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "call.h"
#include "dump.h"
#include "mkfile/mkfile.h"
#include "pack_json.h"

namespace {

const char* kUsage =
    "usage:\n"
    "  vistrel-tool dump [--tail N] [--text] FILE   the datafiles at the end of FILE, as JSON or text\n"
    "  vistrel-tool pack --json FILE.json OUT      a datafile from the JSON form of dump\n"
    "  vistrel-tool call [OPTIONS] < REQUESTS      answer mem: requests without a window (call --help)\n";

// Exit code 2 marks a wrong command line, set apart from 1 for a file or input that fails.
int usage() {
  std::cerr << kUsage;
  return 2;
}

int dump(const std::vector<std::string>& args) {
  int64_t tail = 0;
  bool text = false;
  std::string path;
  for (size_t i = 0; i < args.size(); ++i) {
    // A "--tail" with nothing after it fails this test and is taken as the path. A non-numeric
    // count makes std::stoll throw, which main reports with exit code 1.
    if (args[i] == "--tail" && i + 1 < args.size()) tail = std::stoll(args[++i]);
    else if (args[i] == "--text") text = true;
    else if (path.empty()) path = args[i];
    else return usage();
  }
  if (path.empty()) return usage();
  // The file is opened here only so that an unreadable path gets a plain message before either
  // dump function runs.
  std::ifstream probe(path, std::ios::binary);
  if (!probe) {
    std::cerr << "vistrel-tool: cannot read " << path << "\n";
    return 1;
  }
  std::cout << (text ? vistrel::tools::dumpText(path, tail) : vistrel::tools::dumpJson(path, tail));
  return 0;
}

int pack(const std::vector<std::string>& args) {
  if (args.size() != 3 || args[0] != "--json") return usage();
  std::ifstream in(args[1], std::ios::binary);
  if (!in) {
    std::cerr << "vistrel-tool: cannot read " << args[1] << "\n";
    return 1;
  }
  std::stringstream json;
  json << in.rdbuf();
  // The whole JSON text is read into memory, converted, and written to args[2] through
  // writeFileAtomically.
  vistrel::tools::writeFileAtomically(args[2], vistrel::tools::packJson(json.str()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string command = argv[1];
  // args holds only what follows the command word, so each command sees its own options from index
  // 0.
  std::vector<std::string> args(argv + 2, argv + argc);
  // An exception escaping any command is printed after "vistrel-tool: " and ends the run with code
  // 1. A command word not matched below falls through to the usage text.
  try {
    if (command == "dump") return dump(args);
    if (command == "pack") return pack(args);
    if (command == "call") return vistrel::tools::runCall(args, std::cin, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "vistrel-tool: " << e.what() << "\n";
    return 1;
  }
  return usage();
}
