// vistrel --dev FOLDER: an application folder run as it is. The folder is
// packed by vistrel-tool into a scratch datafile in the cache folder, which
// is registered under the manifest's namespace and as "default".
#pragma once

#include <string>

#include "app/program/command_switches.h"
#include "store/database_registry.h"
#include "text/codepage.h"

namespace vistrel::app {

class DevFolder {
 public:
  DevFolder(DevSwitches switches, store::DatabaseRegistry& databases, const text::CodePage& codePage);

  // Packs the folder and registers the scratch datafile: made afresh from the
  // manifest, or (with --keep) the one of the last run with its files, its
  // configuration and the tables it lacks taken from the folder. Returns the
  // start page; throws std::runtime_error with a message for the author.
  std::string start();
  // Stores the folder's files (and configuration) again, keeping the
  // tables; a failure is written to stderr and leaves the last files.
  bool refresh();

  const std::string& folder() const { return switches_.folder; }
  const std::string& scratchPath() const { return scratch_; }

 private:
  // Packs the folder into a new datafile beside the scratch one.
  std::string packFresh() const;
  // Takes the fresh datafile's files and configuration (and, when `missing`,
  // every view the scratch datafile lacks) into the registered storage.
  void takeFrom(const std::string& fresh, bool missing);

  DevSwitches switches_;
  store::DatabaseRegistry& databases_;
  const text::CodePage& codePage_;
  std::string scratch_;
  std::string ns_;
};

}  // namespace vistrel::app
