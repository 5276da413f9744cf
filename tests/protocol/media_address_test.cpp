// Tokens, addresses and request checks of the loopback media server.
#include "protocol/media_address.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "protocol/document_origin.h"
#include "protocol/mem_url.h"
#include "text/codepage.h"

namespace vistrel::protocol {
namespace {

TEST(AccessToken, IsHexOf128RandomBits) {
  AccessTokenBytes bytes{};
  // Byte i is set to i*17, which steps 0x11 at a time from 0x00 to 0xff (15*17 = 255), so each
  // byte's two lower-case hex digits are known in advance.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 17);
  EXPECT_EQ(accessTokenText(bytes), "00112233445566778899aabbccddeeff");
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    // ASSERT_TRUE ends the test on an empty optional before the token is dereferenced below.
    std::optional<std::string> token = newAccessToken();
    ASSERT_TRUE(token);
    EXPECT_EQ(token->size(), 32u);
    // find_first_not_of gives npos only when every character is a digit or a lower-case a to f, so
    // an upper-case hex digit fails here.
    EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos) << *token;
    seen.insert(*token);
  }
  // Eight inserts into a set leave eight entries only if no two tokens were equal.
  EXPECT_EQ(seen.size(), 8u);
}

TEST(MediaBaseUrl, NamesTheLoopbackAddressAndToken) {
  // The base ends in "/", so the token is a whole path segment; the paths judged below start with
  // "/<token>/".
  EXPECT_EQ(mediaBaseUrl(43210, "abc"), "http://127.0.0.1:43210/abc/");
}

// Each case pairs a method and request path with the expected status and mem URL, and the mem URL
// stays empty for every status but 200. The method is matched by case, so "get" gets 405. The
// token must be the whole first segment and be followed by "/": an extra character, one differing
// digit, 31 digits or no slash after it all give 403. The right token with nothing after it gives
// 404. Percent escapes such as %20 pass into the mem URL unchanged, and OPTIONS is answered here
// like GET.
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
           {"OPTIONS", "/" + token + "/app/a.mp3", 200, "mem://vistrel/app/a.mp3"},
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
    // The expected token is passed in, so the verdict comes from the arguments alone: a status
    // and, on success, the mem URL built from the path after the token.
    MediaRequestVerdict verdict = judgeMediaRequest(c.method, c.path, token);
    EXPECT_EQ(verdict.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(verdict.memUrl, c.memUrl) << c.method << " " << c.path;
  }
  // The path's first segment is empty, as is the token passed, so a literal comparison of the two
  // would match; the 403 shows that an empty expected token admits nothing.
  EXPECT_EQ(judgeMediaRequest("GET", "//app/a.mp3", "").status, 403);  // no token: nothing is served
}

// The script must carry the base URL as a double-quoted string, and no "@BASE@" marker may remain
// in it.
TEST(MediaMappingScript, CarriesTheBaseUrl) {
  std::string script = mediaMappingScript("http://127.0.0.1:1/t/");
  EXPECT_NE(script.find("\"http://127.0.0.1:1/t/\""), std::string::npos);
  EXPECT_EQ(script.find("@BASE@"), std::string::npos);
}

// The extension decides, case-insensitively (a.WAV) and ignoring a query (v.mp4?x=1), and
// directories before the name are allowed. Audio, video and .vtt text tracks pass. Pages, scripts,
// data, styles, images, a name with no extension and a path ending in "/" are refused.
TEST(IsMediaName, TakesAudioVideoAndTextTracksOnly) {
  for (const char* name : {"a.mp3", "a.WAV", "b/c.ogg", "v.webm", "v.mp4?x=1", "subs.vtt"})
    EXPECT_TRUE(isMediaName(name)) << name;
  for (const char* name : {"a.html", "a.htm", "a.js", "a.json", "a.css", "a.svg", "a.png", "a.xml", "a", "a.mp3/"})
    EXPECT_FALSE(isMediaName(name)) << name;
}

