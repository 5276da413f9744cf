// Writing the tool's output files whole, through a temporary beside them.
#include "written_file.h"

#include <stdexcept>

namespace vistrel::tools {

std::string failureText(const builder::FileFailure& failure) {
  // The side of the failure picks the verb, so a failed read and a failed write read differently.
  bool reading = failure.side == builder::FileFailure::Side::Read;
  return std::string(reading ? "cannot read " : "cannot write ") + failure.path + ": " + failure.reason;
}

void throwFailure(const builder::OutputFile& file) { throw std::runtime_error(failureText(file.failure())); }

void writeFileAtomically(const std::string& path, std::string_view bytes) {
  builder::OutputFile out(path);
  // The steps short-circuit, so the first one that fails stops the rest and its failure is thrown;
  // the file gets the mode maskedMode derives from 0666.
  if (!out.create() || !out.append(bytes) || !out.commit(builder::maskedMode(0666))) throwFailure(out);
}

}  // namespace vistrel::tools
