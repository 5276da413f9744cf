// The filters built with zlib handed at most 1000 input bytes per call, as
// happens for strings beyond zlib's 32-bit avail_in: slices must join into
// one stream, and a flush or finish must apply only after the last slice.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "git_core.h"
#include "lua_host.h"

namespace {

std::string sample_text() {
  std::string text;
  for (int i = 0; text.size() < 300000; i++)
    text += "line " + std::to_string(i * 7919 % 100003) + " of the sample text\n";
  return text;
}

// compressBound gives the worst-case output size, compress2 lowers `size` to the bytes it wrote,
// and the string is cut to that length.
std::string zlib_compress(const std::string& data, int level) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()), data.size(),
            level);
  out.resize(size);
  return out;
}

class SlicedInput : public ::testing::Test {
 protected:
  void SetUp() override {
    lua.preload_module(luaopen_git_core);
    // Exposes the text and its level-6 zlib stream as the Lua globals `text` and `compressed`. The
    // Lua chunks in the tests read them by those names.
    set_global("text", text);
    set_global("compressed", compressed);
    ASSERT_EQ(lua.run("core = require 'git.core'"), "");
  }
  void set_global(const char* name, const std::string& value) {
    lua_pushlstring(lua.get(), value.data(), value.size());
    lua_setglobal(lua.get(), name);
  }

  LuaHost lua;
  // Members are initialised in declaration order, so `text` must stay declared before
  // `compressed`, which is computed from it.
  const std::string text = sample_text();
  const std::string compressed = zlib_compress(text, 6);
};

TEST_F(SlicedInput, DeflateInOneCallMatchesZlib) {
  // One call with "finish" must give byte for byte what compress2 gives at the same level 6. It
  // must also report that the stream ended, that all input was consumed, and that the produced
  // count equals the output length.
  EXPECT_EQ(lua.eval_string(R"(
    local out, ended, consumed, produced = core.deflate(6)(text, "finish")
    assert(ended and consumed == #text and produced == #out)
    return out)"),
            compressed);
}

TEST_F(SlicedInput, SyncFlushComesAfterTheLastSlice) {
  // The sync part alone must inflate to the whole text without ending the stream. A flush applied
  // to an earlier slice would leave later slices unflushed. Calling d() with no arguments then
  // closes the stream with nothing more to decode.
  EXPECT_EQ(lua.run(R"(
    local d, i = core.deflate(), core.inflate()
    local part = d(text, "sync")
    local out, ended = i(part)
    assert(out == text and not ended, "sync part")
    local rest = d()
    out, ended = i(rest)
    assert(out == "" and ended, "end of stream"))"),
            "");
}

TEST_F(SlicedInput, InflateKeepsGoingAcrossSlicesAndStopsAtTheEnd) {
  // The second call carries 2400 bytes of "tail" after the stream's end. Inflate must stop there,
  // so `consumed` counts only the bytes of `compressed`.
  EXPECT_EQ(lua.run(R"(
    local i = core.inflate()
    local first = i(compressed:sub(1, 4500))
    local rest, ended, consumed, produced = i(compressed:sub(4501) .. string.rep("tail", 600))
    assert(first .. rest == text, "data")
    assert(ended and consumed == #compressed and produced == #text, "totals"))"),
            "");
}

}  // namespace
