// The file formats of a Debian binary package, written so that the same
// entries always give the same bytes: an ar archive of debian-binary,
// control.tar.gz and data.tar.gz, the tar archives in the ustar format with
// every owner root, every time the one given, and gzip streams without a
// name or a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel::tools {

struct ArchiveEntry {
  std::string path;   // relative, "/" between parts; a folder's ends with "/"
  uint32_t mode = 0;  // permission bits: 0644, 0755
  std::string bytes;  // a file's; none for a folder
};

// A tar archive (ustar) of the entries in the order given, their paths
// written with a leading "./". Throws std::runtime_error for a path that
// ustar cannot hold.
std::string tarArchive(const std::vector<ArchiveEntry>& entries, int64_t mtime);

// `bytes` compressed as gzip at the highest level, the header without a
// time or name and naming Unix as the system, as `gzip -9n` writes it.
std::string gzipped(std::string_view bytes);

// The package file: debian-binary ("2.0"), then the two archives as given.
std::string debArchive(std::string_view controlTarGz, std::string_view dataTarGz, int64_t mtime);

}  // namespace vistrel::tools
