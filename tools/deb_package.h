// vistrel-tool deb: a Debian package of an application, made from the
// runtime and the application's datafiles. The package holds the standalone
// program (the runtime with the datafiles appended, as `build` makes it) as
// /usr/bin/PACKAGE, the sound module it loads from /usr/lib/PACKAGE/, a menu
// entry and an icon named by the app id, and the documents Debian asks for.
// So the program runs exactly as its author tried it, whatever runtime the
// machine has (or none), and two applications never share a file. Its name,
// version, description, author and icon come from the main datafile (the
// manifest's keys, see manifest.h); the libraries it needs, from the list
// the runtime's build wrote beside the sound module.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel::shell {
struct AppIdentity;
}

namespace vistrel::tools {

// Beside the runtime (RUNTIME/../lib/vistrel/): the sound module, and the
// Depends of the programs made from that runtime, one line.
inline constexpr std::string_view kSoundModuleFile = "libvistrel_audio_devices_module.so";
inline constexpr std::string_view kRuntimeDependsFile = "depends";

struct DebJob {
  std::string runtime;
  std::vector<std::string> datafiles;  // the first is the main one, as for `build`
  std::string package;                 // empty: made from the application's name
  std::string output;                  // empty: PACKAGE_VERSION_ARCH.deb here
  // Every file's time and the changelog's date (SOURCE_DATE_EPOCH); without
  // it, the newest modification time of the runtime and the datafiles.
  std::optional<int64_t> time;
};

// Writes the package and returns its path. Throws std::runtime_error naming
// what is missing or wrong (a manifest key, a file beside the runtime).
std::string writeDebPackage(const DebJob& job);

// The package (and program) name made of an application's name: ASCII
// letters lower-cased and digits kept, each run of anything else one "-".
// Empty when that leaves fewer than two characters.
std::string packageNameFor(std::string_view appName);

// Whether Debian takes the text as a package name.
bool isPackageName(std::string_view name);

// Whether Debian takes the text as the version of a package of its own
// (native): a digit first, then letters, digits, ".", "+" and "~".
bool isNativeVersion(std::string_view version);

// The Debian architecture of an ELF program from its first bytes; empty
// when it is not one Debian builds for.
std::string debianArchitecture(std::string_view elfStart);

// Where the icon goes in the hicolor theme, under usr/share/icons/: an SVG
// in scalable/apps/, a square PNG in NxN/apps/ for a size the theme has.
// Throws std::runtime_error for a PNG of another shape or size.
std::string hicolorIconPath(const shell::AppIdentity& identity);

// The menu entry, usr/share/applications/APPID.desktop.
std::string desktopEntry(const shell::AppIdentity& identity, std::string_view package);

// A date as Debian changelogs write it: "Mon, 14 Dec 2026 10:44:33 +0000".
std::string changelogDate(int64_t time);

}  // namespace vistrel::tools
