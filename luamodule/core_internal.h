/* Declarations shared between the module's sources.
 *
 * Everything here is hidden: the module's own calls bind to these directly,
 * never through the dynamic symbol table. Another library in the process
 * (libcrypto, say) may export SHA1_Init with a different context layout;
 * reaching it by accident would corrupt memory. The exported names are
 * aliases of these functions. */
#ifndef GIT_CORE_INTERNAL_H
#define GIT_CORE_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "git_core.h"

#ifdef _WIN32
/* Once a name is marked for export, the DLL exports the marked names only
 * (with none marked, the linker would export every global name). Calls
 * inside a DLL never go through its export table: nothing needs hiding. */
#define GIT_CORE_EXPORT __attribute__((dllexport))
#define GIT_CORE_HIDDEN
#else
#define GIT_CORE_EXPORT __attribute__((visibility("default")))
#define GIT_CORE_HIDDEN __attribute__((visibility("hidden")))
#endif

/* Makes `exported` a public name for the hidden function `internal`. */
#define GIT_CORE_ALIAS(internal) GIT_CORE_EXPORT __attribute__((alias(#internal)))

/* Base name of this source file, for error texts. */
#ifdef __FILE_NAME__
#define GIT_CORE_SOURCE_NAME __FILE_NAME__
#else
#define GIT_CORE_SOURCE_NAME __FILE__
#endif

#ifdef __cplusplus
extern "C" {
#endif

GIT_CORE_HIDDEN int git_core_register_bit(lua_State* L);
GIT_CORE_HIDDEN int git_core_register_sha(lua_State* L);
GIT_CORE_HIDDEN int git_core_register_zlib(lua_State* L);
GIT_CORE_HIDDEN int git_core_sha_digest(lua_State* L);

/* Word that the bit functions' number conversion yields for `n`. */
GIT_CORE_HIDDEN uint32_t bit_word_of_number(lua_Number n);
/* Explanation for a self-test that produced `word` instead of 0x55AA3377. */
GIT_CORE_HIDDEN const char* bit_selftest_diagnosis(uint32_t word);

GIT_CORE_HIDDEN void sha1_init(SHA1_CTX* context);
GIT_CORE_HIDDEN void sha1_update(SHA1_CTX* context, const unsigned char* data, size_t len);
GIT_CORE_HIDDEN void sha1_final(SHA1_CTX* context, unsigned char digest[20]);
GIT_CORE_HIDDEN void sha1_transform(uint32_t state[5], const unsigned char block[64]);

/* Compression function over `blocks` consecutive 64-byte blocks. */
typedef void sha1_blocks_fn(uint32_t state[5], const unsigned char* data, size_t blocks);
GIT_CORE_HIDDEN void sha1_blocks_portable(uint32_t state[5], const unsigned char* data, size_t blocks);
GIT_CORE_HIDDEN void sha1_blocks_shani(uint32_t state[5], const unsigned char* data, size_t blocks);
GIT_CORE_HIDDEN int sha1_cpu_has_shani(void);

/* Pushes the value of every run of decimal digits in `text`; returns how many. */
GIT_CORE_HIDDEN int zlib_push_version_numbers(lua_State* L, const char* text);
/* Raises the Lua error text for zlib result `code` (never Z_OK/Z_STREAM_END). */
GIT_CORE_HIDDEN int zlib_raise_error(lua_State* L, int code, const char* zlib_message, int line);

#ifdef __cplusplus
}
#endif

#endif
