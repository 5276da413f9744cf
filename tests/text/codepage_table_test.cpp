// Every code of CP936 and CP1252 converts as the POSIX build's iconv
// converts it, kept in tests/fixtures/text/: on Linux this says the tables
// are current, on Windows that the system's code pages read and write texts
// as the Linux build does.
#include <zlib.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "codepage_table.h"

namespace vistrel::text {
namespace {

std::string hexBytes(std::string_view bytes) {
  std::string text;
  for (unsigned char byte : bytes) {
    static const char digits[] = "0123456789ABCDEF";
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

std::string gunzip(const std::string& compressed) {
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return "";
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::string text;
  char buffer[1 << 16];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    text.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  return status == Z_STREAM_END ? text : "";
}

std::string fixture(const std::string& name) {
  std::ifstream in(VISTREL_TEXT_FIXTURES "/" + name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return name.ends_with(".gz") ? gunzip(bytes.str()) : bytes.str();
}

// Reports the first few codes that differ and how many do, rather than one
// failure per code.
template <typename Key, typename Describe>
void expectSame(const std::map<Key, std::string>& actual, const std::map<Key, std::string>& expected,
                const std::string& what, Describe describe) {
  int differing = 0;
  std::string examples;
  for (const auto& [key, value] : expected) {
    const auto found = actual.find(key);
    const std::string got = found == actual.end() ? "(none)" : hexBytes(found->second);
    if (found != actual.end() && found->second == value) continue;
    if (++differing <= 20) examples += "  " + describe(key) + ": " + got + ", table " + hexBytes(value) + "\n";
  }
  EXPECT_EQ(differing, 0) << what << " differs from the table, as in\n" << examples;
}

TEST(CodePageTables, EveryCodeConvertsAsTheTableSays) {
  const struct {
    const char* codePage;
    const char* file;
  } tables[] = {{"CP936", "CP936.table.gz"}, {"CP1252", "CP1252.table"}};
  for (const auto& t : tables) {
    SCOPED_TRACE(t.codePage);
    const auto expected = readTable(fixture(t.file));
    ASSERT_TRUE(expected) << "cannot read " << t.file;
    CodePage page;
    ASSERT_TRUE(CodePage::open(t.codePage, page));
    const CodePageTable actual = tableOf(page);
    EXPECT_EQ(actual.leadBytes, expected->leadBytes);
    expectSame(actual.decoded, expected->decoded, "decoding (ansiToUtf8)", hexBytes);
    expectSame(actual.encoded, expected->encoded, "encoding (utf8ToAnsi)", [](char32_t c) {
      return "U+" + hexBytes(std::string{static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)});
    });
  }
}

}  // namespace
}  // namespace vistrel::text
