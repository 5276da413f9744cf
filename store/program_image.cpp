// Finding the end of a program's ELF image, and damage in what follows it.
#include "store/program_image.h"

#include <elf.h>

#include <algorithm>
#include <cstring>

#include "mkfile/file_strategy.h"
#include "mkfile/mkfile.h"

namespace vistrel::store {

namespace {

template <typename Header, typename Segment>
int64_t imageEnd(std::span<const uint8_t> file) {
  Header h;
  if (file.size() < sizeof h) return 0;
  std::memcpy(&h, file.data(), sizeof h);
  uint64_t end = std::max<uint64_t>(sizeof h, uint64_t(h.e_shoff) + uint64_t(h.e_shnum) * h.e_shentsize);
  end = std::max<uint64_t>(end, uint64_t(h.e_phoff) + uint64_t(h.e_phnum) * h.e_phentsize);
  for (uint64_t i = 0; i < h.e_phnum && h.e_phentsize >= sizeof(Segment); ++i) {
    uint64_t at = uint64_t(h.e_phoff) + i * h.e_phentsize;
    if (at + sizeof(Segment) > file.size()) break;
    Segment s;
    std::memcpy(&s, file.data() + at, sizeof s);
    end = std::max<uint64_t>(end, uint64_t(s.p_offset) + s.p_filesz);
  }
  return static_cast<int64_t>(std::min<uint64_t>(end, file.size()));
}

}  // namespace

int64_t executableImageEnd(std::span<const uint8_t> file) {
  if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) return 0;
  if (file[EI_DATA] != ELFDATA2LSB) return 0;  // the machines the program runs on
  if (file[EI_CLASS] == ELFCLASS64) return imageEnd<Elf64_Ehdr, Elf64_Phdr>(file);
  if (file[EI_CLASS] == ELFCLASS32) return imageEnd<Elf32_Ehdr, Elf32_Phdr>(file);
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
