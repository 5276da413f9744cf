/* Streaming zlib compression and decompression for Lua: "deflate",
 * "inflate", "version" and the filter closures they return. */
#include <limits.h>
#include <string.h>

#include <lauxlib.h>
#include <zlib.h>

#include "core_internal.h"
#include "messages.h"

#define DEFLATE_META "lz.deflate.meta"
#define INFLATE_META "lz.inflate.meta"
#define DEFAULT_WINDOW_BITS 47 /* 15 bits, zlib or gzip header detected by zlib */

/* Largest input handed to zlib in one call: avail_in is only 32 bits wide.
 * Tests build a copy with a small value to exercise the slicing. */
#ifndef GIT_CORE_ZLIB_MAX_SLICE
#define GIT_CORE_ZLIB_MAX_SLICE UINT_MAX
#endif

/* Filter closure upvalues. */
#define UPVALUE_STREAM lua_upvalueindex(1)    /* userdata; nil once ended */
#define UPVALUE_REMAINDER lua_upvalueindex(2) /* unconsumed input, or nil */

/* Filter stack slots, fixed once the filter has read its arguments. */
#define SLOT_STREAM 2
#define SLOT_INPUT 3

typedef struct filter_kind {
  const char* name;
  int (*process)(z_streamp, int);
  int (*end)(z_streamp);
} filter_kind;

static const filter_kind deflater = {"deflate", deflate, deflateEnd};
static const filter_kind inflater = {"inflate", inflate, inflateEnd};

int zlib_raise_error(lua_State* L, int code, const char* zlib_message, int line) {
  const char* message = zlib_message != NULL ? zlib_message : MSG_NO_ZLIB_MESSAGE;
  const char* source = GIT_CORE_SOURCE_NAME;
  switch (code) {
    case Z_NEED_DICT:
      lua_pushfstring(L, MSG_Z_NEED_DICT, message, source, line);
      break;
    case Z_STREAM_ERROR:
      lua_pushfstring(L, MSG_Z_STREAM_ERROR, message, source, line);
      break;
    case Z_DATA_ERROR:
      lua_pushfstring(L, MSG_Z_DATA_ERROR, source, line);
      break;
    case Z_MEM_ERROR:
      lua_pushfstring(L, MSG_Z_MEM_ERROR, message, source, line);
      break;
    case Z_BUF_ERROR:
      lua_pushfstring(L, MSG_Z_BUF_ERROR, message, source, line);
      break;
    case Z_VERSION_ERROR:
      lua_pushfstring(L, MSG_Z_VERSION_ERROR, ZLIB_VERSION, zlibVersion(), message, source, line);
      break;
    default:
      lua_pushfstring(L, MSG_Z_UNKNOWN, code, message, source, line);
      break;
  }
  return lua_error(L);
}

static int is_failure(int result) { return result != Z_OK && result != Z_STREAM_END; }

/* Each check names its own line in the error text. */
#define CHECK_ZLIB(L, stream, result)                                               \
  do {                                                                              \
    int result_ = (result);                                                         \
    if (is_failure(result_)) zlib_raise_error(L, result_, (stream)->msg, __LINE__); \
  } while (0)

/* Truncates toward zero. Values far outside what zlib accepts are clamped to
 * values it rejects just the same, so the int conversion stays defined. */
static int truncate_to_zlib_parameter(lua_Number n) {
  if (!(n >= -1024)) return -1024; /* NaN included */
  if (n > 1024) return 1024;
  return (int)n;
}

/* A fresh record: default allocators, no input, no message. */
static z_stream* push_new_stream(lua_State* L) {
  z_stream* stream = lua_newuserdata(L, sizeof *stream);
  memset(stream, 0, sizeof *stream);
  return stream;
}

/* The metatable goes on only after a successful init: a half-made stream
 * must never reach deflateEnd/inflateEnd through __gc. */
static int push_filter(lua_State* L, const char* metatable, lua_CFunction filter) {
  luaL_getmetatable(L, metatable);
  lua_setmetatable(L, -2);
  lua_pushnil(L);
  lua_pushcclosure(L, filter, 2);
  return 1;
}

static int push_closed_answer(lua_State* L, const filter_kind* kind) {
  if (lua_isstring(L, 1)) {
    lua_pushfstring(L, MSG_ILLEGAL_STATE, kind->name);
    return lua_error(L);
  }
  lua_pushliteral(L, "");
  lua_pushboolean(L, 1);
  return 2;
}

