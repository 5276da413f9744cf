// vistrel-tool on Windows: the arguments come in UTF-16 and become the
// runtime's texts (never through the ANSI code page, which would lose what
// it cannot hold), and the standard streams carry bytes as on Linux.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <filesystem>

#include "commands.h"
#include "text/system_path.h"

int wmain(int argc, wchar_t** argv) {
  // Answers and dumps must be the same bytes on both systems: no "\r\n" for
  // "\n" on the way out, and no end of input at a byte 0x1A on the way in.
  for (FILE* stream : {stdin, stdout, stderr}) ::_setmode(::_fileno(stream), _O_BINARY);
  // Most arguments are file names, and every one converts as a file name does.
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(vistrel::text::pathText(std::filesystem::path(argv[i])));
  return vistrel::tools::runCommand(arguments);
}
