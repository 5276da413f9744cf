// The JSON text of script calls: answers laid out as Json::StyledWriter would, requests read as its reader.
#include "script/json_text.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include "text/codepage.h"

namespace vistrel::script {
namespace {

const text::CodePage kUtf8 = text::CodePage::utf8();

text::CodePage gbk() {
  text::CodePage page;
  EXPECT_TRUE(text::CodePage::open("CP936", page));
  return page;
}

Json::Value parsed(const std::string& text) {
  const auto value = parseRequestJson(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(Json::Value());
}

std::string repeated(const std::string& item, int count, const std::string& separator = ",") {
  std::string result;
  for (int i = 0; i < count; ++i) result += (i ? separator : "") + item;
  return result;
}

// On ASCII texts our writer and jsoncpp's StyledWriter must agree byte for
// byte, whatever the shape.  The cases sit on the edges of StyledWriter's
// rules: empty containers, arrays of scalars on one line up to its right
// margin of 74 characters and up to 24 items, nesting of every kind.
TEST(StyledJson, WritesExactlyWhatStyledWriterWritesForAscii) {
  const std::string shapes[] = {
      "null",
      "true",
      "false",
      "0",
      "-7",
      "2147483648",
      "18446744073709551615",
      "-9223372036854775808",
      "1.5",
      "3.0",
      "-0.0",
      "0.1",
      "1e300",
      "1e-7",
      "\"\"",
      "\"   \"",
      R"("quote \" backslash \\ slash / tab \t newline \n cr \r bs \b ff \f")",
      R"("\u0001\u001f\u007f\u0000end")",
      "[]",
      "{}",
      "[[]]",
      "[{}]",
      "[[], {}, null]",
      "{\"a\":[]}",
      "{\"a\":{}}",
      "[1]",
      "[1,2,3]",
      "[\"a\",true,null,1.5]",
      "[" + repeated("1", 24) + "]",         // 24 * 3 < 74: may stay on one line
      "[" + repeated("1", 25) + "]",         // 25 * 3 >= 74: one item per line
      "[\"" + std::string(66, 'x') + "\"]",  // line of 72 characters
      "[\"" + std::string(67, 'x') + "\"]",  // 73
      "[\"" + std::string(68, 'x') + "\"]",  // 74: past the margin
      "[\"" + std::string(30, 'x') + "\",\"" + std::string(33, 'y') + "\"]",
      "[[1]]",
      "[[1],[2,3]]",
      "[[[[1]]]]",
      "[1,[2]]",
      "[{\"a\":1}]",
      "{\"a\":1}",
      "{\"b\":2,\"a\":1,\"B\":3,\"_\":4,\"ab\":5,\"\":6}",
      "{\"a\":[1,2],\"b\":[" + repeated("\"long text\"", 8) + "]}",
      "{\"a\":{\"b\":{\"c\":[{\"d\":[]}]}}}",
      "[" + repeated("{\"id\":1,\"title\":\"First\"}", 3) + "]",
      "[" + repeated("[" + repeated("7", 30) + "]", 2) + "]",
      "{\"k\\\"ey\\n\":\"v\"}",
  };
  for (const auto& shape : shapes) {
    const Json::Value value = parsed(shape);
    EXPECT_EQ(writeStyledJson(value, kUtf8), Json::StyledWriter().write(value)) << shape;
  }
}

TEST(StyledJson, LaysOutQueryAnswersAsPagesExpectThem) {
  Json::Value rows(Json::arrayValue);
  for (const auto& [id, title] : {std::pair{1, "First"}, std::pair{2, "Second"}}) {
    Json::Value row;
    row["title"] = title;
    row["id"] = id;
    rows.append(row);
  }
  EXPECT_EQ(writeStyledJson(rows, kUtf8),
            "[\n"
            "   {\n"
            "      \"id\" : 1,\n"
            "      \"title\" : \"First\"\n"
            "   },\n"
            "   {\n"
            "      \"id\" : 2,\n"
            "      \"title\" : \"Second\"\n"
            "   }\n"
            "]\n");
  EXPECT_EQ(writeStyledJson(Json::Value(), kUtf8), "null\n");
}

TEST(StyledJson, KeepsBytesAboveAsciiAsTheyAre) {
  const text::CodePage gbkPage = gbk();
  const struct {
    const text::CodePage& codePage;
    std::string text, written;
  } cases[] = {
      {gbkPage, "\xd6\xd0\xce\xc4", "\"\xd6\xd0\xce\xc4\""},
      // GBK characters whose second byte is "\\" or "@": the pair is one
      // character and its second byte must not be escaped.
      {gbkPage,
       "a\x81\x5c"
       "b\\",
       "\"a\x81\x5c"
       "b\\\\\""},
      {gbkPage, "\x81\x40\x81", "\"\x81\x40\x81\""},
      {gbkPage, "\xd6 x", "\"\xd6 x\""},  // a lead byte without its trail stays when nothing is escaped after it
      {gbkPage, "\xd6", "\"\xd6\""},
      // ... but not before an escape, whose backslash it would take as its trail
      {gbkPage, "\xd6\"\xd6\n", "\"?\\\"?\\n\""},
      {kUtf8, "caf\xe9", "\"caf\xe9\""},  // Latin-1
      {kUtf8,
       "\xc3(\xff\xfe"
       "after",
       "\"\xc3(\xff\xfe"
       "after\""},                          // not UTF-8, nothing after it lost
      {kUtf8, "\x81\x5c", "\"\x81\\\\\""},  // no lead bytes in UTF-8
      {kUtf8, "\xe4\xb8\xad\n", "\"\xe4\xb8\xad\\n\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(writeStyledJson(Json::Value(c.text), c.codePage), c.written + "\n") << c.text;
    Json::Value object;
    object[c.text] = 1;
    EXPECT_EQ(writeStyledJson(object, c.codePage), "{\n   " + c.written + " : 1\n}\n") << c.text;
  }
}

// What the page receives is the answer converted to UTF-8: it must still be
// JSON, and give back every GBK text that was put in.
std::optional<Json::Value> asThePageSeesIt(const std::string& text, const text::CodePage& codePage) {
  Json::Value row;
  row[text] = text;
  Json::Value rows(Json::arrayValue);
  rows.append(row);
  Json::Value back;
  if (!Json::Reader().parse(codePage.ansiToUtf8(writeStyledJson(rows, codePage)), back)) return std::nullopt;
  return back;
}

TEST(StyledJson, GbkAnswersSurviveTheWayToThePage) {
  const text::CodePage gbkPage = gbk();
  for (const std::string text :
       {"\xd6\xd0\xce\xc4", "\x81\x5c\x81\x5c\\\"\x81\x40", "\x95\x5c\"q\"\x95\x5c\n\t", "\xd6\\"}) {
    const auto back = asThePageSeesIt(text, gbkPage);
    ASSERT_TRUE(back.has_value()) << text;
    const std::string utf8 = gbkPage.ansiToUtf8(text);
    EXPECT_EQ((*back)[0][utf8].asString(), utf8) << text;
  }
  // Lead bytes without a trail stand for nothing; the answer must stay JSON.
  for (const std::string text : {"\xd6\"\xd6", "\xd6\x01", "\xd6\n\xd6\\\xd6"})
    EXPECT_TRUE(asThePageSeesIt(text, gbkPage).has_value()) << text;
}

TEST(StyledJson, AppendsAfterWhatIsAlreadyThere) {
  std::string out = "answer: ";
  appendStyledJson(parsed("{\"a\":[1,{\"b\":2}]}"), kUtf8, out);
  EXPECT_EQ(out, "answer: {\n   \"a\" : [\n      1,\n      {\n         \"b\" : 2\n      }\n   ]\n}\n");
}

TEST(RequestJson, ReadsWhatTheDefaultReaderReads) {
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {R"({"function":"sql_query"})", true},
      {R"(/* comment */ {"function":"sql_query"} // after)", true},
      {"null", true},
      {"\"just a string\"", true},
      {"17", true},
      {"[1,2]", true},
      {"hello", false},
      {"", false},
      {"{\"function\":", false},
      {"{\"a\":1,}", false},
      {std::string(1000, '[') + std::string(1000, ']'), true},
  };
  for (const auto& c : cases) EXPECT_EQ(parseRequestJson(c.text).has_value(), c.ok) << c.text.substr(0, 40);

  const Json::Value request = parsed(R"(/* c */ {"function":"sql_query","querystr":"select id from a.b"})");
  EXPECT_EQ(request["function"].asString(), "sql_query");
  EXPECT_EQ(request["querystr"].asString(), "select id from a.b");
}

// Large members are decoded in place of the body; whatever the text, the
// result must be what the reader makes of it. A limit of one byte puts every
// string on that way.
TEST(RequestJson, ABodyReadsAsTheReaderReadsItWithLargeMembersDecodedInPlace) {
  const std::string texts[] = {
      R"({"function":"sql_update","data":"plain text"})",
      R"({"a":"q\" s\/ b\\ \b\f\n\r\t end","b":["x","y",{"c":"z"}]})",
      R"({"u":"\u0041\u00e9\u4e2d\ud83d\ude00 \u0000 zero","low":"\udc00"})",
      R"({"s":"€ 中文 as written","n":1,"t":true,"z":null,"e":""})",
      R"({"dup":"first","dup":"second"})",
      R"("a root string \u4e2d")",
      R"(["vistrel:large-member:0","x"])",  // the mark itself, as a value
      R"({"long key name":"v"})",
      R"(/* a comment "with a quote" */ {"a":"b"})",
      R"({"a":"b"} // after)",
      R"({"bad":"\x"})",
      R"({"bad":"\u12G4"})",
      R"({"bad":"\ud83d alone"})",
      R"({"bad":"\ud83d\u12"})",
      R"({"open":"never closed)",
      R"({"a":"b",})",
      "{\"raw\":\"tab\there\"}",
  };
  for (const std::string& text : texts) {
    std::optional<Json::Value> expected = parseRequestJson(text);
    std::optional<Json::Value> got = parseRequestBody(text, 1);
    ASSERT_EQ(got.has_value(), expected.has_value()) << text;
    if (expected) {
      EXPECT_EQ(*got, *expected) << text;
    }
  }
}

TEST(RequestJson, ALargeMemberKeepsEveryByte) {
  std::string text =
      R"({"function":"sql_update","data":")" + std::string("\\u0000") + "x" + std::string(3 << 20, 'b') + R"(\n"})";
  const std::optional<Json::Value> value = parseRequestBody(text);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ((*value)["data"].asString(), std::string(1, '\0') + "x" + std::string(3 << 20, 'b') + "\n");
  EXPECT_EQ((*value)["function"].asString(), "sql_update");
}

TEST(RequestJson, NestingPastTheReadersLimitIsNotADocument) {
  // jsoncpp throws here instead of failing; the body must simply not parse.
  for (const std::string& open : {std::string("["), std::string("{\"a\":")}) {
    for (int depth : {1001, 5000, 200000}) {
      std::string text;
      for (int i = 0; i < depth; ++i) text += open;
      EXPECT_FALSE(parseRequestJson(text).has_value()) << open << " x " << depth;
    }
  }
}

}  // namespace
}  // namespace vistrel::script
