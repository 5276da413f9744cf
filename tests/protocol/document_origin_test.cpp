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
  EXPECT_EQ(documentHost("doc"), "646f63.doc.vistrel");
  EXPECT_EQ(documentHost("DOC"), documentHost("doc"));
  // Any byte makes a valid host: dots, spaces, escapes and non-ASCII letters.
  EXPECT_EQ(documentHost("a.b c"), "612e622063.doc.vistrel");
  EXPECT_EQ(documentHost("%E4"), "256534.doc.vistrel");
  EXPECT_EQ(documentHost("\xe4"), "e4.doc.vistrel");
  EXPECT_NE(documentHost("vistrel"), "vistrel");
}

TEST(DocumentOrigin, PagesMoveToTheirNamespacesHostAndBack) {
  struct Case {
    const char* appUrl;
    std::optional<std::string> documentUrl;
  };
  for (const Case& c : std::vector<Case>{
           {"mem://vistrel/doc/index.html", "mem://646f63.doc.vistrel/doc/index.html"},
           {"mem://vistrel/doc/sub/a.html?x=1#top", "mem://646f63.doc.vistrel/doc/sub/a.html?x=1#top"},
           {"MEM://Vistrel/Doc/index.html", "mem://646f63.doc.vistrel/Doc/index.html"},
           {"mem://vistrel/mydata/doc/pages/a.html", "mem://646f63.doc.vistrel/mydata/doc/pages/a.html"},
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
           {"mem://646f63.doc.vistrel/doc/a.png", "mem://vistrel/doc/a.png"},
           {"mem://646F63.DOC.VISTREL/DOC/a.png", "mem://vistrel/DOC/a.png"},
           {"mem://646f63.doc.vistrel/mydata/doc/t/a.png", "mem://vistrel/mydata/doc/t/a.png"},
           {"mem://646f63.doc.vistrel/app/index.html", std::nullopt},
           {"mem://646f63.doc.vistrel/mydata/app/t/a.png", std::nullopt},
           {"mem://646f63.doc.vistrel/a.png", std::nullopt},
           {"mem://646f63.doc.vistrelx/doc/a.png", std::nullopt},
           {"mem://x646f63.doc.vistrel/doc/a.png", std::nullopt},
           {"mem://vistrel/doc/a.png", std::nullopt},  // the application's host is not a document's
           {"mem://646f63.doc.vistrel", std::nullopt},
       })
    EXPECT_EQ(appHostUrl(c.url), c.appUrl) << c.url;
  EXPECT_TRUE(atDocumentHost("mem://646f63.doc.vistrel/app/index.html"));
  EXPECT_TRUE(atDocumentHost("MEM://41.DOC.VISTREL/a/b"));
  EXPECT_FALSE(atDocumentHost("mem://.doc.vistrel/a/b"));
  EXPECT_FALSE(atDocumentHost("mem://vistrel/doc/a.png"));
  EXPECT_FALSE(atDocumentHost("mem://646f63.doc.vistrelx/doc/a.png"));
}

TEST(DocumentOrigin, AMovedPageSendsTheFrameOnAtOnce) {
  platform::WebAnswer answer = movedPageAnswer("mem://646f63.doc.vistrel/doc/a.html?q=\"x\"&y=<1>");
  EXPECT_EQ(answer.head.status, 200);
  EXPECT_EQ(answer.bytes,
            "<!DOCTYPE html><meta http-equiv=\"refresh\" content=\"0;url="
            "mem://646f63.doc.vistrel/doc/a.html?q=&quot;x&quot;&amp;y=&lt;1&gt;\">");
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

}  // namespace
}  // namespace vistrel::protocol
