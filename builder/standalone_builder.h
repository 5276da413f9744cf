// Building standalone executables from the running program and datafiles, with its messages.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel::platform {
class UserInterface;
}
namespace vistrel::store {
class DatabaseRegistry;
class InputFile;
}  // namespace vistrel::store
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

// Permission bits as POSIX spells them (0644, 0755). Windows has none: a
// file there is read-only when the owner may not write (no 0200), and the
// other bits say nothing.
using FileMode = std::uint32_t;

// A file that shows up at its path only complete. The bytes go to a
// temporary file in the path's folder (same file system), guarded so that a
// killed process leaves nothing behind: on Linux an unnamed file
// (O_TMPFILE), on Windows a hidden one set to be deleted when its last
// handle closes. commit() flushes it, lifts the guard and moves it over
// whatever was at the path. Where the file system has no unnamed files, the
// temporary file is a hidden named one beside the path. A build or a copy
// that fails half-way, or is abandoned, leaves the old file, or none,
// instead of a truncated one.
class OutputFile {
 public:
  explicit OutputFile(std::string path);
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& path() const { return path_; }

  bool create();
  bool append(std::string_view bytes) { return writeAll(bytes.data(), bytes.size()); }
  // Appends the file at `source` less its last `leaveOff` bytes, streaming
  // it rather than holding it in memory.
  bool appendFile(const std::string& source, int64_t leaveOff = 0);
  // For a writer that opens the temporary file itself (a datafile storage):
  // `open` gets its path (a /proc/self/fd path for an unnamed file) and
  // opens it before returning, sharing reading, writing and deleting (on
  // Windows: FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE). That
  // writer closes it before commit(). False when the guard could not be put
  // back (Windows lifts it while `open` runs: a file set to be deleted does
  // not open).
  bool openTemporary(const std::function<void(const std::string& path)>& open);
  // Gives the file its mode and moves it to its path. On Windows the move is
  // retried for a while when another program has the path open (which
  // Windows refuses), then fails.
  bool commit(FileMode mode);

  // Why the last call returned false.
  const FileFailure& failure() const { return failure_; }

 private:
  bool fail(FileFailure::Side side, const std::string& path, std::string reason);
  bool writeAll(const char* data, size_t size);
  // How much of `size` bytes from the start of `in` the system copied into
  // this file by itself, without the bytes passing through here.
  int64_t copyBetweenFiles(const store::InputFile& in, int64_t size);
  // A fresh hidden name beside the path.
  std::string hiddenName() const;
  std::string folder() const;

  std::string path_;
  std::string tempPath_;     // empty before create() and after commit()
  bool guarded_ = false;     // a kill removes the temporary file by itself
  std::intptr_t file_ = -1;  // a descriptor, or a HANDLE on Windows
  FileFailure failure_;
};

// The permission bits a new file gets from `mode` under the process's umask
// (Windows has no umask: `mode` as it is).
FileMode maskedMode(FileMode mode);

// True for a regular file (following links); folders, devices and pipes are
// not files the builder or the copy call can take.
bool isRegularFile(const std::string& path);

// The mode of the file at `path`, or nothing when there is none.
std::optional<FileMode> fileMode(const std::string& path);

// True when this process may write into the file at `path`.
bool mayWrite(const std::string& path);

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
