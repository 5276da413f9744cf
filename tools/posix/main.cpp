// vistrel-tool on Linux: the arguments are the runtime's texts as they come.
#include "commands.h"

int main(int argc, char** argv) { return vistrel::tools::runCommand({argv + 1, argv + argc}); }
