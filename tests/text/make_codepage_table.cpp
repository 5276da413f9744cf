// Prints the table of a code page as this build converts it (see
// codepage_table.h). The fixtures come from the POSIX build:
//   make_codepage_table CP936 | gzip -9n > tests/fixtures/text/CP936.table.gz
#include <cstdio>

#include "codepage_table.h"

int main(int argc, char** argv) {
  vistrel::text::CodePage page;
  if (argc != 2 || !vistrel::text::CodePage::open(argv[1], page)) {
    std::fprintf(stderr, "usage: make_codepage_table CODEPAGE (a code page this build takes)\n");
    return 2;
  }
  const std::string table = vistrel::text::writeTable(vistrel::text::tableOf(page));
  std::fwrite(table.data(), 1, table.size(), stdout);
  return 0;
}
