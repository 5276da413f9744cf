// A Lua 5.1 state for C++ test hosts, with helpers that run chunks under
// pcall so a Lua error becomes a test failure instead of a longjmp.
#pragma once

#include <lua.hpp>

#include <string>

class LuaHost {
 public:
  LuaHost() : state_(luaL_newstate()) { luaL_openlibs(state_); }
  // A state whose memory comes from `alloc`, given `ud`.
  LuaHost(lua_Alloc alloc, void* ud) : state_(lua_newstate(alloc, ud)) { luaL_openlibs(state_); }
  ~LuaHost() { lua_close(state_); }
  LuaHost(const LuaHost&) = delete;
  LuaHost& operator=(const LuaHost&) = delete;

  lua_State* get() const { return state_; }

  // Makes require "git.core" call `open` instead of searching the disk.
  void preload_module(lua_CFunction open) {
    lua_getglobal(state_, "package");
    lua_getfield(state_, -1, "preload");
    lua_pushcfunction(state_, open);
    lua_setfield(state_, -2, "git.core");
    lua_pop(state_, 2);
  }

  // Runs `source`; returns "" on success, else the error message.
  std::string run(const std::string& source) {
    if (luaL_dostring(state_, source.c_str()) == 0) return "";
    std::string message = lua_tostring(state_, -1) ? lua_tostring(state_, -1) : "(non-string error)";
    lua_pop(state_, 1);
    return message;
  }

  // Runs `source`, which must return a string, and returns that string.
  std::string eval_string(const std::string& source) {
    std::string result;
    if (luaL_loadstring(state_, source.c_str()) != 0 || lua_pcall(state_, 0, 1, 0) != 0) {
      result = std::string("error: ") + lua_tostring(state_, -1);
    } else {
      size_t len = 0;
      const char* s = lua_tolstring(state_, -1, &len);
      result = s ? std::string(s, len) : std::string("(not a string)");
    }
    lua_pop(state_, 1);
    return result;
  }

 private:
  lua_State* state_;
};

inline std::string to_hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}