/* Leaves the input string in SLOT_INPUT (nil when there is none) and tells
 * whether there was one. Unconsumed bytes of the previous call come first. */
static int push_input(lua_State* L) {
  int has_argument = lua_isstring(L, 1);
  int has_remainder = lua_type(L, UPVALUE_REMAINDER) == LUA_TSTRING;
  if (has_remainder && (!has_argument || lua_objlen(L, UPVALUE_REMAINDER) > 0)) lua_pushvalue(L, UPVALUE_REMAINDER);
  if (has_argument) {
    lua_pushvalue(L, 1);
    if (lua_gettop(L) > SLOT_INPUT) lua_concat(L, 2);
  }
  if (lua_gettop(L) < SLOT_INPUT) lua_pushnil(L);
  return has_argument || has_remainder;
}

static int push_totals(lua_State* L, const z_stream* stream) {
  lua_pushnumber(L, (lua_Number)stream->total_in);
  lua_pushnumber(L, (lua_Number)stream->total_out);
  return 2;
}

/* Hands zlib the next slice of the input once it has used up the last one. */
static void feed_input(z_stream* stream, size_t* unfed) {
  if (stream->avail_in > 0 || *unfed == 0) return;
  uInt slice = *unfed < GIT_CORE_ZLIB_MAX_SLICE ? (uInt)*unfed : GIT_CORE_ZLIB_MAX_SLICE;
  stream->avail_in = slice;
  *unfed -= slice;
}

/* Output of one filter call: blocks of the interpreter's string-buffer size
 * laid end to end in a userdata, then copied once into the result string.
 * (luaL_Buffer would copy every byte again each time it merges its levels.)
 * Being a userdata, the area is reclaimed by the collector if zlib or Lua
 * raises an error halfway. */
typedef struct output_area {
  char* bytes;
  size_t size;
  size_t used;
} output_area;

#define SLOT_OUTPUT 4
#define MAX_FIRST_OUTPUT_AREA ((size_t)64 << 20)

/* A guess that usually holds all of the output: inflate expands text about
 * fourfold, deflate shrinks it; too small only costs a regrowth. */
static size_t first_output_area_size(const filter_kind* kind, size_t input_len) {
  size_t guess = kind == &inflater ? input_len * 4 : input_len / 2;
  if (guess > MAX_FIRST_OUTPUT_AREA) guess = MAX_FIRST_OUTPUT_AREA;
  return guess + LUAL_BUFFERSIZE;
}

static void reserve_output_block(lua_State* L, output_area* out) {
  if (out->size - out->used >= LUAL_BUFFERSIZE) return;
  size_t size = out->size * 2 + LUAL_BUFFERSIZE;
  char* bytes = lua_newuserdata(L, size);
  if (out->used > 0) memcpy(bytes, out->bytes, out->used);
  lua_replace(L, SLOT_OUTPUT);
  out->bytes = bytes;
  out->size = size;
}

/* Runs zlib over the input, one output block per call, and pushes the output
 * string; returns zlib's last result. */
static int process_input(lua_State* L, const filter_kind* kind, z_stream* stream, size_t* unfed, int flush) {
  output_area out = {NULL, 0, 0};
  lua_pushnil(L); /* SLOT_OUTPUT */
  out.size = first_output_area_size(kind, *unfed);
  out.bytes = lua_newuserdata(L, out.size);
  lua_replace(L, SLOT_OUTPUT);
  int result;
  do {
    feed_input(stream, unfed);
    /* A flush or finish belongs after the last byte, not after every slice. */
    int mode = *unfed > 0 ? Z_NO_FLUSH : flush;
    reserve_output_block(L, &out);
    stream->next_out = (Bytef*)out.bytes + out.used;
    stream->avail_out = LUAL_BUFFERSIZE;
    result = kind->process(stream, mode);
    if (result != Z_BUF_ERROR) CHECK_ZLIB(L, stream, result);
    out.used += LUAL_BUFFERSIZE - stream->avail_out;
    /* A full block may hide more output; a used-up slice may have a successor. */
  } while (stream->avail_out == 0 || (result != Z_STREAM_END && stream->avail_in == 0 && *unfed > 0));
  lua_pushlstring(L, out.bytes, out.used);
  lua_replace(L, SLOT_OUTPUT); /* the area is garbage from here on */
  return result;
}

