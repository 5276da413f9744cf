/* Every text the module raises, spelled exactly as Lua code sees it. */
#ifndef GIT_CORE_MESSAGES_H
#define GIT_CORE_MESSAGES_H

/* The single %s carries the reason text; the three strings below are worded to fit there. */
#define MSG_SELFTEST_FAILED "bit library self-test failed (%s)"
#define MSG_SELFTEST_SINGLE_PRECISION "use D3DCREATE_FPU_PRESERVE with DirectX"
#define MSG_SELFTEST_SWAPPED_DOUBLE "not compiled with SWAPPED_DOUBLE"
#define MSG_SELFTEST_INCOMPATIBLE "compiled with incompatible luaconf.h"

/* The %s receives the filter kind's name ("deflate" or "inflate"), so one text serves both stream
   kinds. */
#define MSG_ILLEGAL_STATE "IllegalState: calling %s function when stream was previously closed"

/* Each zlib text takes the zlib message, then the source name, then the line, except
   MSG_Z_DATA_ERROR, which leaves out the message, and MSG_Z_VERSION_ERROR, which first takes the
   compile-time and run-time versions. */
#define MSG_Z_NEED_DICT "RequiresDictionary: input stream requires a dictionary to be deflated (%s) at %s line %d"
#define MSG_Z_STREAM_ERROR "InternalError: inconsistent internal zlib stream (%s) at %s line %d"
#define MSG_Z_DATA_ERROR "InvalidInput: input string does not conform to zlib format or checksum failed at %s line %d"
#define MSG_Z_MEM_ERROR "OutOfMemory: not enough memory (%s) at %s line %d"
#define MSG_Z_BUF_ERROR "InternalError: no progress possible (%s) at %s line %d"
#define MSG_Z_VERSION_ERROR \
  "IncompatibleLibrary: built with version %s, but dynamically linked with version %s (%s) at %s line %d"
#define MSG_Z_UNKNOWN "ZLibError: unknown code %d (%s) at %s line %d"

/* zlib leaves its message pointer NULL for most failures. */
#define MSG_NO_ZLIB_MESSAGE "(null)"

#endif
