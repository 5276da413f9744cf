// Error texts of the zlib binding and the parsing of zlib's version text.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "core_internal.h"
#include "lua_host.h"

namespace {

// A result code, the message zlib attached (it may be null), and the full error text expected for
// them.
struct ErrorCase {
  int code;
  const char* zlib_message;
  std::string expected;
};

struct RaiseArgs {
  int code;
  const char* zlib_message;
};

int raise_with_args(lua_State* L) {
  auto* args = static_cast<RaiseArgs*>(lua_touserdata(L, 1));
  return zlib_raise_error(L, args->code, args->zlib_message, 321);
}

// Each case gets a fresh state. A nonzero result from lua_cpcall means an error was raised, with
// its message left on top of the stack.
std::string error_text_for(int code, const char* zlib_message) {
  LuaHost lua;
  RaiseArgs args{code, zlib_message};
  if (lua_cpcall(lua.get(), raise_with_args, &args) == 0) return "(no error)";
  return lua_tostring(lua.get(), -1);
}

TEST(ZlibErrorTexts, EveryResultCodeHasItsText) {
  // The Z_VERSION_ERROR text names both the header's compile-time version and the version of the
  // library linked at run time.
  const std::string versions = std::string(ZLIB_VERSION) + ", but dynamically linked with version " + zlibVersion();
  // A null zlib message appears as "(null)" in parentheses. Codes without a name, such as Z_ERRNO
  // (-1) and 42, give ZLibError with the number.
  const std::vector<ErrorCase> cases = {
      {Z_NEED_DICT, nullptr,
       "RequiresDictionary: input stream requires a dictionary to be deflated ((null)) at zlib.c line 321"},
      {Z_STREAM_ERROR, "bad level", "InternalError: inconsistent internal zlib stream (bad level) at zlib.c line 321"},
      {Z_DATA_ERROR, "incorrect header check",
       "InvalidInput: input string does not conform to zlib format or checksum failed at zlib.c line 321"},
      {Z_MEM_ERROR, nullptr, "OutOfMemory: not enough memory ((null)) at zlib.c line 321"},
      {Z_BUF_ERROR, nullptr, "InternalError: no progress possible ((null)) at zlib.c line 321"},
      {Z_VERSION_ERROR, nullptr,
       "IncompatibleLibrary: built with version " + versions + " ((null)) at zlib.c line 321"},
      {Z_ERRNO, "file error", "ZLibError: unknown code -1 (file error) at zlib.c line 321"},
      {42, nullptr, "ZLibError: unknown code 42 ((null)) at zlib.c line 321"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text_for(c.code, c.zlib_message), c.expected) << c.code;
}

// zlib_push_version_numbers pushes its numbers onto the state's stack and returns how many it
// pushed; they are read back from index 1 upward.
std::vector<double> version_numbers(const char* text) {
  LuaHost lua;
  int count = zlib_push_version_numbers(lua.get(), text);
  std::vector<double> numbers;
  for (int i = 1; i <= count; i++) numbers.push_back(lua_tonumber(lua.get(), i));
  return numbers;
}

TEST(ZlibVersion, OneNumberPerRunOfDigits) {
  EXPECT_EQ(version_numbers("1.2.6"), (std::vector<double>{1, 2, 6}));
  EXPECT_EQ(version_numbers("1.2.11"), (std::vector<double>{1, 2, 11}));
  EXPECT_EQ(version_numbers("1.3.0.1-motley"), (std::vector<double>{1, 3, 0, 1}));
  EXPECT_EQ(version_numbers("v10"), (std::vector<double>{10}));
  EXPECT_EQ(version_numbers("none"), (std::vector<double>{}));
}

}  // namespace
