/* 32-bit bit operations on Lua numbers. */
#include <string.h>

#include <lauxlib.h>

#include "core_internal.h"
#include "messages.h"

_Static_assert(sizeof(lua_Number) == sizeof(uint64_t), "the word conversion reads a double's bit pattern");

/* Adding 2^52 + 2^51 moves the integer part of any |n| < 2^51 into the low
 * mantissa bits, rounded half to even by the FPU: one addition, no branch. */
uint32_t bit_word_of_number(lua_Number n) {
  lua_Number shifted = n + 6755399441055744.0;
  uint64_t bits;
  memcpy(&bits, &shifted, sizeof bits);
  return (uint32_t)bits;
}

const char* bit_selftest_diagnosis(uint32_t word) {
  if (word == 0x60000000u) return MSG_SELFTEST_SINGLE_PRECISION;
  if (word == 0x43380000u) return MSG_SELFTEST_SWAPPED_DOUBLE;
  return MSG_SELFTEST_INCOMPATIBLE;
}

/* The type check runs only when the word is 0: a non-number converts to 0. */
static uint32_t check_word(lua_State* L, int arg) {
  uint32_t word = bit_word_of_number(lua_tonumber(L, arg));
  if (word == 0 && !lua_isnumber(L, arg)) luaL_typerror(L, arg, "number");
  return word;
}

static int push_word(lua_State* L, uint32_t word) {
  lua_pushnumber(L, (lua_Number)(int32_t)word);
  return 1;
}

static unsigned shift_count(lua_State* L, int arg) { return check_word(L, arg) & 31u; }

static int bit_tobit(lua_State* L) { return push_word(L, check_word(L, 1)); }
static int bit_bnot(lua_State* L) { return push_word(L, ~check_word(L, 1)); }

static int bit_bswap(lua_State* L) {
  uint32_t w = check_word(L, 1);
  return push_word(L, (w >> 24) | ((w >> 8) & 0xff00u) | ((w & 0xff00u) << 8) | (w << 24));
}

/* Further arguments are taken from the last down to the second, so a type
 * error names the first argument, else the highest-numbered bad one. */
#define BIT_FOLD(name, op)                                                      \
  static int name(lua_State* L) {                                               \
    uint32_t result = check_word(L, 1);                                         \
    for (int arg = lua_gettop(L); arg > 1; arg--) result op check_word(L, arg); \
    return push_word(L, result);                                                \
  }
BIT_FOLD(bit_band, &=)
BIT_FOLD(bit_bor, |=)
BIT_FOLD(bit_bxor, ^=)

static int bit_lshift(lua_State* L) {
  uint32_t w = check_word(L, 1);
  return push_word(L, w << shift_count(L, 2));
}

static int bit_rshift(lua_State* L) {
  uint32_t w = check_word(L, 1);
  return push_word(L, w >> shift_count(L, 2));
}

static int bit_arshift(lua_State* L) {
  int32_t w = (int32_t)check_word(L, 1);
  return push_word(L, (uint32_t)(w >> shift_count(L, 2)));
}

/* The (32 - n) & 31 keeps a count of 0 from becoming an undefined shift by 32. */
static uint32_t rotate_left(uint32_t w, unsigned n) { return (w << n) | (w >> ((32u - n) & 31u)); }

static int bit_rol(lua_State* L) {
  uint32_t w = check_word(L, 1);
  return push_word(L, rotate_left(w, shift_count(L, 2)));
}

static int bit_ror(lua_State* L) {
  uint32_t w = check_word(L, 1);
  return push_word(L, rotate_left(w, (32u - shift_count(L, 2)) & 31u));
}

static int bit_tohex(lua_State* L) {
  uint32_t w = check_word(L, 1);
  const char* digits = "0123456789abcdef";
  uint32_t width = 8;
  if (!lua_isnone(L, 2)) {
    int32_t n = (int32_t)check_word(L, 2);
    /* Magnitude in unsigned arithmetic: -2^31 has no positive int32. */
    width = n < 0 ? 0u - (uint32_t)n : (uint32_t)n;
    if (n < 0) digits = "0123456789ABCDEF";
  }
  if (width > 8) width = 8;
  char text[8];
  for (int i = (int)width - 1; i >= 0; i--, w >>= 4) text[i] = digits[w & 15u];
  lua_pushlstring(L, text, width);
  return 1;
}

static const luaL_Reg bit_functions[] = {
    {"tobit", bit_tobit}, {"bnot", bit_bnot},     {"band", bit_band},     {"bor", bit_bor},
    {"bxor", bit_bxor},   {"lshift", bit_lshift}, {"rshift", bit_rshift}, {"arshift", bit_arshift},
    {"rol", bit_rol},     {"ror", bit_ror},       {"bswap", bit_bswap},   {"tohex", bit_tohex},
    {NULL, NULL},
};

/* Guards the conversion against a number type or FPU mode it cannot work with. */
static void run_selftest(lua_State* L) {
  lua_pushnumber(L, 1437217655);
  uint32_t word = bit_word_of_number(lua_tonumber(L, -1));
  lua_pop(L, 1);
  if (word != 0x55AA3377u) luaL_error(L, MSG_SELFTEST_FAILED, bit_selftest_diagnosis(word));
}

int git_core_register_bit(lua_State* L) {
  run_selftest(L);
  luaL_register(L, NULL, bit_functions);
  return 0;
}

int init_bit(lua_State* L) GIT_CORE_ALIAS(git_core_register_bit);
