#include "store/store_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "store/codepage.h"
#include "store/value_access.h"

namespace vistrel::store {

namespace {

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  // Stored values are counted in signed 32 bits.
  if (size < 0 || size > 0x7FFFFFF0) throw std::runtime_error("cannot store " + path + ": larger than 2 GiB");
  std::string bytes(static_cast<size_t>(size), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), size)) throw std::runtime_error("cannot read " + path);
  return bytes;
}

}  // namespace

void storeFile(mkfile::Storage& storage, std::string_view viewName, const std::string& path, std::string_view name,
               const text::CodePage& codePage) {
  std::string bytes = readWholeFile(path);
  std::string key = codePage.lowerAnsi(name);
  for (char& c : key)
    if (c == '\\') c = '/';
  mkfile::View view = storage.view(viewName);
  int row = findRowByText(view, "filename", key, codePage);
  if (row >= 0) {
    writeBytesText(view, "data", row, bytes);
    return;
  }
  int n = view.size();
  view.insertRows(n);
  writeBytesText(view, "data", n, bytes);
  writeText(view, "filename", n, key);
  if (n > 0) writeInt(view, "id", n, readIntAt(view, "id", n - 1) + 1);
}

}  // namespace vistrel::store
