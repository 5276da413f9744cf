/* Entry point of the Lua module "git.core". */
#include "core_internal.h"

static int open_git_core(lua_State* L) {
  lua_newtable(L);
  git_core_register_bit(L);
  git_core_register_sha(L);
  git_core_register_zlib(L);
  return 1;
}

int luaopen_git_core(lua_State* L) GIT_CORE_ALIAS(open_git_core);