// The media server as the program wires it: datafiles "default" (the
// application's), "doc" and "other" (documents); "spare" is held by none.
class LoopbackMediaScopes : public ::testing::Test {
 protected:
  // The port shows only in the base URL that tokenFor searches each page script for.
  static constexpr std::uint16_t kPort = 4000;

  // LoopbackMedia gets three callbacks: a case-insensitive file lookup in files_, a test of
  // whether a mem URL's namespace is an open document in documents_, and a token source. Each
  // callback reads members declared before media_, so those exist first. Tests change files_,
  // documents_ or tokensLeft_ later to change what the callbacks answer.
  LoopbackMediaScopes()
      : media_([this](std::string_view url) { return find(url); },
               [this](std::string_view url) { return documents_.count(namespaceOf(url)) > 0; },
               [this]() -> std::optional<std::string> {
                 // The token source gives an empty optional when no random token can be had;
                 // setting tokensLeft_ to 0 reaches this case.
                 if (!tokensLeft_) return std::nullopt;
                 --tokensLeft_;
                 return newAccessToken();
               }) {}

  // Folding with text::lowerAscii lets lookups and namespace names ignore ASCII case, since every
  // key in files_ and documents_ is lower-case.
  static std::string lower(std::string_view text) {
    std::string out;
    for (char c : text) out += text::lowerAscii(c);
    return out;
  }

  // NAMESPACE of mem://vistrel/NAMESPACE/... and of the table form, lower-cased.
  static std::string namespaceOf(std::string_view url) {
    std::string rest = lower(url.substr(kMemUrlPrefix.size()));
    if (rest.starts_with("mydata/")) rest.erase(0, 7);
    // The namespace is the first segment, "doc" in that example; with no "/", find gives npos and
    // substr keeps the whole rest.
    return rest.substr(0, rest.find('/'));
  }

  // The returned view points into the map's string and is valid only while that entry stays in
  // files_.
  std::optional<std::string_view> find(std::string_view url) {
    auto file = files_.find(lower(url));
    if (file == files_.end()) return std::nullopt;
    return std::string_view(file->second);
  }

  // The token in the script the page's host gets; empty when it gets none.
  std::string tokenFor(std::string_view pageUrl) {
    std::optional<platform::MediaPageScript> script = media_.pageScript(kPort, pageUrl);
    if (!script) return {};
    std::string base = "http://127.0.0.1:" + std::to_string(kPort) + "/";
    size_t at = script->source.find(base);
    if (at == std::string::npos) return "(no base URL)";
    at += base.size();
    // The token is the text between the base URL's trailing "/" and the next "/", the segment
    // mediaBaseUrl puts after the port.
    return script->source.substr(at, script->source.find('/', at) - at);
  }

  // Only the response head is asked for, with GET; the last argument of head is the request's
  // Origin, left unset so no CORS answer is involved.
  platform::ResponseHead get(const std::string& token, const std::string& rest) {
    return media_.head("GET", "/" + token + "/" + rest, std::nullopt, std::nullopt);
  }

  // Every key is a lower-case mem URL. "default" holds the application's files, of which only
  // a.mp3, v.webm and subs.vtt are media. "doc" also has a file in the table form mydata/doc/...,
  // and "spare" holds a sound but belongs to no document.
  std::map<std::string, std::string> files_{
      {"mem://vistrel/default/a.mp3", "app sound"}, {"mem://vistrel/default/v.webm", "app video"},
      {"mem://vistrel/default/subs.vtt", "WEBVTT"}, {"mem://vistrel/default/page.html", "<p>"},
      {"mem://vistrel/default/a.js", "1"},          {"mem://vistrel/default/a.json", "{}"},
      {"mem://vistrel/default/a.png", "png"},       {"mem://vistrel/spare/a.mp3", "spare sound"},
      {"mem://vistrel/doc/a.mp3", "doc sound"},     {"mem://vistrel/doc/page.html", "<p>"},
      {"mem://vistrel/mydata/doc/t/a.mp3", "row"},  {"mem://vistrel/other/a.mp3", "other sound"},
  };
  // The namespaces open as documents; erasing one makes the membership callback stop counting it
  // as a document's.
  std::set<std::string> documents_{"doc", "other"};
  // Enough tokens for every test but the one that sets this to 0.
  int tokensLeft_ = 100;
  // Declared last, so files_, documents_ and tokensLeft_ are constructed before the callbacks that
  // read them are wired in.
  LoopbackMedia media_;
};

