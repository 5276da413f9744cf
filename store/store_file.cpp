// Storing a disk file in a datafile's box_files view.
#include "store/store_file.h"

#include <cstdint>
#include <stdexcept>

#include "platform/system_error.h"
#include "store/value_access.h"
#include "text/codepage.h"

namespace vistrel::store {

namespace {

// Stored values and whole datafiles are counted in signed 32 bits.
constexpr uint64_t kMostStoredBytes = 0x7FFFFFFF;

// Reads `size` bytes from the start of the file; an empty text when all
// went well, else why not.
std::string readInto(InputFile& file, size_t size, std::string& bytes) {
  bytes.resize(size);
  size_t done = 0;
  while (done < size) {
    std::int64_t n = file.readAt(static_cast<std::int64_t>(done), bytes.data() + done, size - done);
    if (n < 0) return platform::errorText(file.error());
    if (n == 0) return "the file became shorter while it was being read";
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

std::string readWholeFile(const std::string& path, std::string_view what) {
  std::string named = std::string(what) + path;
  InputFile file(path);
  std::optional<std::int64_t> size = file.isOpen() ? file.size() : std::nullopt;
  if (!size) throw std::runtime_error("cannot read " + named + ": " + platform::errorText(file.error()));
  if (static_cast<uint64_t>(*size) > kMostStoredBytes)
    throw std::runtime_error("cannot store " + path + ": larger than a datafile holds (2 GiB)");
  std::string bytes;
  std::string problem = readInto(file, static_cast<size_t>(*size), bytes);
  if (!problem.empty()) throw std::runtime_error("cannot read " + named + ": " + problem);
  return bytes;
}

void storeFile(mkfile::Storage& storage, std::string_view viewName, const std::string& path, std::string_view name,
               const text::CodePage& codePage) {
  std::string bytes = readWholeFile(path);
  std::string key = codePage.lowerAnsi(name);
  for (char& c : key)
    if (c == '\\') c = '/';
  mkfile::View view = storage.view(viewName);
  int row = findRowByText(view, "filename", key, codePage);
  if (row >= 0) {
    view.adoptBytes(row, "data", std::move(bytes));  // taken over, not copied
    return;
  }
  int n = view.size();
  view.insertRows(n);
  try {
    view.adoptBytes(n, "data", std::move(bytes));
    writeText(view, "filename", n, key);
    if (n > 0) writeInt(view, "id", n, readIntAt(view, "id", n - 1) + 1);
  } catch (...) {
    view.removeRows(n);  // nothing stored: no row without its bytes
    throw;
  }
}

}  // namespace vistrel::store
