// Writing tar, gzip and ar, the formats a Debian package is made of.
#include "deb_archive.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace vistrel::tools {

namespace {

// Tar stores headers and file data in whole blocks of this size.
constexpr size_t kBlock = 512;

// A number in octal filling `width` bytes of a tar header: digits, then a
// terminating zero byte.
void putOctal(char* field, size_t width, uint64_t value) {
  // width - 1 octal digits, zero-filled on the left; the last byte is left as the caller's buffer
  // has it. With width 8 and mode 0644 (420), the field holds "0000644".
  std::string digits(width - 1, '0');
  for (size_t i = width - 1; i-- > 0; value >>= 3) digits[i] = static_cast<char>('0' + (value & 7));
  // Bits left after every digit is filled mean the number does not fit: a size field of width 12
  // holds 11 digits, at most 8^11 - 1 bytes.
  if (value != 0) throw std::runtime_error("a number too large for a tar header");
  std::memcpy(field, digits.data(), width - 1);
}

void putText(char* field, size_t width, std::string_view text) {
  // Text is cut at the field's width, and a field filled to its width gets no terminating zero.
  std::memcpy(field, text.data(), std::min(width, text.size()));
}

// ustar keeps a path of up to 255 bytes as a prefix (up to 155) and a name
// (up to 100) split at a "/".
void putPath(char* header, const std::string& path) {
  if (path.size() <= 100) return putText(header, 100, path);
  std::string_view name = path;
  // The trailing slash of a folder is dropped only for the search, so it is never taken as the
  // split point; the name written still keeps it.
  if (name.back() == '/') name.remove_suffix(1);
  // Slashes are tried from the right; the first one with a prefix of at most 155 bytes and a
  // remainder of at most 100 is used. A slash at position 0 is skipped, since it would leave an
  // empty prefix.
  for (size_t slash = name.rfind('/'); slash != std::string_view::npos && slash > 0; slash = name.rfind('/', slash - 1))
    if (slash <= 155 && path.size() - slash - 1 <= 100) {
      putText(header + 345, 155, path.substr(0, slash));
      return putText(header, 100, path.substr(slash + 1));
    }
  throw std::runtime_error("the path " + path + " is too long for a tar archive");
}

std::string tarHeader(const ArchiveEntry& entry, const std::string& path, int64_t mtime) {
  std::string header(kBlock, '\0');
  char* h = header.data();
  bool folder = path.back() == '/';
  putPath(h, path);
  putOctal(h + 100, 8, entry.mode);
  putOctal(h + 108, 8, 0);
  putOctal(h + 116, 8, 0);
  // Folders record size 0 and carry no data blocks.
  putOctal(h + 124, 12, folder ? 0 : entry.bytes.size());
  putOctal(h + 136, 12, static_cast<uint64_t>(mtime));
  // Type flag '5' marks a folder and '0' a regular file.
  h[156] = folder ? '5' : '0';
  // The magic "ustar" with its zero, then version "00", eight bytes in all.
  putText(h + 257, 8,
          std::string_view("ustar\0"
                           "00",
                           8));
  putText(h + 265, 32, "root");
  putText(h + 297, 32, "root");
  putOctal(h + 329, 8, 0);
  putOctal(h + 337, 8, 0);
  // The checksum is of the header with its own field read as spaces.
  std::memset(h + 148, ' ', 8);
  uint32_t sum = 0;
  for (unsigned char c : header) sum += c;
  // The sum of 512 bytes is at most 512 * 255 = 130560, which fits the six octal digits written
  // here over the spaced field.
  putOctal(h + 148, 7, sum);
  h[155] = ' ';
  return header;
}

std::string padded(std::string field, size_t width) {
  // resize both pads with spaces and cuts a longer text down to the width.
  field.resize(width, ' ');
  return field;
}

std::string arMember(std::string_view name, std::string_view bytes, int64_t mtime) {
  // The ar member header is 16 + 12 + 6 + 6 + 8 + 10 + 2 = 60 bytes: name, time, owner, group,
  // mode, size, then the closing "`\n".
  std::string member = padded(std::string(name), 16) + padded(std::to_string(mtime), 12) + padded("0", 6) +
                       padded("0", 6) + padded("100644", 8) + padded(std::to_string(bytes.size()), 10) + "`\n";
  member += bytes;
  // ar aligns members to even offsets, so odd-length data gets one '\n'; "2.0\n" is 4 bytes and
  // gets none.
  if (bytes.size() % 2) member += '\n';
  return member;
}

}  // namespace

std::string tarArchive(const std::vector<ArchiveEntry>& entries, int64_t mtime) {
  std::string tar;
  for (const ArchiveEntry& entry : entries) {
    std::string path = "./" + entry.path;
    tar += tarHeader(entry, path, mtime);
    if (path.back() == '/') continue;
    tar += entry.bytes;
    // Pads to the next block: 700 bytes get 324 zeros to reach 1024, while an exact multiple gets
    // none.
    tar.append((kBlock - entry.bytes.size() % kBlock) % kBlock, '\0');
  }
  // Two zero blocks mark the end of the archive.
  tar.append(2 * kBlock, '\0');
  return tar;
}

std::string gzipped(std::string_view bytes) {
  // windowBits 15 + 16 asks zlib for a gzip wrapper rather than zlib's own.
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("cannot start compressing");
  // A zero header has no name and time 0, so the bytes depend only on the input.
  gz_header header{};
  header.os = 3;  // Unix, whichever system packs: the same bytes everywhere
  deflateSetHeader(&stream, &header);
  // deflateBound plus spare room lets one Z_FINISH call finish the whole stream.
  std::string out(deflateBound(&stream, bytes.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  // The stream is released first; then any result other than a finished stream is thrown as an
  // error.
  if (result != Z_STREAM_END) throw std::runtime_error("cannot compress the package's contents");
  return out;
}

std::string debArchive(std::string_view controlTarGz, std::string_view dataTarGz, int64_t mtime) {
  // The ar magic line comes first, and debian-binary must be the first member.
  return "!<arch>\n" + arMember("debian-binary", "2.0\n", mtime) + arMember("control.tar.gz", controlTarGz, mtime) +
         arMember("data.tar.gz", dataTarGz, mtime);
}

}  // namespace vistrel::tools
