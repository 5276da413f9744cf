// Building standalone executables from the running program and datafiles, with its messages.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel::platform {
class UserInterface;
}
namespace vistrel::store {
class DatabaseRegistry;
}
namespace vistrel::text {
class CodePage;
}

namespace vistrel::builder {

// Messages and dialog texts of the builder, as UTF-8; shown in the runtime
// code page.
namespace message {
inline constexpr std::string_view kMissingBefore = "文件 ";
inline constexpr std::string_view kMissingAfter = " 不存在, 无法编译";
inline constexpr std::string_view kReadFailedBefore = "读取文件 ";
inline constexpr std::string_view kReadFailedAfter = " 失败, 未生成EXE: ";
inline constexpr std::string_view kWriteFailedBefore = "写入文件 ";
inline constexpr std::string_view kWriteFailedAfter = " 失败, 未生成EXE: ";
inline constexpr std::string_view kBuilt = "已经生成EXE";
inline constexpr std::string_view kSaveTitle = "Save As";
inline constexpr std::string_view kExeFilter = "*.exe";
inline constexpr std::string_view kExeExtension = "*.exe";
}  // namespace message

// Which file could not be read or written, and the system's reason.
struct FileFailure {
  enum class Side { Read, Write };
  Side side = Side::Write;
  std::string path;
  std::string reason;
};

// A file that shows up at its path only complete. The bytes go to an
// unnamed temporary file in the path's folder (O_TMPFILE: same file system,
// and a killed process leaves nothing behind); commit() gives it a name and
// moves it over whatever was there. Where the file system has no unnamed
// files, the temporary file is a hidden named one beside the path. A build
// or a copy that fails half-way, or is abandoned, leaves the old file, or
// none, instead of a truncated one.
class OutputFile {
 public:
  explicit OutputFile(std::string path);
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& path() const { return path_; }
  // Where the bytes go until commit(), for writers that open the file
  // themselves (a datafile storage): a /proc/self/fd path for an unnamed
  // file; empty before create().
  const std::string& temporaryPath() const { return tempPath_; }

  bool create();
  bool append(std::string_view bytes) { return writeAll(bytes.data(), bytes.size()); }
  // Appends the file at `source` less its last `leaveOff` bytes, streaming
  // it rather than holding it in memory.
  bool appendFile(const std::string& source, int64_t leaveOff = 0);
  // Gives the file its permission bits and moves it to its path.
  bool commit(mode_t mode);

  // Why the last call returned false.
  const FileFailure& failure() const { return failure_; }

 private:
  bool fail(FileFailure::Side side, const std::string& path, std::string reason);
  bool writeAll(const char* data, size_t size);
  // Links the unnamed file under a fresh hidden name beside the path.
  bool nameTemporary();
  std::string folder() const;
  std::string hiddenPattern() const;

  std::string path_;
  std::string tempPath_;
  bool unnamed_ = false;  // tempPath_ is the /proc path of an O_TMPFILE file
  int fd_ = -1;
  FileFailure failure_;
};

// The permission bits a new file gets from `mode` under the process's umask.
mode_t maskedMode(mode_t mode);

// True for a regular file (following links); folders, devices and pipes are
// not files the builder or the copy call can take.
bool isRegularFile(const std::string& path);

// The comma-separated list of datafiles as pages write it: no blanks are
// trimmed, a name in double quotes may hold commas (a doubled quote is one
// quote), a trailing comma adds an empty name, and an empty text gives none.
// The text ends at a zero byte.
std::vector<std::string> splitNameList(std::string_view list);

// What a build needs from the running program.
struct BuildContext {
  store::DatabaseRegistry& registry;  // for appendedDataLength
  platform::UserInterface& ui;        // programPath, the save dialog, messages
  const text::CodePage& codePage;
};

// Writes the running program's file without the datafiles appended to it, so
// an executable built from a standalone one does not carry its databases on.
bool writeRuntimeImage(OutputFile& out, const BuildContext& context);

// Asks for an output path and writes there the runtime image followed by the
// listed datafiles, last listed first, so the first listed ends the file and
// is found first at start-up. Tells the user the outcome; true when built.
bool buildStandaloneExecutable(std::string_view list, const BuildContext& context);

}  // namespace vistrel::builder
