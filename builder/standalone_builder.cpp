// Building standalone executables: the runtime image without its datafiles, then the chosen datafiles.
#include "builder/standalone_builder.h"

#include <algorithm>
#include <memory>
#include <random>

#include "platform/system_error.h"
#include "platform/user_interface.h"
#include "store/database_registry.h"
#include "store/store_file.h"
#include "text/codepage.h"
#include "text/system_path.h"

namespace vistrel::builder {

namespace {

// Large enough that a plain read and write per step costs nothing next to
// the disk, small enough not to matter beside a 200 MB input.
constexpr size_t kCopyBuffer = size_t{1} << 20;

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {}

bool OutputFile::fail(FileFailure::Side side, const std::string& path, std::string reason) {
  failure_ = {side, path, std::move(reason)};
  return false;
}

std::string OutputFile::folder() const {
  std::filesystem::path parent = text::systemPath(path_).parent_path();
  return parent.empty() ? std::string(".") : text::pathText(parent);
}

std::string OutputFile::hiddenName() const {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::random_device random;
  std::string suffix(6, '\0');
  for (char& c : suffix) c = kLetters[random() % (sizeof kLetters - 1)];
  // A hidden name, so a file manager open on the folder does not offer the
  // unfinished file.
  std::filesystem::path path = text::systemPath(path_);
  std::string name = "." + text::pathText(path.filename()) + "." + suffix;
  return text::pathText(path.parent_path() / text::systemPath(name));
}

bool OutputFile::appendFile(const std::string& source, int64_t leaveOff) {
  store::InputFile in(source);
  std::optional<int64_t> size = in.isOpen() ? in.size() : std::nullopt;
  if (!size) return fail(FileFailure::Side::Read, source, platform::errorText(in.error()));
  int64_t remaining = std::max<int64_t>(0, *size - std::max<int64_t>(0, leaveOff));

  // Whatever the system did not copy by itself (it may not know how between
  // these files, or report trouble) is read and written here, from the same
  // offset: that also tells which of the two files failed.
  int64_t offset = copyBetweenFiles(in, remaining);
  remaining -= offset;
  std::unique_ptr<char[]> buffer(new char[kCopyBuffer]);
  while (remaining > 0) {
    size_t want = static_cast<size_t>(std::min<int64_t>(remaining, kCopyBuffer));
    int64_t n = in.readAt(offset, buffer.get(), want);
    if (n < 0) return fail(FileFailure::Side::Read, source, platform::errorText(in.error()));
    if (n == 0) return fail(FileFailure::Side::Read, source, "the file became shorter while it was being read");
    if (!writeAll(buffer.get(), static_cast<size_t>(n))) return false;
    offset += n;
    remaining -= n;
  }
  return true;
}

bool isRegularFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(text::systemPath(path), ec);
}

std::vector<std::string> splitNameList(std::string_view list) {
  list = list.substr(0, list.find('\0'));
  std::vector<std::string> names;
  size_t i = 0;
  while (i < list.size()) {
    std::string name;
    if (list[i] == '"') {
      name = text::readQuotedName(list, i);
    } else {
      size_t end = std::min(list.find(',', i), list.size());
      name.assign(list.substr(i, end - i));
      i = end;
    }
    names.push_back(std::move(name));
    if (i < list.size() && list[i] == ',') {
      ++i;
      if (i == list.size()) names.emplace_back();
    }
  }
  return names;
}

bool writeRuntimeImage(OutputFile& out, const BuildContext& context) {
  std::string program = context.ui.programPath();
  return out.appendFile(program, context.registry.appendedDataLength(program));
}

bool buildStandaloneExecutable(std::string_view list, const BuildContext& context) {
  const text::CodePage& page = context.codePage;
  std::vector<std::string> names = splitNameList(list);
  for (const std::string& name : names) {
    if (!isRegularFile(name)) {
      context.ui.showMessage(page.utf8ToAnsi(message::kMissingBefore) + name + page.utf8ToAnsi(message::kMissingAfter));
      return false;
    }
  }
  std::string output = context.ui.askSaveFileName(message::kSaveTitle, message::kExeFilter, message::kExeExtension);
  if (output.empty()) return false;

  OutputFile out(output);
  bool written = out.create() && writeRuntimeImage(out, context);
  for (auto name = names.rbegin(); written && name != names.rend(); ++name) written = out.appendFile(*name);
  if (written && out.commit(maskedMode(0777))) {
    context.ui.showMessage(page.utf8ToAnsi(message::kBuilt));
    return true;
  }
  const FileFailure& failure = out.failure();
  bool reading = failure.side == FileFailure::Side::Read;
  context.ui.showMessage(page.utf8ToAnsi(reading ? message::kReadFailedBefore : message::kWriteFailedBefore) +
                         failure.path +
                         page.utf8ToAnsi(reading ? message::kReadFailedAfter : message::kWriteFailedAfter) +
                         page.utf8ToAnsi(failure.reason));
  return false;
}

}  // namespace vistrel::builder