// Pages under the application host share one token, and pages under a document's host, built by
// documentPageUrl, get that document's own token. The set of the three tokens must have three
// members, so all of them differ.
TEST_F(LoopbackMediaScopes, EachHostsPagesGetATokenOfTheirOwn) {
  const std::string docPage = *documentPageUrl("mem://vistrel/doc/page.html");
  const std::string app = tokenFor("mem://vistrel/default/index.html");
  const std::string doc = tokenFor(docPage);
  const std::string other = tokenFor(*documentPageUrl("mem://vistrel/other/x.html"));
  EXPECT_EQ(app.size(), 32u);
  EXPECT_EQ(doc.size(), 32u);
  EXPECT_EQ(other.size(), 32u);
  EXPECT_EQ(std::set<std::string>({app, doc, other}).size(), 3u);
  // One token per host however its pages are spelled and however often asked.
  EXPECT_EQ(tokenFor("mem://VISTREL/spare/x.html"), app);
  // Asking again for the same page gives back the same token rather than a new one.
  EXPECT_EQ(tokenFor(docPage), doc);
  // An upper-case namespace in the page URL still leads to the doc token.
  EXPECT_EQ(tokenFor(*documentPageUrl("mem://vistrel/DOC/other.html")), doc);

  EXPECT_EQ(media_.pageScript(kPort, "mem://vistrel/default/index.html")->pagePattern, "mem://vistrel/*");
  EXPECT_EQ(media_.pageScript(kPort, docPage)->pagePattern, "mem://" + documentHost("doc") + "/*");
  // No script is given for a document host whose namespace is not an open document (default,
  // spare), for a non-mem page, for about:blank, or for a mem page under another host.
  for (std::string page : {*documentPageUrl("mem://vistrel/default/index.html"),
                           *documentPageUrl("mem://vistrel/spare/index.html"), std::string("http://example.com/"),
                           std::string("about:blank"), std::string("mem://elsewhere/default/index.html")})
    EXPECT_FALSE(media_.pageScript(kPort, page)) << page;
}

