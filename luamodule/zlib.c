/* Streaming zlib compression and decompression for Lua: "deflate",
 * "inflate", "version" and the filter closures they return. */
#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <lauxlib.h>
#include <zlib.h>

#include "core_internal.h"
#include "messages.h"

#define DEFLATE_META "lz.deflate.meta"
#define INFLATE_META "lz.inflate.meta"
#define OUTPUT_META "git.core.zlib.output"
#define PACER_KEY "git.core.zlib.pacer"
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

/* What the collector has been told of zlib's memory, one per Lua state
 * (kept in the registry). */
typedef struct gc_pacer {
  size_t owed_kb;    /* zlib's allocations since a collection cycle ended */
  size_t allowed_kb; /* how much of it may accumulate before collecting */
} gc_pacer;

/* A zlib stream and the allocator its memory comes from: the Lua state's,
 * as it was when the stream was made, so that a host's allocator sees (and
 * may limit) zlib's memory and every block goes back where it came from. */
typedef struct stream_record {
  z_stream stream; /* first: the userdata's address is the stream's */
  lua_Alloc alloc;
  void* alloc_ud;
  gc_pacer* pacer;
  size_t unreported; /* bytes zlib took that the pacer has not been told of */
} stream_record;

/* Each block zlib asks for starts with its size, which the allocator needs
 * back when the block is freed. */
typedef union block_header {
  size_t size;
  max_align_t alignment;
} block_header;

static voidpf allocate_for_zlib(voidpf opaque, uInt items, uInt size) {
  stream_record* record = opaque;
  if (size != 0 && items > (SIZE_MAX - sizeof(block_header)) / size) return Z_NULL;
  size_t total = sizeof(block_header) + (size_t)items * size;
  block_header* block = record->alloc(record->alloc_ud, NULL, 0, total);
  if (block == NULL) return Z_NULL;
  block->size = total;
  record->unreported += total;
  return block + 1;
}

static void free_for_zlib(voidpf opaque, voidpf address) {
  stream_record* record = opaque;
  block_header* block = (block_header*)address - 1;
  record->alloc(record->alloc_ud, block, block->size, 0);
}

/* The collector counts only what Lua allocates itself: left alone, it would
 * run only when Lua's own data has doubled, however much memory dropped
 * streams hold. So once zlib has taken half as much as the Lua heap held
 * after the last cycle we drove (zlib's garbage and Lua's own then grow
 * together within the doubling the collector allows), every allocation is
 * paid for with a step of the work that much Lua allocation would bring,
 * until the cycle ends. Called with the stream in a consistent state, since
 * the step may run finalizers. */
static void report_zlib_memory(lua_State* L, stream_record* record) {
  size_t kilobytes = record->unreported >> 10;
  if (kilobytes == 0) return;
  record->unreported &= 1023;
  gc_pacer* pacer = record->pacer;
  pacer->owed_kb += kilobytes;
  if (pacer->owed_kb < pacer->allowed_kb) return;
  if (lua_gc(L, LUA_GCSTEP, kilobytes < INT_MAX ? (int)kilobytes : INT_MAX)) {
    pacer->owed_kb = 0;
    pacer->allowed_kb = (size_t)lua_gc(L, LUA_GCCOUNT, 0) / 2;
  }
}

static void create_pacer(lua_State* L) {
  gc_pacer* pacer = lua_newuserdata(L, sizeof *pacer);
  pacer->owed_kb = 0;
  pacer->allowed_kb = (size_t)lua_gc(L, LUA_GCCOUNT, 0) / 2;
  lua_setfield(L, LUA_REGISTRYINDEX, PACER_KEY);
}

static gc_pacer* state_pacer(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, PACER_KEY);
  gc_pacer* pacer = lua_touserdata(L, -1);
  lua_pop(L, 1);
  return pacer;
}

