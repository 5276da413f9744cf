// vistrel-tool call: requests read line by line and answered through a DataCenter without a window.
#include "call.h"

#include <istream>
#include <ostream>

#include "app/datacenter.h"
#include "headless_user_interface.h"
#include "json_out.h"
#include "platform/program_path.h"
#include "protocol/mem_url.h"
#include "text/codepage.h"

namespace vistrel::tools {

void HeadlessUserInterface::showMessage(std::string_view text) {
  messages_ << "message: " << jsonString(codePage_.ansiToUtf8(text)) << "\n";
  messages_.flush();
}

std::string HeadlessUserInterface::nextAnswer() {
  if (answers_.empty()) return {};
  std::string answer = std::move(answers_.front());
  answers_.pop_front();
  return answer == "cancel" ? std::string() : answer;
}

namespace {

const char* kCallUsage =
    "usage: vistrel-tool call [--open NS=FILE]... [--open-ro NS=FILE]... [--program FILE] [--dialog PATH|cancel]...\n"
    "  then one request per line on standard input: \"GET URL\" loads a page (base64 or \"declined\"),\n"
    "  any other line is a posted body (its answer as a JSON string)\n";

struct Opening {
  std::string ns, path;
  store::OpenMode mode;
};

bool parseOpening(const std::string& value, store::OpenMode mode, std::vector<Opening>& out) {
  size_t eq = value.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == value.size()) return false;
  out.push_back({value.substr(0, eq), value.substr(eq + 1), mode});
  return true;
}

}  // namespace

int runCall(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  std::vector<Opening> openings;
  std::vector<std::string> dialogs;
  std::string program;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool hasValue = i + 1 < args.size();
    bool ok = hasValue;
    if (a == "--open" && hasValue)
      ok = parseOpening(args[++i], store::OpenMode::ReadWrite, openings);
    else if (a == "--open-ro" && hasValue)
      ok = parseOpening(args[++i], store::OpenMode::ReadOnly, openings);
    else if (a == "--program" && hasValue)
      program = args[++i];
    else if (a == "--dialog" && hasValue)
      dialogs.push_back(args[++i]);
    else
      ok = false;
    if (!ok) {
      err << kCallUsage;
      return 2;
    }
  }
  const text::CodePage& codePage = text::runtimeCodePage();
  // The running program's file is the tool itself unless --program names one.
  std::string programPath = program.empty() ? platform::runningProgramPath() : program;
  HeadlessUserInterface ui(err, codePage, programPath);
  for (auto& d : dialogs) ui.addDialogAnswer(d);
  bool saved = true;
  {
    app::DataCenter center(ui, codePage);
    if (!program.empty()) {
      // As the runtime does for its own file: every appended datafile, then
      // the one that ends the file once more as "default".
      center.databases().loadAppendedDatabases(program);
      if (center.databases().appendedDataLength(program) > 0)
        center.databases().openDatabase(program, protocol::kProgramNamespace, store::OpenMode::ReadOnly,
                                        store::PageTrust::OwnPages);
    }
    // Requests come from the command line, not from pages: every datafile is the application's.
    for (const Opening& o : openings) center.databases().openDatabase(o.path, o.ns, o.mode, store::PageTrust::OwnPages);

    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::string response;
      if (line.rfind("GET ", 0) == 0) {
        bool served = center.handleRequest(line.substr(4), "", response);
        out << (served ? base64(response) : std::string("declined")) << "\n";
      } else {
        center.handleRequest(protocol::kMemUrlPrefix, std::move(line), response);
        out << jsonString(response) << "\n";
      }
      out.flush();
    }
    saved = center.finish();  // every registered datafile is committed, as at program end
  }
  return saved ? 0 : 1;
}

}  // namespace vistrel::tools
