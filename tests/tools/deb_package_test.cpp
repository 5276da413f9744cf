// The parts of an application's Debian package that follow from its
// manifest: names, versions, the icon's place, the menu entry, the dates, and
// the tar headers that hold long paths.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "pack_fixture.h"
#include "shell/app_identity.h"
#include "tools/deb_archive.h"
#include "tools/deb_package.h"
#include "tools/md5.h"

namespace vistrel::tools {
namespace {

// Letters and digits are kept in lower case, and runs of anything else become one hyphen, trimmed
// at both ends, so C++ Lab 2 gives c-lab-2; X and a name of only Chinese characters give an empty
// name.
TEST(DebPackage, PackageNamesFromApplicationNames) {
  struct Case {
    const char* appName;
    const char* package;
  } cases[] = {
      {"Vistrel Demo", "vistrel-demo"},
      {"  Chime Test! ", "chime-test"},
      {"C++ Lab 2", "c-lab-2"},
      {"notes", "notes"},
      {"笔记", ""},
      {"X", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(packageNameFor(c.appName), c.package) << c.appName;
    // Only a name that was actually made must itself pass isPackageName.
    if (*c.package) {
      EXPECT_TRUE(isPackageName(c.package)) << c.package;
    }
  }
  // Refused: a single character, a leading hyphen, capitals, an underscore, a blank and the empty
  // name.
  for (const char* refused : {"a", "-a", "Notes", "a_b", "a b", ""}) EXPECT_FALSE(isPackageName(refused)) << refused;
}

// What the package needs from the manifest is asked for by the manifest's
// key before anything is written; with all of it, the runtime's files come
// next.
TEST(DebPackage, NamesWhatTheApplicationDoesNotSay) {
  // Each case changes one key of an otherwise whole manifest; the last leaves it whole, so every
  // manifest check passes and writing fails on the runtime, which holds only text.
  struct Case {
    const char* key;
    const char* value;  // JSON; null leaves the key out
    const char* message;
  } cases[] = {
      {"appid", nullptr, "has no \"appid\" (the application's id, such as org.example.notes)"},
      {"appid", "\"notes\"", "the appid \"notes\" cannot name an application to the desktop"},
      {"name", nullptr, "has no \"name\""},
      {"name", "\"茶\"", "cannot make a package name of the name \"茶\": give one with --package"},
      {"version", nullptr, "has no \"version\""},
      {"version", "\"1.0-1\"", "the version \"1.0-1\" is not one Debian takes"},
      {"description", nullptr, "has no \"description\""},
      {"author", nullptr, "has no \"author\""},
      {"author", "\"Jane\"", "the author \"Jane\" must read \"Name <address>\""},
      {"icon", nullptr, "has no \"icon\""},
      {"name", "\"Tea\"", "cannot read the runtime's sound module "},
  };
  const std::pair<const char*, const char*> whole[] = {{"appid", "\"org.example.tea\""},
                                                       {"name", "\"Tea\""},
                                                       {"version", "\"1.0\""},
                                                       {"description", "\"Tea timer\""},
                                                       {"author", "\"Jane <j@example.org>\""},
                                                       {"icon", "\"icon.svg\""}};
  for (const Case& c : cases) {
    TempDir dir;
    std::string manifest = R"({"homeurl": "index.html", "namespace": "t")";
    for (const auto& [key, value] : whole) {
      // The case's key takes the case's value, or is left out when that value is null.
      const char* given = std::string(key) == c.key ? c.value : value;
      if (given) manifest += std::string(", \"") + key + "\": " + given;
    }
    std::string folder = pack_fixture::makeApp(dir, manifest + "}");
    pack_fixture::writeText(folder + "/icon.svg", "<svg/>");
    pack_fixture::pack(folder, dir.path("out/tea.mk"));
    pack_fixture::writeText(dir.path("bin/vistrel"), "not a runtime");
    try {
      // Every case must throw before the .deb exists; reaching ADD_FAILURE means nothing was
      // refused.
      writeDebPackage({dir.path("bin/vistrel"), {dir.path("out/tea.mk")}, "", dir.path("out/tea.deb"), 0});
      ADD_FAILURE() << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path("out/tea.deb")));
  }
}

TEST(DebPackage, NativeVersions) {
  for (const char* taken : {"1.0", "0.8", "1.2~rc1", "2.0+git5", "10"}) EXPECT_TRUE(isNativeVersion(taken)) << taken;
  // A revision ("-1") makes a version not of the package's own; an epoch
  // ("2:") is for packages that went back in version.
  for (const char* refused : {"1.0-1", "2:1.0", "v1.0", "", "1.0 beta", "1_0"})
    EXPECT_FALSE(isNativeVersion(refused)) << refused;
}

TEST(DebPackage, ArchitectureFromTheElfHeader) {
  // Builds the first 20 bytes of an ELF header: the magic, the class (1 for 32-bit, 2 for 64-bit),
  // the byte order (1 little-endian, 2 big-endian), zeros up to offset 18, then the two-byte
  // machine in that order; big-endian machine 22 gives bytes 0 then 22.
  auto header = [](char elfClass, char data, unsigned machine) {
    std::string bytes = "\177ELF";
    bytes += elfClass;
    bytes += data;
    bytes.resize(18, '\0');
    bytes += data == 1 ? static_cast<char>(machine & 0xff) : static_cast<char>(machine >> 8);
    bytes += data == 1 ? static_cast<char>(machine >> 8) : static_cast<char>(machine & 0xff);
    return bytes;
  };
  EXPECT_EQ(debianArchitecture(header(2, 1, 62)), "amd64");
  EXPECT_EQ(debianArchitecture(header(2, 1, 183)), "arm64");
  EXPECT_EQ(debianArchitecture(header(1, 1, 3)), "i386");
  EXPECT_EQ(debianArchitecture(header(2, 2, 22)), "s390x");
  EXPECT_EQ(debianArchitecture(header(1, 1, 62)), "");  // x86-64 code in a 32-bit file
  // Without the ELF magic, here a header starting with MZ, no architecture is found.
  EXPECT_EQ(debianArchitecture("MZ\x90\0\3\0\0\0\4\0\0\0\xff\xff\0\0\xb8\0\0\0"), "");
}

// A PNG only as long as its IHDR header: the signature, the chunk length 13 and type, width and
// height as big-endian 32-bit numbers, then five zero bytes for the header's remaining fields, 29
// bytes in all.
std::string png(uint32_t width, uint32_t height) {
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (uint32_t value : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(value >> shift & 0xff);
  return bytes + std::string(5, '\0');
}

shell::AppIdentity withIcon(const std::string& name, const std::string& bytes) {
  shell::AppIdentity identity;
  identity.appId = "org.example.notes";
  identity.iconName = name;
  identity.iconBytes = bytes;
  return identity;
}

TEST(DebPackage, IconsGoWhereTheThemeLooks) {
  // The installed icon is named by the appid with the icon's extension, under scalable for SVG and
  // under a WxH folder for a PNG of that size; the icon's own folder, such as img, is dropped.
  EXPECT_EQ(hicolorIconPath(withIcon("img/logo.svg", "<svg/>")), "hicolor/scalable/apps/org.example.notes.svg");
  EXPECT_EQ(hicolorIconPath(withIcon("logo.png", png(48, 48))), "hicolor/48x48/apps/org.example.notes.png");
  EXPECT_EQ(hicolorIconPath(withIcon("logo.png", png(512, 512))), "hicolor/512x512/apps/org.example.notes.png");
  struct Refused {
    std::string bytes;
    const char* message;
  } refused[] = {
      {png(40, 40), "is 40 x 40 pixels; the icon theme takes a square PNG of 16, 22, 24"},
      {png(64, 48), "is 64 x 48 pixels"},
      {"GIF89a", "is not a PNG image"},
  };
  // Each refused icon must throw, and its message must contain the expected text.
  for (const Refused& r : refused) {
    try {
      hicolorIconPath(withIcon("logo.png", r.bytes));
      ADD_FAILURE() << r.message;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
    }
  }
}

TEST(DebPackage, TheMenuEntryEscapesWhatTheFormatEscapes) {
  shell::AppIdentity identity = withIcon("logo.svg", "<svg/>");
  identity.name = "C:\\Notes";
  identity.description = "Notes\tand more";
  // Name and Comment escape a backslash as two backslashes and a tab as \t; Exec is the command
  // given, and Icon and StartupWMClass are the appid.
  EXPECT_EQ(desktopEntry(identity, "notes"),
            "[Desktop Entry]\nType=Application\nName=C:\\\\Notes\nComment=Notes\\tand more\nExec=notes\n"
            "Icon=org.example.notes\nTerminal=false\nCategories=Utility;\nStartupNotify=true\n"
            "StartupWMClass=org.example.notes\n");
}

TEST(DebPackage, ChangelogDates) {
  // Dates are in RFC 2822 form in UTC; 951782400 checks the leap day of 2000.
  EXPECT_EQ(changelogDate(0), "Thu, 01 Jan 1970 00:00:00 +0000");
  EXPECT_EQ(changelogDate(1765700000), "Sun, 14 Dec 2025 08:13:20 +0000");
  EXPECT_EQ(changelogDate(951782400), "Tue, 29 Feb 2000 00:00:00 +0000");
}

// RFC 1321's own examples, and lengths around the padding's edges.
TEST(Md5, Digests) {
  EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(md5Hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
            "57edf4a22be3c955ac49da2e2107b67a");
  // 55 bytes is the longest message whose padding, one byte plus the 8-byte length, fits in its
  // single 64-byte block; 56 needs a second block, and 64 fills one block exactly and pads into
  // another.
  EXPECT_EQ(md5Hex(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
  EXPECT_EQ(md5Hex(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
  EXPECT_EQ(md5Hex(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
}

// ustar holds a path longer than 100 bytes as a prefix and a name split at a
// "/"; one that cannot be split so is refused rather than cut.
TEST(DebArchive, LongPathsAreSplitAtASlash) {
  std::string folder = "usr/share/icons/hicolor/scalable/apps/";
  std::string file = std::string(80, 'a') + ".svg";
  // The path with ./ in front is 2 + 38 + 84 = 124 bytes, too long for the 100-byte name field, so
  // it is split at the last slash: the 84-byte file name at offset 0, and the folder without its
  // slash in the prefix field at offset 345.
  std::string tar = tarArchive({{folder + file, 0644, "x"}}, 0);
  EXPECT_EQ(std::string(tar.c_str()), file);
  EXPECT_EQ(std::string(tar.c_str() + 345), "./" + folder.substr(0, folder.size() - 1));
  // A final part of 120 bytes fits the name field at no slash, so the archive is refused.
  EXPECT_THROW(tarArchive({{folder + std::string(120, 'b'), 0644, "x"}}, 0), std::runtime_error);
}

}  // namespace
}  // namespace vistrel::tools
