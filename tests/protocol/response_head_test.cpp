// Content types, ranges and the status and headers of stored-file answers.
#include "protocol/response_head.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/content_type.h"

namespace vistrel::protocol {
namespace {

// Only the extension of the last path segment counts, matched without regard to case. A query
// ("?v=2") or fragment ("#top") after it is ignored, and escapes elsewhere in the name do not stop
// the match. With no extension, an empty last segment, or a dot only in an earlier segment
// ("v.d/readme"), the type is application/octet-stream. Both ".ogg" and ".opus" map to audio/ogg.
TEST(ContentType, ByExtensionOfTheLastSegment) {
  struct Case {
    const char* url;
    const char* type;
  };
  for (const Case& c : std::vector<Case>{
           {"mem://vistrel/default/index.html", "text/html"},
           {"mem://vistrel/default/Index.HTM", "text/html"},
           {"mem://vistrel/default/js/app.js?v=2", "text/javascript"},
           {"mem://vistrel/default/m.mjs", "text/javascript"},
           {"mem://vistrel/default/css/Style.CSS#top", "text/css"},
           {"mem://vistrel/default/d.json", "application/json"},
           {"mem://vistrel/default/i.svg", "image/svg+xml"},
           {"mem://vistrel/default/img/Logo.PNG", "image/png"},
           {"mem://vistrel/default/a.jpeg", "image/jpeg"},
           {"mem://vistrel/default/a.webp", "image/webp"},
           {"mem://vistrel/default/a.avif", "image/avif"},
           {"mem://vistrel/default/favicon.ico", "image/x-icon"},
           {"mem://vistrel/default/f.woff2", "font/woff2"},
           {"mem://vistrel/default/m.wasm", "application/wasm"},
           {"mem://vistrel/default/s.mp3", "audio/mpeg"},
           {"mem://vistrel/default/s.wma", "audio/x-ms-wma"},
           {"mem://vistrel/default/s.wav", "audio/wav"},
           {"mem://vistrel/default/s.ogg", "audio/ogg"},
           {"mem://vistrel/default/s.opus", "audio/ogg"},
           {"mem://vistrel/default/s.flac", "audio/flac"},
           {"mem://vistrel/default/s.m4a", "audio/mp4"},
           {"mem://vistrel/default/v.webm", "video/webm"},
           {"mem://vistrel/default/v.mp4", "video/mp4"},
           {"mem://vistrel/default/read.txt", "text/plain"},
           {"img/a%20b.png", "image/png"},
           {"mem://vistrel/default/page", "application/octet-stream"},
           {"mem://vistrel/default/", "application/octet-stream"},
           {"mem://vistrel/v.d/readme", "application/octet-stream"},
       })
    EXPECT_EQ(contentTypeForName(c.url), c.type) << c.url;
}

// With no header the result is Whole over the full size. "bytes=-10" on 100 bytes is a suffix
// giving first 90 and length 10, and an end past the file is clipped ("50-500" gives 50 and 50).
// The unit is matched without regard to case and spaces around the header are trimmed.
// Unsatisfiable covers a start at or past the size, a zero suffix, or an empty file. Anything
// malformed, reversed, multi-range, in another unit, signed or overflowing 64 bits is ignored,
// giving Whole.
TEST(ResolveRange, SingleRangesOfEveryForm) {
  using Kind = ByteRange::Kind;
  // The expected kind, first byte and length; first and length are both zero for Unsatisfiable.
  struct Case {
    std::optional<std::string_view> header;
    std::uint64_t size;
    Kind kind;
    std::uint64_t first, length;
  };
  for (const Case& c : std::vector<Case>{
           {std::nullopt, 100, Kind::Whole, 0, 100},
           {"bytes=0-9", 100, Kind::Part, 0, 10},
           {"bytes=90-", 100, Kind::Part, 90, 10},
           {"bytes=-10", 100, Kind::Part, 90, 10},
           {"bytes=-500", 100, Kind::Part, 0, 100},  // a suffix longer than the file: all of it
           {"bytes=50-500", 100, Kind::Part, 50, 50},
           {"bytes=99-99", 100, Kind::Part, 99, 1},
           {" Bytes=1-2 ", 100, Kind::Part, 1, 2},
           {"bytes=100-", 100, Kind::Unsatisfiable, 0, 0},
           {"bytes=200-300", 100, Kind::Unsatisfiable, 0, 0},
           {"bytes=-0", 100, Kind::Unsatisfiable, 0, 0},
           {"bytes=0-", 0, Kind::Unsatisfiable, 0, 0},
           {"bytes=-5", 0, Kind::Unsatisfiable, 0, 0},
           // Not served as ranges: the whole file.
           {"bytes=5-1", 100, Kind::Whole, 0, 100},
           {"bytes=0-1,5-6", 100, Kind::Whole, 0, 100},
           {"items=0-1", 100, Kind::Whole, 0, 100},
           {"bytes=x-1", 100, Kind::Whole, 0, 100},
           {"bytes=+1-2", 100, Kind::Whole, 0, 100},
           {"bytes=-", 100, Kind::Whole, 0, 100},
           {"bytes=1", 100, Kind::Whole, 0, 100},
           {"bytes=99999999999999999999-", 100, Kind::Whole, 0, 100},
       }) {
    ByteRange range = resolveRange(c.header, c.size);
    // "(none)" labels failures of the case without a header.
    std::string what(c.header.value_or("(none)"));
    EXPECT_EQ(range.kind, c.kind) << what;
    EXPECT_EQ(range.first, c.first) << what;
    EXPECT_EQ(range.length, c.length) << what;
  }
}

using Headers = std::vector<std::pair<std::string, std::string>>;

// Headers come in a fixed order: Accept-Ranges, then Content-Type, then Content-Range only for a
// part, and Content-Length last. bodyOffset and bodyLength mark which stored bytes follow the
// head.
TEST(StoredFileHead, StatusHeadersAndBodyWindow) {
  ResponseHead whole = storedFileHead("mem://vistrel/app/m.wasm", 1234, std::nullopt);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.headers,
            (Headers{{"Accept-Ranges", "bytes"}, {"Content-Type", "application/wasm"}, {"Content-Length", "1234"}}));
  EXPECT_EQ(whole.bodyOffset, 0u);
  EXPECT_EQ(whole.bodyLength, 1234u);