// A token opens only the namespaces of the pages it was issued for, and only media names there.
// The app token reaches default and spare but no open document's namespace, in any letter case or
// table form. A document token reaches its own namespace in any case and in table form, and
// nothing else. An existing non-media file gives 403, and a media name with no file gives 404.
TEST_F(LoopbackMediaScopes, ATokenOpensOnlyItsOwnNamespacesAndOnlyMedia) {
  const std::string app = tokenFor("mem://vistrel/default/index.html");
  const std::string doc = tokenFor(*documentPageUrl("mem://vistrel/doc/page.html"));
  const std::string other = tokenFor(*documentPageUrl("mem://vistrel/other/page.html"));
  struct Case {
    const std::string& token;
    const char* rest;
    int status;
  };
  // Well formed but never issued, so it opens nothing.
  const std::string unknown = "00112233445566778899aabbccddeeff";
  for (const Case& c : std::vector<Case>{
           {app, "default/a.mp3", 200},
           {app, "default/v.webm", 200},
           {app, "default/subs.vtt", 200},
           {app, "spare/a.mp3", 200},  // held by no datafile: the app may ask the user for it
           {app, "default/missing.mp3", 404},
           {app, "doc/a.mp3", 403},
           {app, "DOC/a.mp3", 403},
           {app, "mydata/doc/t/a.mp3", 403},
           {app, "default/page.html", 403},
           {app, "default/a.js", 403},
           {app, "default/a.json", 403},
           {app, "default/a.png", 403},
           {doc, "doc/a.mp3", 200},
           {doc, "Doc/a.mp3", 200},
           {doc, "mydata/doc/t/a.mp3", 200},
           {doc, "doc/page.html", 403},
           {doc, "doc/../default/a.mp3", 404},  // a file of its own namespace, which has none by that name
           {doc, "default/a.mp3", 403},
           {doc, "spare/a.mp3", 403},
           {doc, "other/a.mp3", 403},
           {doc, "mydata/other/t/a.mp3", 403},
           {other, "other/a.mp3", 200},
           {other, "doc/a.mp3", 403},
           {unknown, "default/a.mp3", 403},
           {unknown, "doc/a.mp3", 403},
       }) {
    // Only the head comes from GET here; the bytes are asked for separately below.
    platform::ResponseHead head = get(c.token, c.rest);
    // The case is labelled by the token's address, and the unknown token falls under the "other"
    // label.
    std::string which = (&c.token == &app ? "app " : &c.token == &doc ? "doc " : "other ") + std::string(c.rest);
    EXPECT_EQ(head.status, c.status) << which;
    // bytes follows the same rules: bytes come back exactly when the head's status is 200.
    EXPECT_EQ(media_.bytes("/" + c.token + "/" + c.rest).has_value(), c.status == 200) << which;
    std::map<std::string, std::string> headers(head.headers.begin(), head.headers.end());
    // Every answer, refusals and 404s included, must carry nosniff and a sandbox policy;
    // operator[] yields "" for a missing header, which fails the check.
    EXPECT_EQ(headers["X-Content-Type-Options"], "nosniff") << which;
    EXPECT_EQ(headers["Content-Security-Policy"], "sandbox") << which;
  }
  // A method other than GET, HEAD or OPTIONS gets 405 even with the right token and an existing
  // file.
  EXPECT_EQ(media_.head("POST", "/" + doc + "/doc/a.mp3", std::nullopt, std::nullopt).status, 405);
}

