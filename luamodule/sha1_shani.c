/* SHA-1 compression with the x86 SHA instruction extensions, chosen at run
 * time so the module still loads on processors without them. */
#include "core_internal.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

int sha1_cpu_has_shani(void) {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
  int has_ssse3_sse41 = (ecx & bit_SSSE3) && (ecx & bit_SSE4_1);
  if (!has_ssse3_sse41 || __get_cpuid_max(0, NULL) < 7) return 0;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  return (ebx & bit_SHA) != 0;
}

#define SHANI_TARGET __attribute__((target("sha,ssse3,sse4.1")))

/* Four rounds. `e_in` is the E-plus-words operand, `prev` receives the
 * state before these rounds (the next group derives its E from it). */
#define RNDS4(func, e_in)                       \
  do {                                          \
    const __m128i e_ = (e_in);                  \
    prev = abcd;                                \
    abcd = _mm_sha1rnds4_epu32(abcd, e_, func); \
  } while (0)

/* Next four schedule words into m0: m0..m3 hold words t-16 .. t-1. */
#define NEXT_WORDS(m0, m1, m2, m3) m0 = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(m0, m1), m2), m3)

/* Group g of rounds 4g .. 4g+3 for g >= 4, with its words computed first. */
#define GROUP(func, m0, m1, m2, m3)             \
  do {                                          \
    NEXT_WORDS(m0, m1, m2, m3);                 \
    RNDS4(func, _mm_sha1nexte_epu32(prev, m0)); \
  } while (0)

SHANI_TARGET void sha1_blocks_shani(uint32_t state[5], const unsigned char* data, size_t blocks) {
  const __m128i byte_swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  /* Lane 3 holds A (and E in `e0`), as the instructions expect. */
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)state), 0x1B);
  __m128i e0 = _mm_set_epi32((int)state[4], 0, 0, 0);

  for (; blocks > 0; blocks--, data += 64) {
    const __m128i abcd_start = abcd, e_start = e0;
    __m128i prev;
    __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 0)), byte_swap);
    __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 16)), byte_swap);
    __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 32)), byte_swap);
    __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 48)), byte_swap);

    RNDS4(0, _mm_add_epi32(e0, m0));
    RNDS4(0, _mm_sha1nexte_epu32(prev, m1));
    RNDS4(0, _mm_sha1nexte_epu32(prev, m2));
    RNDS4(0, _mm_sha1nexte_epu32(prev, m3));
    GROUP(0, m0, m1, m2, m3);
    GROUP(1, m1, m2, m3, m0);
    GROUP(1, m2, m3, m0, m1);
    GROUP(1, m3, m0, m1, m2);
    GROUP(1, m0, m1, m2, m3);
    GROUP(1, m1, m2, m3, m0);
    GROUP(2, m2, m3, m0, m1);
    GROUP(2, m3, m0, m1, m2);
    GROUP(2, m0, m1, m2, m3);
    GROUP(2, m1, m2, m3, m0);
    GROUP(2, m2, m3, m0, m1);
    GROUP(3, m3, m0, m1, m2);
    GROUP(3, m0, m1, m2, m3);
    GROUP(3, m1, m2, m3, m0);
    GROUP(3, m2, m3, m0, m1);
    GROUP(3, m3, m0, m1, m2);

    /* E after 80 rounds is A from four rounds earlier, rotated. */
    e0 = _mm_sha1nexte_epu32(prev, e_start);
    abcd = _mm_add_epi32(abcd, abcd_start);
  }

  _mm_storeu_si128((__m128i*)state, _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = (uint32_t)_mm_extract_epi32(e0, 3);
}

#else

int sha1_cpu_has_shani(void) { return 0; }

void sha1_blocks_shani(uint32_t state[5], const unsigned char* data, size_t blocks) {
  sha1_blocks_portable(state, data, blocks);
}

#endif