  // A suffix of 100 on 1000 bytes gives first 900 and length 100, so the last byte is 900 + 100 -
  // 1 = 999 in "bytes 900-999/1000".
  ResponseHead part = storedFileHead("a.mp3", 1000, "bytes=-100");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.headers, (Headers{{"Accept-Ranges", "bytes"},
                                   {"Content-Type", "audio/mpeg"},
                                   {"Content-Range", "bytes 900-999/1000"},
                                   {"Content-Length", "100"}}));
  EXPECT_EQ(part.bodyOffset, 900u);
  EXPECT_EQ(part.bodyLength, 100u);

  // A 416 carries no Content-Type, its Content-Range uses "*" with the full size, and the body is
  // empty.
  ResponseHead refused = storedFileHead("a.mp3", 1000, "bytes=1000-");
  EXPECT_EQ(refused.status, 416);
  EXPECT_EQ(refused.headers,
            (Headers{{"Accept-Ranges", "bytes"}, {"Content-Range", "bytes */1000"}, {"Content-Length", "0"}}));
  EXPECT_EQ(refused.bodyLength, 0u);

  // The 404 refusal sends kNotFoundBody as UTF-8 plain text, and both Content-Length and
  // bodyLength come from that body's size.
  ResponseHead missing = refusalHead();
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.headers, (Headers{{"Content-Type", "text/plain; charset=utf-8"},
                                      {"Content-Length", std::to_string(kNotFoundBody.size())}}));
  EXPECT_EQ(missing.bodyLength, kNotFoundBody.size());
}

}  // namespace
}  // namespace vistrel::protocol
