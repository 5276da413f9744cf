// vistrel-tool deb: what goes into an application's Debian package.
#include "deb_package.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>

#include "build_program.h"
#include "deb_archive.h"
#include "json_out.h"
#include "md5.h"
#include "mkfile/mkfile.h"
#include "shell/app_identity.h"
#include "store/store_file.h"
#include "text/codepage.h"
#include "text/system_path.h"
#include "written_file.h"

namespace vistrel::tools {

namespace {

namespace fs = std::filesystem;

// Each failure here leaves as std::runtime_error, the type writeDebPackage's header names. The
// noreturn mark lets readIdentity end after a failure without a return.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// Only ASCII lower-case letters and digits count; the callers that accept upper case lower it
// before they ask.
bool isLowerOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool endsWith(std::string_view text, std::string_view end) {
  // The size check comes first, so an ending longer than the text gives false instead of an
  // out-of-range substr.
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The sizes the hicolor theme has folders for.
constexpr int kHicolorSizes[] = {16, 22, 24, 32, 36, 48, 64, 72, 96, 128, 192, 256, 512};

// Reads the four bytes from `at` most significant first, the order a PNG header stores its numbers
// in; the caller must make sure at + 4 is within the bytes. Example: bytes 00 00 01 00 give 256.
uint32_t bigEndian32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = at; i < at + 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
  return value;
}

shell::AppIdentity readIdentity(const std::string& datafile) {
  try {
    // Opened read-only; hasDatafile is false when the file does not end with a datafile.
    mkfile::Storage storage = mkfile::Storage::open(datafile, mkfile::Mode::ReadOnly);
    if (!storage.hasDatafile()) fail(datafile + " does not end with a datafile");
    return shell::readAppIdentity(storage);
  } catch (const mkfile::Error& e) {
    // A storage error is raised again as std::runtime_error with the datafile's path in front, so
    // the message names the file.
    fail(datafile + ": " + e.what());
  }
}

// What the package needs from the manifest, named as the manifest names it.
void requireIdentity(const shell::AppIdentity& identity, const std::string& datafile) {
  // Each missing key gives the same shape of message: the manifest key in quotes, what it holds,
  // and that the manifest needs it before packing again.
  auto missing = [&](const char* key, const char* what) {
    fail(datafile + " has no " + key + " (" + what + "): give its manifest one and pack it again");
  };
  // The empty check runs before the form check, so an absent appid is reported as missing instead
  // of as malformed.
  if (identity.appId.empty()) missing("\"appid\"", "the application's id, such as org.example.notes");
  if (!shell::isApplicationId(identity.appId))
    fail("the appid " + jsonString(identity.appId) +
         " cannot name an application to the desktop: two or more parts joined by \".\", each of letters, digits, "
         "\"_\" and \"-\", none starting with a digit");
  if (identity.name.empty()) missing("\"name\"", "what the menu calls the application");
  if (identity.version.empty()) missing("\"version\"", "the package's version, such as 1.0");
  if (!isNativeVersion(identity.version))
    fail("the version " + jsonString(identity.version) +
         " is not one Debian takes: a digit first, then letters, digits, \".\", \"+\" and \"~\" (1.0~beta1 comes "
         "before 1.0)");
  if (identity.description.empty()) missing("\"description\"", "one line on what the application does");
  if (identity.author.empty()) missing("\"author\"", "who looks after the package, as \"Name <address>\"");
  // The author must contain " <", end with ">" and have an "@" somewhere after the " <"; a bare
  // name or a bare address fails.
  size_t open = identity.author.find(" <");
  if (open == std::string::npos || !endsWith(identity.author, ">") ||
      identity.author.find('@', open) == std::string::npos)
    fail("the author " + jsonString(identity.author) + " must read \"Name <address>\"");
  if (identity.iconName.empty()) missing("\"icon\"", "a PNG or SVG file of the folder");
  // An icon key whose bytes the datafile does not store is a separate failure from having no icon
  // key at all.
  if (identity.iconBytes.empty()) fail(datafile + " does not store the icon " + jsonString(identity.iconName));
}

std::string trimmed(std::string text) {
  // For all-blank text both finds give npos, and the start check returns empty before the npos end
  // is used.
  size_t end = text.find_last_not_of(" \t\r\n");
  size_t start = text.find_first_not_of(" \t\r\n");
  return start == std::string::npos ? std::string() : text.substr(start, end - start + 1);
}

// The result is whole seconds since the Unix epoch. An input whose time cannot be read is skipped,
// and the result is 0 when none can be read.
int64_t newestInputTime(const DebJob& job) {
  std::vector<std::string> inputs = job.datafiles;
  inputs.push_back(job.runtime);
  int64_t newest = 0;
  for (const std::string& input : inputs) {
    std::error_code ec;
    auto time = fs::last_write_time(text::systemPath(input), ec);
    if (ec) continue;
    // file_clock has its own epoch, so the time goes through to_sys before its seconds are
    // counted.
    auto seconds = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(time));
    newest = std::max<int64_t>(newest, seconds.time_since_epoch().count());
  }
  return newest;
}

// The standalone program, made by `build` beside the output and read back.
std::string builtProgram(const DebJob& job, const std::string& output) {
  // The program is built into a side file next to the output, read into memory, then deleted. The
  // catch deletes it too before rethrowing, so a failed build leaves no .program file. Removal
  // errors go into ec and are ignored.
  std::string path = output + ".program";
  std::ostringstream messages;
  std::error_code ec;
  try {
    buildProgram(job.runtime, path, job.datafiles, messages);
    std::string program = store::readWholeFile(path);
    fs::remove(text::systemPath(path), ec);
    return program;
  } catch (...) {
    fs::remove(text::systemPath(path), ec);
    throw;
  }
}

// Text of the desktop entry's string values: backslash escapes for the
// characters the format gives them.
std::string entryValue(std::string_view text) {
  // Characters other than backslash, newline, carriage return and tab are copied unchanged; a
  // backslash is doubled, so a\b becomes a\\b.
  std::string value;
  for (char c : text) {
    if (c == '\\')
      value += "\\\\";
    else if (c == '\n')
      value += "\\n";
    else if (c == '\r')
      value += "\\r";
    else if (c == '\t')
      value += "\\t";
    else
      value += c;
  }
  return value;
}

// Text of a man page's lines: a backslash as roff's \e, and nothing at a
// line's start that roff reads as a request.
std::string roff(std::string_view text) {
  // Text starting with "." or "'" gets "\&" in front, so roff prints it instead of taking it as a
  // request. A "-" becomes "\-", which roff prints as a minus sign and not as a hyphen.
  std::string escaped = text.empty() || (text[0] != '.' && text[0] != '\'') ? "" : "\\&";
  for (char c : text) {
    if (c == '\\')
      escaped += "\\e";
    else if (c == '-')
      escaped += "\\-";
    else
      escaped += c;
  }
  return escaped;
}

// Lines of at most 72 columns, each with the leading space of a control
// file's continuation lines.
std::string wrapped(std::string_view text) {
  // Words are split at single spaces and packed greedily. A word goes on the current line unless
  // that line is non-empty and a space plus the word would pass 72 columns. A word longer than 72
  // still gets a line of its own, and two spaces in a row make an empty word.
  std::string lines, line;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    std::string_view word = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.size() + 1 + word.size() > 72) {
      lines += " " + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + std::string(word);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (!line.empty()) lines += " " + line + "\n";
  return lines;
}

// The control file's long description and the man page's DESCRIPTION both use this text, so they
// say the same thing.
std::string aboutText(const shell::AppIdentity& identity) {
  return identity.name +
         " is an application written in HTML and JavaScript. This package holds it as one program: the Vistrel "
         "runtime with the application's pages, scripts and data appended.";
}

std::string controlFile(const shell::AppIdentity& identity, const std::string& package, const std::string& arch,
                        const std::string& depends, uint64_t installedKiB) {
  // The Description's first line is the manifest's one-line description; its continuation lines
  // are the wrapped about text. Installed-Size is in KiB, as installedKiB counts it.
  return "Package: " + package + "\nVersion: " + identity.version + "\nArchitecture: " + arch +
         "\nMaintainer: " + identity.author + "\nInstalled-Size: " + std::to_string(installedKiB) +
         "\nDepends: " + depends + "\nSection: misc\nPriority: optional\nDescription: " + identity.description + "\n" +
         wrapped(aboutText(identity));
}

std::string changelog(const shell::AppIdentity& identity, const std::string& package, int64_t time) {
  // The version heading and the " -- " trailer of a single changelog entry. The trailer takes the
  // author in the "Name <address>" form that requireIdentity checked.
  return package + " (" + identity.version + ") unstable; urgency=medium\n\n  * " + identity.name + " " +
         identity.version + ", packed by vistrel-tool.\n\n -- " + identity.author + "  " + changelogDate(time) + "\n";
}

std::string copyright(const shell::AppIdentity& identity, int64_t time) {
  // Characters 12 to 15 of changelogDate's text are the four-digit year. A three-letter weekday,
  // comma, space, two-digit day, space, three-letter month and space come before them.
  std::string year = changelogDate(time).substr(12, 4);
  return identity.name + " " + identity.version + "\nCopyright " + year + " " + identity.author + "\n\n" +
         identity.name +
         " is an application written in HTML and JavaScript, packed by vistrel-tool\nwith the Vistrel runtime that "
         "runs it, which the program carries.\n";
}

std::string manPage(const shell::AppIdentity& identity, const std::string& package, int64_t time) {
  std::string date = changelogDate(time);
  // .TH takes the title, section 1, characters 5 to 15 of changelogDate (day, month and year,
  // without weekday or time) and the version. Each text from the manifest goes through roff first.
  return ".TH " + roff(package) + " 1 \"" + date.substr(5, 11) + "\" \"" + roff(identity.version) + "\"\n" +
         ".SH NAME\n" + roff(package) + " \\- " + roff(identity.description) + "\n" + ".SH SYNOPSIS\n.B " +
         roff(package) + "\n.SH DESCRIPTION\n" + roff(aboutText(identity)) + "\n";
}

// The entries with every folder above them, in the order of their paths
// (a folder before what it holds).
std::vector<ArchiveEntry> withFolders(std::vector<ArchiveEntry> files) {
  // The set starts with "", so the archive gets a root folder entry. Being a set, it also keeps a
  // single entry for a folder that many files share.
  std::set<std::string> folders{""};
  // Each slash adds the path up to and including it, so usr/bin/x adds "usr/" and "usr/bin/".
  for (const ArchiveEntry& file : files)
    for (size_t slash = file.path.find('/'); slash != std::string::npos; slash = file.path.find('/', slash + 1))
      folders.insert(file.path.substr(0, slash + 1));
  for (const std::string& folder : folders) files.push_back({folder, 0755, {}});
  // A folder's path ends in "/" and is a prefix of the paths inside it, so it compares less and
  // sorts before them.
  std::sort(files.begin(), files.end(), [](const ArchiveEntry& a, const ArchiveEntry& b) { return a.path < b.path; });
  return files;
}

// What `dpkg --verify` checks the installed files against.
std::string md5sums(const std::vector<ArchiveEntry>& entries) {
  std::string sums;
  for (const ArchiveEntry& entry : entries)
    if (!entry.path.empty() && entry.path.back() != '/') sums += md5Hex(entry.bytes) + "  " + entry.path + "\n";
  return sums;
}

uint64_t installedKiB(const std::vector<ArchiveEntry>& entries) {
  uint64_t kib = 0;
  // Each entry is rounded up to whole KiB on its own, and an empty one, such as each folder,
  // counts as 1. So 1500 bytes count 2 and 1024 bytes count 1.
  for (const ArchiveEntry& entry : entries) kib += entry.bytes.empty() ? 1 : (entry.bytes.size() + 1023) / 1024;
  return kib;
}

}  // namespace

