// Document hosts: a page moved between the application's host and its
// namespace's own host, and the answers that keep documents there.
#include "protocol/document_origin.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vistrel::protocol {
namespace {

TEST(DocumentOrigin, EachNamespaceHasAHostOfItsOwn) {
  EXPECT_EQ(documentHost("doc"), "doc-646f63");
  EXPECT_EQ(documentHost("DOC"), documentHost("doc"));
  // Any byte makes a valid host: dots, spaces, escapes and non-ASCII letters.
  EXPECT_EQ(documentHost("a.b c"), "doc-612e622063");
  EXPECT_EQ(documentHost("%E4"), "doc-256534");
  EXPECT_EQ(documentHost("\xe4"), "doc-e4");
  EXPECT_NE(documentHost("vistrel"), "vistrel");
}

TEST(DocumentOrigin, PagesMoveToTheirNamespacesHostAndBack) {
  struct Case {
    const char* appUrl;
    std::optional<std::string> documentUrl;
  };
  for (const Case& c : std::vector<Case>{
           {"mem://vistrel/doc/index.html", "mem://doc-646f63/doc/index.html"},
           {"mem://vistrel/doc/sub/a.html?x=1#top", "mem://doc-646f63/doc/sub/a.html?x=1#top"},
           {"MEM://Vistrel/Doc/index.html", "mem://doc-646f63/Doc/index.html"},
           {"mem://vistrel/mydata/doc/pages/a.html", "mem://doc-646f63/mydata/doc/pages/a.html"},
           {"mem://vistrel/index.html", std::nullopt},  // no namespace
           {"mem://vistrel/doc?x=/a.html", std::nullopt},
           {"mem://other/doc/index.html", std::nullopt},
           {"http://vistrel/doc/index.html", std::nullopt},
       }) {
    EXPECT_EQ(documentPageUrl(c.appUrl), c.documentUrl) << c.appUrl;
    if (c.documentUrl) {
      std::optional<std::string> back = appHostUrl(*c.documentUrl);
      ASSERT_TRUE(back) << *c.documentUrl;
      EXPECT_TRUE(atAppHost(*back)) << *back;
      EXPECT_EQ(documentPageUrl(*back), c.documentUrl);
    }
  }
}

// A document host serves its own namespace only: a document cannot reach
// another datafile's pages, nor the application's, at its own origin.
TEST(DocumentOrigin, AHostServesOnlyItsOwnNamespace) {
  struct Case {
    const char* url;
    std::optional<std::string> appUrl;
  };
  for (const Case& c : std::vector<Case>{
           {"mem://doc-646f63/doc/a.png", "mem://vistrel/doc/a.png"},
           {"mem://DOC-646F63/DOC/a.png", "mem://vistrel/DOC/a.png"},
           {"mem://doc-646f63/mydata/doc/t/a.png", "mem://vistrel/mydata/doc/t/a.png"},
           {"mem://doc-646f63/app/index.html", std::nullopt},
           {"mem://doc-646f63/mydata/app/t/a.png", std::nullopt},
           {"mem://doc-646f63/a.png", std::nullopt},
           {"mem://doc-646f63x/doc/a.png", std::nullopt},
           {"mem://xdoc-646f63/doc/a.png", std::nullopt},
           {"mem://x@doc-646f63/doc/a.png", std::nullopt},
           {"mem://doc-646f63:80/doc/a.png", std::nullopt},
           {"mem://doc-646f63.vistrel/doc/a.png", std::nullopt},
           {"mem://vistrel/doc/a.png", std::nullopt},  // the application's host is not a document's
           {"mem://doc-646f63", std::nullopt},
       })
    EXPECT_EQ(appHostUrl(c.url), c.appUrl) << c.url;
}

// A document host is one label: neither the application's host nor another
// document's is a parent domain it could set document.domain to.
TEST(DocumentOrigin, DocumentHostsAreSingleLabelsOfHexDigits) {
  struct Case {
    const char* url;
    bool atDocumentHost;
  };
  for (const Case& c : std::vector<Case>{
           {"mem://doc-646f63/app/index.html", true},
           {"MEM://DOC-41/a/b", true},
           {"mem://doc-/a/b", false},
           {"mem://doc-646/a/b", false},
           {"mem://doc-64x6/a/b", false},
           {"mem://doc-646f63.vistrel/a/b", false},
           {"mem://x@doc-646f63/a/b", false},
           {"mem://doc-646f63:80/a/b", false},
           {"mem://646f63.doc.vistrel/doc/a.png", false},  // the former subdomain form
           {"mem://vistrel/doc/a.png", false},
           {"mem://doc-646f63", false},
           {"http://doc-646f63/a/b", false},
       })
    EXPECT_EQ(atDocumentHost(c.url), c.atDocumentHost) << c.url;
  for (const char* ns : {"doc", "vistrel", "a.b", "x.vistrel"}) {
    std::string host = documentHost(ns);
    EXPECT_EQ(host.find('.'), std::string::npos) << ns;
    EXPECT_TRUE(atDocumentHost("mem://" + host + "/" + ns + "/a.html")) << ns;
  }
}

TEST(DocumentOrigin, AMovedPageSendsTheFrameOnAtOnce) {
  platform::WebAnswer answer = movedPageAnswer("mem://doc-646f63/doc/a.html?q=\"x\"&y=<1>");
  EXPECT_EQ(answer.head.status, 200);
  EXPECT_EQ(answer.bytes,
            "<!DOCTYPE html><meta http-equiv=\"refresh\" content=\"0;url="
            "mem://doc-646f63/doc/a.html?q=&quot;x&quot;&amp;y=&lt;1&gt;\">");
  EXPECT_EQ(answer.head.bodyLength, answer.bytes.size());
  bool html = false;
  for (const auto& [name, value] : answer.head.headers)
    html |= name == "Content-Type" && value.starts_with("text/html");
  EXPECT_TRUE(html);

  platform::ResponseHead head;
  keepFromShowing(head);
  ASSERT_EQ(head.headers.size(), 1u);
  EXPECT_EQ(head.headers[0].first, "Content-Security-Policy");
  EXPECT_EQ(head.headers[0].second, "sandbox");
}

// A document's page runs its own scripts at its own origin, and nothing more:
// no windows, no moving the top window, no scripts, styles, frames or objects
// of the application's.
TEST(DocumentOrigin, DocumentAnswersCarryTheirPolicy) {
  platform::ResponseHead head;
  keepInDocumentOrigin(head);
  ASSERT_EQ(head.headers.size(), 1u);
  EXPECT_EQ(head.headers[0].first, "Content-Security-Policy");
  const std::string& policy = head.headers[0].second;
  for (const char* wanted : {"sandbox allow-scripts allow-same-origin allow-forms allow-modals allow-downloads;",
                             "script-src 'self' ", "style-src 'self' ", "frame-src 'self' ", "object-src 'none'"})
    EXPECT_NE(policy.find(wanted), std::string::npos) << wanted;
  for (const char* unwanted : {"allow-popups", "allow-top-navigation", "mem://vistrel", "*"})
    EXPECT_EQ(policy.find(unwanted), std::string::npos) << unwanted;
}

}  // namespace
}  // namespace vistrel::protocol
