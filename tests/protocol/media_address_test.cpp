// Tokens, addresses and request checks of the loopback media server.
#include "protocol/media_address.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vistrel::protocol {
namespace {

TEST(AccessToken, IsHexOf128RandomBits) {
  AccessTokenBytes bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 17);
  EXPECT_EQ(accessTokenText(bytes), "00112233445566778899aabbccddeeff");
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    std::optional<std::string> token = newAccessToken();
    ASSERT_TRUE(token);
    EXPECT_EQ(token->size(), 32u);
    EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos) << *token;
    seen.insert(*token);
  }
  EXPECT_EQ(seen.size(), 8u);
}

TEST(MediaBaseUrl, NamesTheLoopbackAddressAndToken) {
  EXPECT_EQ(mediaBaseUrl(43210, "abc"), "http://127.0.0.1:43210/abc/");
}

TEST(JudgeMediaRequest, ServesOnlyGetAndHeadWithTheToken) {
  const std::string token = "00112233445566778899aabbccddeeff";
  struct Case {
    const char* method;
    std::string path;
    int status;
    const char* memUrl;
  };
  for (const Case& c : std::vector<Case>{
           {"GET", "/" + token + "/app/sounds/a.mp3", 200, "mem://vistrel/app/sounds/a.mp3"},
           {"HEAD", "/" + token + "/app/v%20b.webm", 200, "mem://vistrel/app/v%20b.webm"},
           {"GET", "/" + token + "/mydata/db/clips/a.webm", 200, "mem://vistrel/mydata/db/clips/a.webm"},
           {"POST", "/" + token + "/app/a.mp3", 405, ""},
           {"PUT", "/" + token + "/app/a.mp3", 405, ""},
           {"get", "/" + token + "/app/a.mp3", 405, ""},
           {"GET", "/app/a.mp3", 403, ""},
           {"GET", "/", 403, ""},
           {"GET", "", 403, ""},
           {"GET", "/" + token, 403, ""},
           {"GET", "/" + token + "x/app/a.mp3", 403, ""},
           {"GET", "/00112233445566778899aabbccddeefe/app/a.mp3", 403, ""},
           {"GET", "/" + token.substr(0, 31) + "/app/a.mp3", 403, ""},
           {"GET", "/" + token + "/", 404, ""},
       }) {
    MediaRequestVerdict verdict = judgeMediaRequest(c.method, c.path, token);
    EXPECT_EQ(verdict.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(verdict.memUrl, c.memUrl) << c.method << " " << c.path;
  }
  EXPECT_EQ(judgeMediaRequest("GET", "//app/a.mp3", "").status, 403);  // no token: nothing is served
}

TEST(MediaMappingScript, CarriesTheBaseUrl) {
  std::string script = mediaMappingScript("http://127.0.0.1:1/t/");
  EXPECT_NE(script.find("\"http://127.0.0.1:1/t/\""), std::string::npos);
  EXPECT_EQ(script.find("@BASE@"), std::string::npos);
}

}  // namespace
}  // namespace vistrel::protocol