/* A fresh record: the state's allocator, no input, no message. */
static stream_record* push_new_stream(lua_State* L) {
  stream_record* record = lua_newuserdata(L, sizeof *record);
  memset(record, 0, sizeof *record);
  record->alloc = lua_getallocf(L, &record->alloc_ud);
  record->pacer = state_pacer(L);
  record->stream.zalloc = allocate_for_zlib;
  record->stream.zfree = free_for_zlib;
  record->stream.opaque = record;
  return record;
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
 * laid end to end in one area, then copied once into the result string.
 * (luaL_Buffer would copy every byte again each time it merges its levels.)
 * The area grows by reallocation through the state's allocator, which moves
 * a large block by remapping its pages rather than copying them, so a call
 * peaks near twice its output. It is held by a userdata whose collection
 * frees it if zlib or Lua raises an error halfway. */
typedef struct output_area {
  lua_Alloc alloc;
  void* alloc_ud;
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

static void resize_output_area(lua_State* L, output_area* out, size_t size) {
  if (size == 0 && out->bytes == NULL) return;
  char* bytes = out->alloc(out->alloc_ud, out->bytes, out->size, size);
  if (bytes == NULL && size > 0) {
    lua_pushliteral(L, "not enough memory");
    lua_error(L);
  }
  out->bytes = bytes;
  out->size = size;
}

static int collect_output_area(lua_State* L) {
  output_area* out = lua_touserdata(L, 1);
  resize_output_area(L, out, 0);
  return 0;
}

static output_area* push_output_area(lua_State* L, const stream_record* record, size_t size) {
  output_area* out = lua_newuserdata(L, sizeof *out);
  memset(out, 0, sizeof *out);
  out->alloc = record->alloc;
  out->alloc_ud = record->alloc_ud;
  luaL_getmetatable(L, OUTPUT_META);
  lua_setmetatable(L, -2);
  resize_output_area(L, out, size);
  return out;
}

/* Grows by half: a large area's unused end is never touched, but the
 * allocator counts it. */
static void reserve_output_block(lua_State* L, output_area* out) {
  if (out->size - out->used >= LUAL_BUFFERSIZE) return;
  resize_output_area(L, out, out->size + out->size / 2 + LUAL_BUFFERSIZE);
}

/* Runs zlib over the input, one output block per call, and pushes the output
 * string; returns zlib's last result. */
static int process_input(lua_State* L, const filter_kind* kind, stream_record* record, size_t* unfed, int flush) {
  z_stream* stream = &record->stream;
  output_area* out = push_output_area(L, record, first_output_area_size(kind, *unfed)); /* SLOT_OUTPUT */
  int result;
  do {
    feed_input(stream, unfed);
    /* A flush or finish belongs after the last byte, not after every slice. */
    int mode = *unfed > 0 ? Z_NO_FLUSH : flush;
    reserve_output_block(L, out);
    stream->next_out = (Bytef*)out->bytes + out->used;
    stream->avail_out = LUAL_BUFFERSIZE;
    result = kind->process(stream, mode);
    if (result != Z_BUF_ERROR) CHECK_ZLIB(L, stream, result);
    out->used += LUAL_BUFFERSIZE - stream->avail_out;
    /* A full block may hide more output; a used-up slice may have a successor. */
  } while (stream->avail_out == 0 || (result != Z_STREAM_END && stream->avail_in == 0 && *unfed > 0));
  lua_pushlstring(L, out->bytes, out->used);
  resize_output_area(L, out, 0);
  lua_replace(L, SLOT_OUTPUT);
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
  stream_record* record = lua_touserdata(L, SLOT_STREAM);
  z_stream* stream = &record->stream;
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
  int result = process_input(L, kind, record, &unfed, flush);
  int ended = result == Z_STREAM_END;
  if (ended) {
    lua_pushnil(L); /* bytes after the end are never read: not kept */
    lua_replace(L, UPVALUE_REMAINDER);
  } else if (has_input) {
    lua_pushlstring(L, (const char*)stream->next_in, stream->avail_in + unfed);
    lua_replace(L, UPVALUE_REMAINDER);
  }
  stream->next_in = NULL; /* the input string may be collected after this call */
  stream->avail_in = 0;

  if (ended) end_stream(L, kind, stream);
  report_zlib_memory(L, record);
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
  stream_record* record = push_new_stream(L);
  CHECK_ZLIB(L, &record->stream, deflateInit(&record->stream, level));
  push_filter(L, DEFLATE_META, deflate_filter);
  report_zlib_memory(L, record);
  return 1;
}

static int new_inflate(lua_State* L) {
  stream_record* record = push_new_stream(L);
  int window_bits = lua_isnumber(L, 1) ? truncate_to_zlib_parameter(lua_tonumber(L, 1)) : DEFAULT_WINDOW_BITS;
  CHECK_ZLIB(L, &record->stream, inflateInit2(&record->stream, window_bits));
  push_filter(L, INFLATE_META, inflate_filter);
  report_zlib_memory(L, record);
  return 1;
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
  stream_record* record = lua_touserdata(L, 1);
  deflateEnd(&record->stream);
  return 0;
}

static int collect_inflate_stream(lua_State* L) {
  stream_record* record = lua_touserdata(L, 1);
  inflateEnd(&record->stream);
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
  create_metatable(L, OUTPUT_META, collect_output_area);
  lua_getfield(L, LUA_REGISTRYINDEX, PACER_KEY);
  if (lua_isnil(L, -1)) create_pacer(L);
  lua_pop(L, 1);
  luaL_register(L, NULL, zlib_functions);
  return 0;
}

int init_zlib(lua_State* L) GIT_CORE_ALIAS(git_core_register_zlib);
