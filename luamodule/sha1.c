/* SHA-1 (FIPS 180-1): the exported routines and the Lua function "sha". */
#include <stdatomic.h>
#include <string.h>

#include <lauxlib.h>

#include "core_internal.h"

/* SHA-1 words are big-endian whatever the host order: the bytes 01 02 03 04 load as 0x01020304. */
static uint32_t load_be32(const unsigned char* p) {
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

static void store_be32(unsigned char* p, uint32_t v) {
  p[0] = (unsigned char)(v >> 24);
  p[1] = (unsigned char)(v >> 16);
  p[2] = (unsigned char)(v >> 8);
  p[3] = (unsigned char)v;
}

/* n must lie in 1..31, since n = 0 would shift by 32; the code here uses only 1, 5 and 30. */
#define ROL(x, n) (((x) << (n)) | ((x) >> (32 - (n))))

/* w holds the last 16 schedule words; word t replaces word t - 16. */
#define SCHEDULE(t) (w[(t)&15] = ROL(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t)&15], 1))

/* F_CH and F_MAJ compute choose and majority in fewer operations; rounds 0-19 use choose, 20-39
   and 60-79 parity, 40-59 majority. */
#define F_CH(b, c, d) ((((c) ^ (d)) & (b)) ^ (d))
#define F_PARITY(b, c, d) ((b) ^ (c) ^ (d))
#define F_MAJ(b, c, d) ((((b) | (c)) & (d)) | ((b) & (c)))

/* One round with the variables renamed instead of moved. */
#define ROUND(a, b, c, d, e, f, k, word)        \
  do {                                          \
    e += ROL(a, 5) + f(b, c, d) + (k) + (word); \
    b = ROL(b, 30);                             \
  } while (0)

/* Each round leaves its new value in the variable named e, which the next round calls a, so after
   five rounds every name is back in its place and no values are moved. */
#define ROUNDS5(t, f, k, next)               \
  ROUND(a, b, c, d, e, f, k, next(t));       \
  ROUND(e, a, b, c, d, f, k, next((t) + 1)); \
  ROUND(d, e, a, b, c, f, k, next((t) + 2)); \
  ROUND(c, d, e, a, b, f, k, next((t) + 3)); \
  ROUND(b, c, d, e, a, f, k, next((t) + 4))

/* Rounds 0-15 use the loaded words as they are; from round 16 on, SCHEDULE overwrites w in place. */
#define LOADED(t) w[t]

static void compress_block(uint32_t state[5], const unsigned char* block) {
  uint32_t w[16];
  for (int i = 0; i < 16; i++) w[i] = load_be32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

  ROUNDS5(0, F_CH, 0x5A827999u, LOADED);
  ROUNDS5(5, F_CH, 0x5A827999u, LOADED);
  ROUNDS5(10, F_CH, 0x5A827999u, LOADED);
  /* Round 15 still uses a loaded word while 16-19 need scheduled ones, so this group cannot be one
     ROUNDS5 with a single word source. */
  ROUND(a, b, c, d, e, F_CH, 0x5A827999u, w[15]);
  ROUND(e, a, b, c, d, F_CH, 0x5A827999u, SCHEDULE(16));
  ROUND(d, e, a, b, c, F_CH, 0x5A827999u, SCHEDULE(17));
  ROUND(c, d, e, a, b, F_CH, 0x5A827999u, SCHEDULE(18));
  ROUND(b, c, d, e, a, F_CH, 0x5A827999u, SCHEDULE(19));
  ROUNDS5(20, F_PARITY, 0x6ED9EBA1u, SCHEDULE);
  ROUNDS5(25, F_PARITY, 0x6ED9EBA1u, SCHEDULE);
  ROUNDS5(30, F_PARITY, 0x6ED9EBA1u, SCHEDULE);
  ROUNDS5(35, F_PARITY, 0x6ED9EBA1u, SCHEDULE);
  ROUNDS5(40, F_MAJ, 0x8F1BBCDCu, SCHEDULE);
  ROUNDS5(45, F_MAJ, 0x8F1BBCDCu, SCHEDULE);
  ROUNDS5(50, F_MAJ, 0x8F1BBCDCu, SCHEDULE);
  ROUNDS5(55, F_MAJ, 0x8F1BBCDCu, SCHEDULE);
  ROUNDS5(60, F_PARITY, 0xCA62C1D6u, SCHEDULE);
  ROUNDS5(65, F_PARITY, 0xCA62C1D6u, SCHEDULE);
  ROUNDS5(70, F_PARITY, 0xCA62C1D6u, SCHEDULE);
  ROUNDS5(75, F_PARITY, 0xCA62C1D6u, SCHEDULE);

  /* The block's result is added to the incoming state, not stored over it. */
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

/* data must hold 64 * blocks bytes; zero blocks leaves state unchanged. */
void sha1_blocks_portable(uint32_t state[5], const unsigned char* data, size_t blocks) {
  for (; blocks > 0; blocks--, data += 64) compress_block(state, data);
}

/* Chosen once per process: cpuid is slow, and a trap under some hypervisors. */
static sha1_blocks_fn* compression_for_this_cpu(void) {
  /* Relaxed order is enough: threads that race each probe the CPU and store the same pointer. */
  static _Atomic(sha1_blocks_fn*) chosen;
  sha1_blocks_fn* fn = atomic_load_explicit(&chosen, memory_order_relaxed);
  if (fn == NULL) {
    fn = sha1_cpu_has_shani() ? sha1_blocks_shani : sha1_blocks_portable;
    atomic_store_explicit(&chosen, fn, memory_order_relaxed);
  }
  return fn;
}

/* One block, no padding and no length count: the caller keeps the message length itself. */
void sha1_transform(uint32_t state[5], const unsigned char block[64]) { compression_for_this_cpu()(state, block, 1); }

void sha1_init(SHA1_CTX* context) {
  /* The buffer is not cleared, since count alone says how many of its bytes are valid. */
  static const uint32_t initial[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  memcpy(context->state, initial, sizeof initial);
  context->count[0] = context->count[1] = 0;
}

/* The bit count is kept modulo 2^64 across two words. With low = 0xFFFFFFF8 and len = 1 the low
   word wraps to 0 and carries; with len = 0x20000000, len << 3 adds nothing to the low word and
   len >> 29 adds 1 to the high one. */
static void add_bit_count(SHA1_CTX* context, size_t len) {
  uint32_t low = context->count[0];
  context->count[0] = low + (uint32_t)(len << 3);
  if (context->count[0] < low) context->count[1]++;
  context->count[1] += (uint32_t)(len >> 29);
}

/* Whole blocks are compressed where they lie; only partial blocks pass
 * through the context's buffer, so input is never copied or modified. */
void sha1_update(SHA1_CTX* context, const unsigned char* data, size_t len) {
  /* Read before the count grows: 0x1F0 bits gives 62 buffered bytes. */
  size_t buffered = (context->count[0] >> 3) & 63;
  add_bit_count(context, len);
  /* With 62 buffered and len 70: 2 bytes complete the buffer, one whole block follows, and the
     last 4 bytes go to the buffer's start. */
  if (buffered + len >= 64) {
    sha1_blocks_fn* compress = compression_for_this_cpu();
    if (buffered > 0) {
      size_t fill = 64 - buffered;
      memcpy(context->buffer + buffered, data, fill);
      compress(context->state, context->buffer, 1);
      data += fill;
      len -= fill;
      buffered = 0;
    }
    size_t whole = len / 64;
    if (whole > 0) compress(context->state, data, whole);
    data += whole * 64;
    len -= whole * 64;
  }
  if (len > 0) memcpy(context->buffer + buffered, data, len);
}

void sha1_final(SHA1_CTX* context, unsigned char digest[20]) {
  static const unsigned char padding[64] = {0x80};
  unsigned char length[8];
  /* The length is captured before padding, which sha1_update also counts. */
  store_be32(length, context->count[1]);
  store_be32(length + 4, context->count[0]);
  /* 0x80, then zeros until 8 bytes short of a block boundary. */
  size_t buffered = (context->count[0] >> 3) & 63;
  /* 55 buffered bytes take 1 padding byte, 56 take 64, so a second block carries the length; pad
     never exceeds 64. */
  size_t pad = buffered < 56 ? 56 - buffered : 120 - buffered;
  sha1_update(context, padding, pad);
  sha1_update(context, length, sizeof length);
  for (int i = 0; i < 5; i++) store_be32(digest + 4 * i, context->state[i]);
  /* The context is wiped, so it needs sha1_init before reuse. */
  memset(context, 0, sizeof *context);
}

int git_core_sha_digest(lua_State* L) {
  size_t len;
  /* The digest is the 20 raw bytes, not hex; an empty string is hashed like any other. */
  const char* s = luaL_checklstring(L, 1, &len);
  SHA1_CTX context;
  unsigned char digest[20];
  sha1_init(&context);
  sha1_update(&context, (const unsigned char*)s, len);
  sha1_final(&context, digest);
  lua_pushlstring(L, (const char*)digest, sizeof digest);
  return 1;
}

int git_core_register_sha(lua_State* L) {
  /* The module table must be on top of the stack; nothing is left pushed. */
  lua_pushcfunction(L, git_core_sha_digest);
  lua_setfield(L, -2, "sha");
  return 0;
}

/* The public names; the module itself only ever calls the hidden ones. */
static void sha1_update_u32(SHA1_CTX* context, const unsigned char* data, uint32_t len) {
  /* SHA1_Update takes a 32-bit length, so it cannot alias sha1_update directly; this widens it. */
  sha1_update(context, data, len);
}

void SHA1_Init(SHA1_CTX* context) GIT_CORE_ALIAS(sha1_init);
void SHA1_Update(SHA1_CTX* context, const unsigned char* data, uint32_t len) GIT_CORE_ALIAS(sha1_update_u32);
void SHA1_Final(SHA1_CTX* context, unsigned char digest[20]) GIT_CORE_ALIAS(sha1_final);
void SHA1_Transform(uint32_t state[5], const unsigned char block[64]) GIT_CORE_ALIAS(sha1_transform);
int sha_digest(lua_State* L) GIT_CORE_ALIAS(git_core_sha_digest);
int init_sha(lua_State* L) GIT_CORE_ALIAS(git_core_register_sha);
