// Reading a posted body out of the stream WebKit hands over.
#include <gtest/gtest.h>

#include <string>

#include "platform/gtk/mem_scheme.h"

namespace {

// `size` patterned bytes in a memory stream, added in pieces of `piece` bytes
// so a read meets the seams between them.
GInputStream* piecewiseStream(const std::string& bytes, std::size_t piece) {
  GInputStream* stream = g_memory_input_stream_new();
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    std::string part = bytes.substr(at, piece);
    g_memory_input_stream_add_data(G_MEMORY_INPUT_STREAM(stream), g_memdup2(part.data(), part.size()), part.size(),
                                   g_free);
  }
  return stream;
}

TEST(ReadStream, ReadsEveryByteWhereverThePiecesEnd) {
  constexpr std::size_t kMiB = 1 << 20;  // the size the reader asks for at a time
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, kMiB - 1, kMiB, kMiB + 1, 3 * kMiB + 7}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 4093);
    GInputStream* stream = piecewiseStream(bytes, 4093);
    EXPECT_EQ(vistrel::platform::gtk::readStream(stream), bytes);
    g_object_unref(stream);
  }
}

}  // namespace