// CORS, preflight included, for the origin of the pages holding the token
// and for no other: never the application's media to a document's origin.
TEST_F(LoopbackMediaScopes, SharesMediaWithTheOriginOfItsTokensPagesAlone) {
  // The CORS headers name the sent Origin only when it is the origin of the token's pages. The
  // host is compared case-insensitively and echoed as sent. A longer or shorter host, another
  // scheme, "null" or a document's origin get no CORS headers, while a plain GET is still served.
  // A preflight needs a matching origin and an allowed media file, else it gets 403.
  const std::string app = tokenFor("mem://vistrel/default/index.html");
  // documentHost("doc") gives the host of the doc document's pages, so this is their origin.
  const std::string docOrigin = "mem://" + documentHost("doc");
  const std::string doc = tokenFor(docOrigin + "/doc/page.html");
  struct Case {
    const char* method;
    const std::string& token;
    const char* rest;
    std::optional<std::string> origin;
    int status;
    bool shared;
  };
  for (const Case& c : std::vector<Case>{
           {"GET", app, "default/a.mp3", "mem://vistrel", 200, true},
           {"GET", app, "default/a.mp3", "mem://VISTREL", 200, true},  // a page at that spelling of the host
           {"HEAD", app, "default/v.webm", "mem://vistrel", 200, true},
           {"GET", app, "default/missing.mp3", "mem://vistrel", 404, true},
           {"GET", app, "default/a.mp3", std::nullopt, 200, false},  // no CORS asked: plays as before
           {"GET", app, "default/a.mp3", docOrigin, 200, false},
           {"GET", app, "default/a.mp3", "null", 200, false},
           {"GET", app, "default/a.mp3", "http://127.0.0.1", 200, false},
           {"GET", app, "default/a.mp3", "mem://vistrel.example", 200, false},
           {"GET", app, "default/a.mp3", "mem://vistre", 200, false},
           {"GET", app, "doc/a.mp3", "mem://vistrel", 403, false},
           {"GET", app, "default/page.html", "mem://vistrel", 403, false},
           {"GET", doc, "doc/a.mp3", docOrigin, 200, true},
           {"GET", doc, "doc/a.mp3", "mem://vistrel", 200, false},
           {"GET", doc, "default/a.mp3", docOrigin, 403, false},
           {"OPTIONS", app, "default/a.mp3", "mem://vistrel", 204, true},
           {"OPTIONS", doc, "doc/a.mp3", docOrigin, 204, true},
           {"OPTIONS", app, "default/a.mp3", docOrigin, 403, false},
           {"OPTIONS", app, "default/a.mp3", std::nullopt, 403, false},
           {"OPTIONS", doc, "default/a.mp3", docOrigin, 403, false},
           {"OPTIONS", app, "default/page.html", "mem://vistrel", 403, false},
       }) {
    std::string which = std::string(c.method) + (&c.token == &app ? " app " : " doc ") + c.rest + " from " +
                        c.origin.value_or("(no origin)");
    // The third argument stays unset; the fourth is the Origin header, absent when nullopt.
    platform::ResponseHead head = media_.head(c.method, "/" + c.token + "/" + c.rest, std::nullopt, c.origin);
    EXPECT_EQ(head.status, c.status) << which;
    std::map<std::string, std::string> headers(head.headers.begin(), head.headers.end());
    // Vary: Origin is sent on every answer, shared or not, since the CORS headers depend on the
    // Origin sent.
    EXPECT_EQ(headers["Vary"], "Origin") << which;
    // A missing header reads as "" through operator[], so unshared cases expect none, and shared
    // ones expect the sent origin exactly as spelled.
    EXPECT_EQ(headers["Access-Control-Allow-Origin"], c.shared ? *c.origin : "") << which;
    // Credentials are allowed exactly when the origin is shared; only the header's presence is
    // checked.
    EXPECT_EQ(headers.count("Access-Control-Allow-Credentials"), c.shared ? 1u : 0u) << which;
    // A granted preflight is 204 with an empty body, allowing GET and HEAD and only the Range
    // header.
    if (c.status == 204) {
      EXPECT_EQ(head.bodyLength, 0u) << which;
      EXPECT_EQ(headers["Access-Control-Allow-Methods"], "GET, HEAD") << which;
      EXPECT_EQ(headers["Access-Control-Allow-Headers"], "Range") << which;
    }
  }
}

// The document's token is judged against the open documents on each request. Once "doc" leaves
// documents_, the same token gets 403 and the doc page gets no script.
TEST_F(LoopbackMediaScopes, ADocumentsTokenClosesWithTheDocument) {
  const std::string doc = tokenFor(*documentPageUrl("mem://vistrel/doc/page.html"));
  ASSERT_EQ(get(doc, "doc/a.mp3").status, 200);
  documents_.erase("doc");  // let go; were the namespace the app's now, it would stay out of reach
  // No new token is issued; the same value now opens nothing.
  EXPECT_EQ(get(doc, "doc/a.mp3").status, 403);
  EXPECT_FALSE(media_.pageScript(kPort, *documentPageUrl("mem://vistrel/doc/page.html")));
}

// With the token source exhausted, no page gets a script, and a request with an empty token
// segment is refused.
TEST_F(LoopbackMediaScopes, NoTokenFromTheSystemGivesNoScript) {
  tokensLeft_ = 0;
  EXPECT_FALSE(media_.pageScript(kPort, "mem://vistrel/default/index.html"));
  EXPECT_EQ(get("", "default/a.mp3").status, 403);
}

}  // namespace
}  // namespace vistrel::protocol
