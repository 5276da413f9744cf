// Files written by real Metakit: we must read them exactly, and writing their
// content again must give the same bytes where Metakit wrote them in one commit.
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dump.h"
#include "pack_json.h"

namespace {

// Fixture folder set at build time; each Metakit file in it has a sibling ending in ".json"
// holding the dump it must give.
const std::string kDir = VISTREL_FIXTURES;

// Reads the whole file as raw bytes; stream errors are not checked, so an unreadable path yields
// an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A parse error fails the current test with the reader's message, but v is returned anyway and the
// test goes on.
Json::Value parse(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder b;
  std::string errors;
  std::istringstream in(text);
  EXPECT_TRUE(Json::parseFromStream(b, in, &v, &errors)) << errors;
  return v;
}

// Each name is a JSON file's stem, e.g. "small.mk.json" gives "small.mk", the Metakit file itself;
// sorting keeps the test order stable.
std::vector<std::string> fixtureNames() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(kDir))
    if (e.path().extension() == ".json") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What stays the same when the same content is laid out differently.
void dropLayout(Json::Value& v) {
  // Values carrying both "hex" and "size" lose where they sit in the file; the listed keys go at
  // every level, and the walk recurses through objects and arrays alike.
  if (v.isObject()) {
    if (v.isMember("hex") && v.isMember("size")) {
      v.removeMember("offset");
      v.removeMember("memo");
    }
    for (const auto& name : {"file_size", "tail_length", "base_offset", "length"}) v.removeMember(name);
    for (auto& member : v) dropLayout(member);
  } else if (v.isArray()) {
    for (auto& member : v) dropLayout(member);
  }
}

class Fixture : public testing::TestWithParam<std::string> {};

TEST_P(Fixture, DumpsAsMetakitReadsIt) {
  std::string path = kDir + "/" + GetParam();
  EXPECT_EQ(parse(vistrel::tools::dumpJson(path)), parse(readFile(path + ".json")));
}

TEST_P(Fixture, PackingItsContentGivesTheCanonicalFile) {
  static const std::set<std::string> singleCommit = {"small.mk",      "types.mk",   "saveto.mk",    "rows10000.mk",
                                                     "case_names.mk", "no_rows.mk", "bigendian.mk", "empty.mk"};
  std::string path = kDir + "/" + GetParam();
  std::string original = readFile(path);
  std::string packed = vistrel::tools::packJson(readFile(path + ".json"));
  // Only the files in singleCommit and app.mk are compared byte for byte; every fixture still gets
  // the layout-free check below.
  if (singleCommit.count(GetParam())) {
    EXPECT_EQ(packed, original);
  } else if (GetParam() == "app.mk") {
    // Metakit left a stray padding nibble after the seven 4-bit ids; we write zeros.
    ASSERT_EQ(packed.size(), original.size());
    for (size_t i = 0; i < packed.size(); ++i) {
      if (packed[i] != original[i]) {
        // At byte 11 the XOR of the two bytes, masked to its low nibble, must be zero, so only the
        // high nibble may differ, e.g. 0x30 against 0x00; any other differing byte compares 1 with
        // 0 and fails.
        EXPECT_EQ(i == 11 ? (packed[i] ^ original[i]) & 0x0F : 1, 0) << "byte " << i;
      }
    }
  }
  std::string copy = testing::TempDir() + "/packed-" + GetParam();
  vistrel::tools::writeFileAtomically(copy, packed);
  Json::Value expected = parse(readFile(path + ".json")), actual = parse(vistrel::tools::dumpJson(copy));
  dropLayout(expected);
  dropLayout(actual);
  EXPECT_EQ(actual, expected);
  std::filesystem::remove(copy);
}

// Test names allow only letters, digits and underscores, so "small.mk" becomes "small_mk".
std::string testNameOf(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// fixtureNames runs when the suite is instantiated, before any test, so the folder must exist by
// then.
INSTANTIATE_TEST_SUITE_P(AllFixtures, Fixture, testing::ValuesIn(fixtureNames()), testNameOf);

}  // namespace
