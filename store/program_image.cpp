// Finding the end of a program's executable image (ELF or PE), and damage in what follows it.
#include "store/program_image.h"

#include <algorithm>

#include "mkfile/file_strategy.h"
#include "mkfile/mkfile.h"

namespace vistrel::store {

namespace {

// Both formats are read field by field at their offsets, little-endian as
// on every machine the program runs on, so either is understood anywhere.
uint64_t readLittle(std::span<const uint8_t> file, uint64_t at, int bytes) {
  if (at + bytes > file.size()) return 0;
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | file[at + i];
  return value;
}

// ELF: the headers, the section table and the segments' bytes.
int64_t elfImageEnd(std::span<const uint8_t> file) {
  constexpr uint64_t kClass = 4, kData = 5, kClass64 = 2, kClass32 = 1, kLittleEndian = 1;
  if (file.size() < 16 || file[kData] != kLittleEndian) return 0;
  bool wide = file[kClass] == kClass64;
  if (!wide && file[kClass] != kClass32) return 0;
  int word = wide ? 8 : 4;
  uint64_t header = wide ? 64 : 52;
  uint64_t segments = readLittle(file, wide ? 32 : 28, word);
  uint64_t sections = readLittle(file, wide ? 40 : 32, word);
  uint64_t segmentSize = readLittle(file, wide ? 54 : 42, 2), segmentCount = readLittle(file, wide ? 56 : 44, 2);
  uint64_t sectionSize = readLittle(file, wide ? 58 : 46, 2), sectionCount = readLittle(file, wide ? 60 : 48, 2);
  uint64_t end = std::max({header, sections + sectionCount * sectionSize, segments + segmentCount * segmentSize});
  uint64_t segmentHeader = wide ? 56 : 32;
  for (uint64_t i = 0; i < segmentCount && segmentSize >= segmentHeader; ++i) {
    uint64_t at = segments + i * segmentSize;
    if (at + segmentHeader > file.size()) break;
    uint64_t offset = readLittle(file, at + (wide ? 8 : 4), word);
    uint64_t length = readLittle(file, at + (wide ? 32 : 16), word);
    end = std::max(end, offset + length);
  }
  return static_cast<int64_t>(std::min<uint64_t>(end, file.size()));
}

// PE: the headers, every section's raw bytes, the signature (its directory
// holds a file offset) and the symbol and string tables a build with
// debugging information keeps after the sections.
int64_t peImageEnd(std::span<const uint8_t> file) {
  uint64_t pe = readLittle(file, 0x3C, 4);
  if (pe == 0 || readLittle(file, pe, 4) != 0x00004550) return 0;  // "PE\0\0"
  uint64_t coff = pe + 4;
  uint64_t sectionCount = readLittle(file, coff + 2, 2);
  uint64_t symbols = readLittle(file, coff + 8, 4), symbolCount = readLittle(file, coff + 12, 4);
  uint64_t optional = coff + 20;
  uint64_t optionalSize = readLittle(file, coff + 16, 2);
  bool wide = readLittle(file, optional, 2) == 0x20B;
  uint64_t end = std::max<uint64_t>(readLittle(file, optional + 60, 4), optional + optionalSize);
  uint64_t directories = optional + (wide ? 112 : 96);
  constexpr uint64_t kSecurityDirectory = 4;
  if (readLittle(file, optional + (wide ? 108 : 92), 4) > kSecurityDirectory) {
    uint64_t signature = directories + kSecurityDirectory * 8;
    end = std::max(end, readLittle(file, signature, 4) + readLittle(file, signature + 4, 4));
  }
  uint64_t sections = optional + optionalSize;
  end = std::max(end, sections + sectionCount * 40);
  for (uint64_t i = 0; i < sectionCount; ++i) {
    uint64_t at = sections + i * 40;
    end = std::max(end, readLittle(file, at + 20, 4) + readLittle(file, at + 16, 4));
  }
  if (symbols != 0) {
    uint64_t strings = symbols + symbolCount * 18;
    end = std::max(end, strings + std::max<uint64_t>(4, readLittle(file, strings, 4)));
  }
  return static_cast<int64_t>(std::min<uint64_t>(end, file.size()));
}

}  // namespace

int64_t executableImageEnd(std::span<const uint8_t> file) {
  if (file.size() >= 4 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F')
    return elfImageEnd(file);
  if (file.size() >= 2 && file[0] == 'M' && file[1] == 'Z') return peImageEnd(file);
  return 0;
}

std::string appendedDamage(const std::string& path, int64_t tail) {
  auto program = mkfile::openFile(path, false);
  if (!program->isOpen()) return {};
  std::span<const uint8_t> all = program->bytes();
  int64_t start = executableImageEnd(all);
  int64_t end = static_cast<int64_t>(all.size()) - tail;
  if (end <= start) return {};
  return mkfile::describeDamage(all.subspan(start, end - start));
}

}  // namespace vistrel::store
