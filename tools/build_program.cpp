// vistrel-tool build: a standalone program from a runtime and datafiles.
#include "build_program.h"

#include <filesystem>
#include <stdexcept>

#include "builder/standalone_builder.h"
#include "headless_user_interface.h"
#include "mkfile/mkfile.h"
#include "store/database_registry.h"
#include "text/codepage.h"
#include "text/system_path.h"
#include "written_file.h"

namespace vistrel::tools {

namespace {

// Every check in this file reports its failure by throwing, so the caller gets one
// std::runtime_error whose text names the path and the reason.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// Passes on a regular file. Otherwise the status is read only to word the message: an entry that
// exists but is no file gives "not a file", and a missing or unreadable one gives the system's
// message from the error code.
void requireFile(const std::string& path) {
  if (builder::isRegularFile(path)) return;
  std::error_code ec;
  bool found = std::filesystem::exists(std::filesystem::status(text::systemPath(path), ec));
  fail("cannot read " + path + ": " + (found ? "not a file" : ec.message()));
}

// Anything else appended would end the scan at start-up: the program would
// find none of the datafiles before it either.
void requireDatafile(const std::string& path) {
  requireFile(path);
  try {
    // Both a datafile that does not end the file and a storage error become the same
    // std::runtime_error, so callers need catch only one type.
    if (!mkfile::Storage::open(path, mkfile::Mode::ReadOnly).hasDatafile())
      fail(path + " does not end with a datafile");
  } catch (const mkfile::Error& e) {
    fail(path + ": " + e.what());
  }
}

}  // namespace

void buildProgram(const std::string& runtime, const std::string& output, const std::vector<std::string>& datafiles,
                  std::ostream& messages) {
  requireFile(runtime);
  // All inputs are checked before the output is created, so a bad runtime or datafile stops the
  // build before any output is opened.
  for (const std::string& datafile : datafiles) requireDatafile(datafile);

  const text::CodePage& codePage = text::runtimeCodePage();
  HeadlessUserInterface ui(messages, codePage, runtime);
  store::DatabaseRegistry registry(ui, codePage);
  builder::OutputFile out(output);
  // Each step runs only while every earlier one succeeded: a failed create or image write skips
  // all appends, and a failed append skips the rest.
  bool written = out.create() && builder::writeRuntimeImage(out, {registry, ui, codePage});
  for (auto datafile = datafiles.rbegin(); written && datafile != datafiles.rend(); ++datafile)
    written = out.appendFile(*datafile);
  // Short-circuiting means commit is tried only after every write succeeded; any failure on the
  // way goes to throwFailure instead.
  if (!written || !out.commit(builder::maskedMode(0777))) throwFailure(out);
}

}  // namespace vistrel::tools