std::string packageNameFor(std::string_view appName) {
  std::string name;
  for (char c : appName) {
    // Only A to Z are lowered. Any other byte that is not a lower-case letter or digit, non-ASCII
    // bytes included, becomes one "-", unless a "-" was just added or nothing is kept yet.
    // Example: "My Notes 2!" gives "my-notes-2" once the trailing "-" is trimmed.
    char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (isLowerOrDigit(lower))
      name += lower;
    else if (!name.empty() && name.back() != '-')
      name += '-';
  }
  while (!name.empty() && name.back() == '-') name.pop_back();
  // Fewer than two characters left, as for "X" or "!!", gives empty; writeDebPackage then asks for
  // --package.
  return name.size() < 2 ? std::string() : name;
}

bool isPackageName(std::string_view name) {
  // Needs at least two characters, the first a lower-case letter or digit. The rest may also be
  // "+", "-" or ".".
  if (name.size() < 2 || !isLowerOrDigit(name[0])) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return isLowerOrDigit(c) || c == '+' || c == '-' || c == '.'; });
}

bool isNativeVersion(std::string_view version) {
  // Unlike package names, upper-case letters are allowed here. "1.0~beta1" passes; "v1" fails on
  // its first character.
  if (version.empty() || version[0] < '0' || version[0] > '9') return false;
  return std::all_of(version.begin(), version.end(), [](char c) {
    return isLowerOrDigit(c) || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' || c == '~';
  });
}