static void end_stream(lua_State* L, const filter_kind* kind, z_stream* stream) {
  lua_pushnil(L);
  lua_setmetatable(L, SLOT_STREAM);
  lua_pushnil(L);
  lua_replace(L, UPVALUE_STREAM);
  CHECK_ZLIB(L, stream, kind->end(stream));
}

static int run_filter(lua_State* L, const filter_kind* kind, int flush) {
  if (lua_isnil(L, UPVALUE_STREAM)) return push_closed_answer(L, kind);
  lua_settop(L, 1);
  lua_pushvalue(L, UPVALUE_STREAM); /* keeps the stream alive in this call */
  z_stream* stream = lua_touserdata(L, SLOT_STREAM);
  int has_input = push_input(L);
  size_t unfed = 0;
  const char* input = has_input ? lua_tolstring(L, SLOT_INPUT, &unfed) : NULL;

  if (unfed == 0 && flush == Z_NO_FLUSH) {
    lua_pushliteral(L, "");
    lua_pushboolean(L, 0);
    return 2 + push_totals(L, stream);
  }

  stream->next_in = (Bytef*)input;
  stream->avail_in = 0;
  int result = process_input(L, kind, stream, &unfed, flush);
  if (has_input) {
    lua_pushlstring(L, (const char*)stream->next_in, stream->avail_in + unfed);
    lua_replace(L, UPVALUE_REMAINDER);
  }
  stream->next_in = NULL; /* the input string may be collected after this call */
  stream->avail_in = 0;

  int ended = result == Z_STREAM_END;
  if (ended) end_stream(L, kind, stream);
  lua_pushboolean(L, ended);
  return 2 + push_totals(L, stream);
}

static int deflate_filter(lua_State* L) {
  static const char* const mode_names[] = {"none", "sync", "full", "finish", NULL};
  static const int modes[] = {Z_NO_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_FINISH};
  int flush = modes[luaL_checkoption(L, 2, "none", mode_names)];
  if (lua_isnoneornil(L, 1)) flush = Z_FINISH;
  return run_filter(L, &deflater, flush);
}

static int inflate_filter(lua_State* L) { return run_filter(L, &inflater, Z_NO_FLUSH); }

static int new_deflate(lua_State* L) {
  int level = truncate_to_zlib_parameter(luaL_optnumber(L, 1, Z_DEFAULT_COMPRESSION));
  z_stream* stream = push_new_stream(L);
  CHECK_ZLIB(L, stream, deflateInit(stream, level));
  return push_filter(L, DEFLATE_META, deflate_filter);
}

static int new_inflate(lua_State* L) {
  z_stream* stream = push_new_stream(L);
  int window_bits = lua_isnumber(L, 1) ? truncate_to_zlib_parameter(lua_tonumber(L, 1)) : DEFAULT_WINDOW_BITS;
  CHECK_ZLIB(L, stream, inflateInit2(stream, window_bits));
  return push_filter(L, INFLATE_META, inflate_filter);
}

int zlib_push_version_numbers(lua_State* L, const char* text) {
  int count = 0;
  while (*text != '\0') {
    if (*text < '0' || *text > '9') {
      text++;
      continue;
    }
    lua_Number value = 0;
    for (; *text >= '0' && *text <= '9'; text++) value = value * 10 + (*text - '0');
    luaL_checkstack(L, 1, "version text");
    lua_pushnumber(L, value);
    count++;
  }
  return count;
}

static int version(lua_State* L) { return zlib_push_version_numbers(L, zlibVersion()); }

/* Collection ends a stream that was dropped before it reached its end. */
static int collect_deflate_stream(lua_State* L) {
  deflateEnd(lua_touserdata(L, 1));
  return 0;
}

static int collect_inflate_stream(lua_State* L) {
  inflateEnd(lua_touserdata(L, 1));
  return 0;
}

static void create_metatable(lua_State* L, const char* name, lua_CFunction collect) {
  luaL_newmetatable(L, name);
  lua_pushcfunction(L, collect);
  lua_setfield(L, -2, "__gc");
  lua_pop(L, 1);
}

static const luaL_Reg zlib_functions[] = {
    {"deflate", new_deflate},
    {"inflate", new_inflate},
    {"version", version},
    {NULL, NULL},
};

int git_core_register_zlib(lua_State* L) {
  create_metatable(L, DEFLATE_META, collect_deflate_stream);
  create_metatable(L, INFLATE_META, collect_inflate_stream);
  luaL_register(L, NULL, zlib_functions);
  return 0;
}

int init_zlib(lua_State* L) GIT_CORE_ALIAS(git_core_register_zlib);
