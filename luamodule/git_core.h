/* C interface of the Lua module "git.core": the Lua entry points and the
 * SHA-1 routines that C callers may use directly. */
#ifndef GIT_CORE_H
#define GIT_CORE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#include <lua.h>

/* Field order is part of the interface: callers allocate the context. */
typedef struct SHA1_CTX {
  uint32_t state[5];
  uint32_t count[2]; /* message length in bits, low word first */
  unsigned char buffer[64];
} SHA1_CTX;

void SHA1_Init(SHA1_CTX* context);
void SHA1_Update(SHA1_CTX* context, const unsigned char* data, uint32_t len);
void SHA1_Final(SHA1_CTX* context, unsigned char digest[20]);
void SHA1_Transform(uint32_t state[5], const unsigned char block[64]);

int luaopen_git_core(lua_State* L);
int init_bit(lua_State* L);
int init_sha(lua_State* L);
int init_zlib(lua_State* L);
int sha_digest(lua_State* L);

#ifdef __cplusplus
}
#endif

#endif
