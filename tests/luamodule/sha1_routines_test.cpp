// The exported SHA-1 routines and both compression functions.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core_internal.h"
#include "lua_host.h"
#include "read_only_buffer.h"

namespace {

// 112 bytes, or 896 bits: one full 64-byte block, then 48 bytes whose padding (0x80 and an 8-byte
// length) still fits in the second block.
const std::string kVector896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
const std::string kVector896Digest = "a49b2446a02c645bf419f995b67091253a04a259";

const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::string hex_digest(const unsigned char digest[20]) {
  return to_hex(std::string(reinterpret_cast<const char*>(digest), 20));
}

std::vector<unsigned char> random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<unsigned char> data(n);
  for (auto& b : data) b = static_cast<unsigned char>(rng());
  return data;
}

TEST(Sha1Routines, DigestIsTheSameWhereverTheInputIsSplit) {
  // The first cut takes every offset and the second steps by 7 from it, so pieces are empty,
  // partial or cross a block edge; for example, cuts at 60 and 67 straddle byte 64.
  for (size_t first = 0; first <= kVector896.size(); first++) {
    for (size_t second = first; second <= kVector896.size(); second += 7) {
      SHA1_CTX context;
      unsigned char digest[20];
      SHA1_Init(&context);
      SHA1_Update(&context, bytes(kVector896), static_cast<uint32_t>(first));
      SHA1_Update(&context, bytes(kVector896) + first, static_cast<uint32_t>(second - first));
      SHA1_Update(&context, bytes(kVector896) + second, static_cast<uint32_t>(kVector896.size() - second));
      SHA1_Final(&context, digest);
      ASSERT_EQ(hex_digest(digest), kVector896Digest) << "split at " << first << ", " << second;
    }
  }
}

TEST(Sha1Routines, FinalClearsTheWholeContext) {
  SHA1_CTX context;
  unsigned char digest[20];
  SHA1_Init(&context);
  SHA1_Update(&context, bytes("abc"), 3);
  SHA1_Final(&context, digest);
  EXPECT_EQ(hex_digest(digest), "a9993e364706816aba3e25717850c26c9cd0d89d");
  SHA1_CTX zero;
  std::memset(&zero, 0, sizeof zero);
  // memcmp against an all-zero struct checks every byte, so a count, state word or buffered
  // message byte left behind after Final fails the test.
  EXPECT_EQ(std::memcmp(&context, &zero, sizeof context), 0);
}

// Gives SHA1_Transform, which compresses exactly one block, the sha1_blocks_fn shape; the block
// count is ignored, so only the one-block case below can use it.
void exported_transform(uint32_t state[5], const unsigned char* block, size_t) { SHA1_Transform(state, block); }

TEST(Sha1Routines, EveryCompressionOfThePaddedBlockGivesTheDigestWords) {
  struct Compression {
    const char* name;
    sha1_blocks_fn* compress;
    bool available;
  };
  const Compression compressions[] = {
      {"SHA1_Transform", exported_transform, true},
      {"portable", sha1_blocks_portable, true},
      {"SHA-NI", sha1_blocks_shani, sha1_cpu_has_shani() != 0},
  };
  // "abc" padded by hand: 0x80 after the message, zeros, then the big-endian bit length 24 in the
  // last byte, so one compression from the initial state yields the final digest.
  unsigned char block[64] = {'a', 'b', 'c', 0x80};
  block[63] = 24;  // message length in bits
  // The "abc" digest from the test above, split into five big-endian words.
  const uint32_t expected[5] = {0xa9993e36u, 0x4706816au, 0xba3e2571u, 0x7850c26cu, 0x9cd0d89du};
  for (const auto& c : compressions) {
    if (!c.available) continue;
    uint32_t state[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    c.compress(state, block, 1);
    for (int i = 0; i < 5; i++) EXPECT_EQ(state[i], expected[i]) << c.name << ", word " << i;
  }
}

TEST(Sha1Routines, BitCountCarriesIntoTheHighWord) {
  SHA1_CTX context;
  SHA1_Init(&context);
  // Adding one 512-bit block to 0xFFFFFE00 reaches 2^32, so the low word wraps to 0 and 1 must
  // carry into count[1]; the 3 bytes after it then add 24 bits to the low word only.
  context.count[0] = 0xFFFFFE00u;  // a whole number of blocks, 2^32 - 512 bits
  std::string block(64, 'x');
  SHA1_Update(&context, bytes(block), 64);
  EXPECT_EQ(context.count[0], 0x00000000u);
  EXPECT_EQ(context.count[1], 1u);
  SHA1_Update(&context, bytes(block), 3);
  EXPECT_EQ(context.count[0], 24u);
  EXPECT_EQ(context.count[1], 1u);
}

TEST(Sha1Routines, NoRoutineWritesToItsInput) {
  const std::string message(200, 'q');
  ReadOnlyBuffer input(message);
  SHA1_CTX context;
  unsigned char digest[20];
  SHA1_Init(&context);
  SHA1_Update(&context, input.data(), 1);  // leaves a partial block buffered
  // Completes the buffered block from the input, then compresses the rest straight from the
  // read-only pages.
  SHA1_Update(&context, input.data() + 1, 199);
  SHA1_Final(&context, digest);
  uint32_t state[5] = {};
  // The zeroed state is irrelevant; only a write into the block would fault.
  SHA1_Transform(state, input.data());
  SUCCEED() << "no write fault";
}

TEST(Sha1Routines, ShaNiAndPortableCompressionAgree) {
  if (!sha1_cpu_has_shani()) GTEST_SKIP() << "processor has no SHA extensions";
  // Seeding from the block count keeps each input the same on every run.
  for (size_t blocks : {1, 2, 3, 17, 1024}) {
    auto data = random_bytes(blocks * 64, static_cast<unsigned>(blocks));
    uint32_t portable[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    uint32_t shani[5];
    std::memcpy(shani, portable, sizeof shani);
    sha1_blocks_portable(portable, data.data(), blocks);
    sha1_blocks_shani(shani, data.data(), blocks);
    for (int i = 0; i < 5; i++) ASSERT_EQ(shani[i], portable[i]) << blocks << " blocks, word " << i;
  }
}

TEST(LuaSha, LeavesTheDigestedStringUnchanged) {
  LuaHost lua;
  const std::string original(200, '\xa5');
  lua_pushlstring(lua.get(), original.data(), original.size());
  // Points into the Lua string's own storage, which stays on the stack below the call and so
  // outlives it.
  const char* stored = lua_tostring(lua.get(), -1);
  lua_pushcfunction(lua.get(), sha_digest);
  lua_pushvalue(lua.get(), -2);
  ASSERT_EQ(lua_pcall(lua.get(), 1, 1, 0), 0);
  // A length of 20 shows the digest comes back as raw bytes rather than hex.
  EXPECT_EQ(lua_objlen(lua.get(), -1), 20u);
  EXPECT_EQ(std::memcmp(stored, original.data(), original.size()), 0);
}

}  // namespace