std::string debianArchitecture(std::string_view elfStart) {
  // Fewer than 20 bytes, or no ELF magic, gives empty. Bytes 4 and 5 are the ELF class and data
  // encoding: 2 means 64-bit, 1 means little-endian.
  if (elfStart.size() < 20 || elfStart.substr(0, 4) != "\177ELF") return {};
  bool is64 = elfStart[4] == 2, little = elfStart[5] == 1;
  auto byte = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(elfStart[i])); };
  // The machine field, bytes 18 and 19, is read in the file's own byte order.
  unsigned machine = little ? byte(18) | byte(19) << 8 : byte(18) << 8 | byte(19);
  struct Known {
    unsigned machine;
    bool is64, little;
    const char* arch;
  };
  static const Known kKnown[] = {{62, true, true, "amd64"},  {183, true, true, "arm64"},   {3, false, true, "i386"},
                                 {40, false, true, "armhf"}, {243, true, true, "riscv64"}, {21, true, true, "ppc64el"},
                                 {22, true, false, "s390x"}};
  // A row matches only when machine number, width and byte order all agree; with no matching row
  // the result is empty.
  for (const Known& known : kKnown)
    if (known.machine == machine && known.is64 == is64 && known.little == little) return known.arch;
  return {};
}

std::string hicolorIconPath(const shell::AppIdentity& identity) {
  const std::string& icon = identity.iconBytes;
  // An SVG is judged by its name alone and goes to scalable, whatever its size.
  if (endsWith(identity.iconName, ".svg")) return "hicolor/scalable/apps/" + identity.appId + ".svg";
  // A PNG's size is in its first chunk, the header, right after the signature.
  if (icon.size() < 24 || icon.substr(0, 8) != "\x89PNG\r\n\x1a\n" || icon.substr(12, 4) != "IHDR")
    fail("the icon " + jsonString(identity.iconName) + " is not a PNG image");
  // The width is at byte 16 and the height at byte 20. A 48 by 48 icon gives
  // hicolor/48x48/apps/APPID.png; 48 by 32, or 50 by 50, fails with the list of sizes.
  uint32_t width = bigEndian32(icon, 16), height = bigEndian32(icon, 20);
  bool themeSize = std::find(std::begin(kHicolorSizes), std::end(kHicolorSizes), width) != std::end(kHicolorSizes);
  if (width != height || !themeSize) {
    std::string sizes;
    for (int size : kHicolorSizes) sizes += (sizes.empty() ? "" : ", ") + std::to_string(size);
    fail("the icon " + jsonString(identity.iconName) + " is " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels; the icon theme takes a square PNG of " + sizes + " pixels, or an SVG");
  }
  std::string size = std::to_string(width);
  return "hicolor/" + size + "x" + size + "/apps/" + identity.appId + ".png";
}

std::string desktopEntry(const shell::AppIdentity& identity, std::string_view package) {
  // Name and Comment are escaped. Exec is the package name, the program's name under usr/bin. Icon
  // and StartupWMClass are the app id, which is also the icon's file name in hicolorIconPath.
  return "[Desktop Entry]\nType=Application\nName=" + entryValue(identity.name) +
         "\nComment=" + entryValue(identity.description) + "\nExec=" + std::string(package) +
         "\nIcon=" + identity.appId +
         "\nTerminal=false\nCategories=Utility;\nStartupNotify=true\nStartupWMClass=" + identity.appId + "\n";
}

std::string changelogDate(int64_t time) {
  using namespace std::chrono;
  // floor to days keeps times before the epoch on the right day. The remainder within the day
  // gives the hours, minutes and seconds.
  sys_seconds at{seconds{time}};
  sys_days day = floor<days>(at);
  year_month_day date{day};
  hh_mm_ss<seconds> clock{at - day};
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[64];
  // c_encoding counts Sunday as 0, matching kDays. Months are 1-based, hence the -1. The zone is
  // always written as +0000.
  std::snprintf(text, sizeof text, "%s, %02u %s %d %02d:%02d:%02d +0000", kDays[weekday{day}.c_encoding()],
                static_cast<unsigned>(date.day()), kMonths[static_cast<unsigned>(date.month()) - 1],
                static_cast<int>(date.year()), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
  return text;
}

std::string writeDebPackage(const DebJob& job) {
  // The identity comes only from the first datafile; the others go into the program without being
  // read here.
  if (job.datafiles.empty()) fail("no datafile to package");
  shell::AppIdentity identity = readIdentity(job.datafiles[0]);
  requireIdentity(identity, job.datafiles[0]);
  // A given package name replaces the derived one. Both face the same check below, and "vistrel"
  // is refused as the runtime's own package name.
  std::string package = job.package.empty() ? packageNameFor(identity.name) : job.package;
  if (package.empty())
    fail("cannot make a package name of the name " + jsonString(identity.name) + ": give one with --package");
  if (!isPackageName(package) || package == "vistrel")
    fail("the package name " + jsonString(package) +
         " is not one Debian takes, or is the runtime's: lower-case letters, digits, \"+\", \"-\" and \".\", a letter "
         "or digit first");
  // The icon is checked before the program is built, so a bad icon fails without a build.
  std::string iconPath = hicolorIconPath(identity);

  // The sound module and depends file are looked up in ../lib/vistrel from the runtime's folder,
  // so a runtime in /opt/v/bin gives /opt/v/lib/vistrel.
  fs::path beside = text::systemPath(job.runtime).parent_path() / ".." / "lib" / "vistrel";
  auto besideRuntime = [&](std::string_view name) { return text::pathText(beside / name); };
  std::string module = store::readWholeFile(besideRuntime(kSoundModuleFile), "the runtime's sound module ");
  // The depends file's single line is trimmed, so its newline cannot end the Depends field early.
  std::string depends =
      trimmed(store::readWholeFile(besideRuntime(kRuntimeDependsFile), "the list of the libraries the runtime needs "));
  // GTK draws an SVG window icon through the loader this package brings.
  if (endsWith(identity.iconName, ".svg")) depends += ", librsvg2-common";

  // A given time makes every file's time and the changelog date independent of when the inputs
  // were last changed.
  int64_t time = job.time ? *job.time : newestInputTime(job);
  std::string output = job.output;
  // The default output name needs the architecture, which is known only after the build. So when
  // no output is given, the side file is named after PACKAGE.deb.
  std::string program = builtProgram(job, output.empty() ? package + ".deb" : output);
  // Only the first 64 bytes are passed; debianArchitecture needs 20.
  std::string arch = debianArchitecture(std::string_view(program).substr(0, 64));
  if (arch.empty()) fail("the runtime " + job.runtime + " is not a program for a system Debian builds for");
  // Example: package notes, version 1.0 and an amd64 runtime give notes_1.0_amd64.deb.
  if (output.empty()) output = package + "_" + identity.version + "_" + arch + ".deb";

  std::string doc = "usr/share/doc/" + package + "/";
  std::vector<ArchiveEntry> data = withFolders({
      {"usr/bin/" + package, 0755, std::move(program)},
      {"usr/lib/" + package + "/" + std::string(kSoundModuleFile), 0644, std::move(module)},
      {"usr/share/applications/" + identity.appId + ".desktop", 0644, desktopEntry(identity, package)},
      {doc + "changelog.gz", 0644, gzipped(changelog(identity, package, time))},
      {doc + "copyright", 0644, copyright(identity, time)},
      {"usr/share/icons/" + iconPath, 0644, identity.iconBytes},
      {"usr/share/man/man1/" + package + ".1.gz", 0644, gzipped(manPage(identity, package, time))},
  });
  // The control file is made after the data entries because Installed-Size is counted from them.
  std::string control = controlFile(identity, package, arch, depends, installedKiB(data));
  std::string controlTar =
      tarArchive({{"", 0755, {}}, {"control", 0644, control}, {"md5sums", 0644, md5sums(data)}}, time);
  // The .deb is debArchive's joining of the gzipped control tar and the gzipped data tar.
  writeFileAtomically(output, debArchive(gzipped(controlTar), gzipped(tarArchive(data, time)), time));
  return output;
}

}  // namespace vistrel::tools
