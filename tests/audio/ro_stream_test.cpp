// CROStream: reading, seeking and refusing within a window of a disk file.
#include <gtest/gtest.h>

#include <string>

#include "audio/ro_stream.h"
#include "support/host_support.h"
#include "test_files.h"

namespace vistrel::audio {
namespace {

using namespace com;

// Fixture file of 100 bytes where byte i holds value i, so the bytes expected from any window are
// a plain substring of `bytes`.
class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 100; ++i) bytes.push_back(static_cast<char>(i));
    writeBytes(path, bytes);
  }
  // EXPECT rather than ASSERT, so a failed open is reported and the stream is still returned to
  // the case.
  ComPtr<CROStream> open(std::int64_t start, std::int64_t length) {
    auto stream = makeObject<CROStream>(start, length);
    EXPECT_EQ(stream->OpenFile(path), S_OK);
    return stream;
  }
  // One Read of up to capacity bytes, trimmed to the count Read reports.
  std::string readAll(CROStream& stream, std::uint32_t capacity = 1000) {
    std::string out(capacity, '\0');
    std::uint32_t got = 0;
    EXPECT_EQ(stream.Read(out.data(), capacity, &got), S_OK);
    out.resize(got);
    return out;
  }

  TempDir dir;
  std::string path = dir.path("file.bin");
  std::string bytes;
};

TEST_F(Window, ReadsSeeksAndReportsOnlyTheWindow) {
  struct Case {
    std::int64_t start, length;
    std::uint64_t size;  // what Stat reports
  };
  // Length 0 or negative means the rest of the file (10+0 and 10-5 both give 90). A window running
  // past the file's end (95+50) still reports 50.
  for (Case c : {Case{0, 0, 100}, Case{10, 20, 20}, Case{10, 0, 90}, Case{10, -5, 90}, Case{95, 50, 50}}) {
    SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.length));
    auto stream = open(c.start, c.length);
    STATSTG record;
    ASSERT_EQ(stream->Stat(&record, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(record.type, STGTY_STREAM);
    EXPECT_EQ(record.cbSize, c.size);

    // A read stops at the window's end (or the file's, when that comes first).
    std::string expected = bytes.substr(c.start, std::min<std::uint64_t>(c.size, 100 - c.start));
    EXPECT_EQ(readAll(*stream), expected);
    EXPECT_EQ(readAll(*stream), "");

    // Starting at 99 shows that Seek wrote the position. END counts from the window's size: 10+20
    // gives 20-4 = 16.
    std::uint64_t position = 99;
    ASSERT_EQ(stream->Seek(-4, STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position, c.size - 4);
    // Positions count from the window's start: SET 2 then CUR 1 gives 3, so the two bytes read are
    // file bytes start+3 and start+4.
    ASSERT_EQ(stream->Seek(2, STREAM_SEEK_SET, &position), S_OK);
    ASSERT_EQ(stream->Seek(1, STREAM_SEEK_CUR, &position), S_OK);
    EXPECT_EQ(position, 3u);
    EXPECT_EQ(readAll(*stream, 2), bytes.substr(c.start + 3, 2));
  }
}

TEST_F(Window, RefusesWhatItCannotDo) {
  auto stream = open(10, 20);
  STATSTG record;
  EXPECT_EQ(stream->Stat(&record, STATFLAG_DEFAULT), E_INVALIDARG);
  EXPECT_EQ(stream->Stat(nullptr, STATFLAG_NONAME), E_INVALIDARG);
  // Origin 3 is none of SET, CUR or END.
  EXPECT_EQ(stream->Seek(0, 3, nullptr), E_INVALIDARG);
  EXPECT_TRUE(failed(stream->Seek(-1, STREAM_SEEK_SET, nullptr)));  // before the window
  EXPECT_EQ(stream->Write("x", 1, nullptr), E_NOTIMPL);
  EXPECT_EQ(stream->SetSize(1), E_NOTIMPL);
  EXPECT_EQ(stream->Commit(0), E_NOTIMPL);
  IStream* copy = nullptr;
  EXPECT_EQ(stream->Clone(&copy), E_NOTIMPL);

  // A stream that was never opened refuses reads, seeks and Stat alike.
  auto closed = makeObject<CROStream>(0, 0);
  char buffer[4];
  EXPECT_EQ(closed->Read(buffer, 4, nullptr), E_UNEXPECTED);
  EXPECT_EQ(closed->Seek(0, STREAM_SEEK_SET, nullptr), E_UNEXPECTED);
  EXPECT_EQ(closed->Stat(&record, STATFLAG_NONAME), E_UNEXPECTED);
}

TEST_F(Window, OpensOnlyExistingDiskFiles) {
  auto stream = makeObject<CROStream>(0, 0);
  EXPECT_EQ(stream->OpenFile(dir.path("missing")), hresultFromError(ENOENT));
  EXPECT_EQ(stream->OpenFile(dir.path("")), E_FAIL);                   // a folder
  EXPECT_EQ(stream->OpenFile(vistrel::testing::kNullDevice), E_FAIL);  // a device
  vistrel::testing::Pipe pipe(dir.path("pipe"));
  // A FIFO is refused at once instead of blocking until something opens it to write.
  EXPECT_EQ(stream->OpenFile(pipe.path()), E_FAIL);  // without waiting for a writer
  EXPECT_EQ(hresultFromError(ENOENT), static_cast<HRESULT>(0x80070002u));
  EXPECT_EQ(stream->OpenFile(path), S_OK);
}

}  // namespace
}  // namespace vistrel::audio
