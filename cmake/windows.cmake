# The Windows build: programs are Unicode (wmain, UTF-16 paths at the
# system's edges) and the tests run under wine, in a prefix and HOME of
# their own inside the build folder, with one wineserver for the whole run.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
set(VISTREL_WINE_DIR ${CMAKE_BINARY_DIR}/wine)
set(CMAKE_CROSSCOMPILING_EMULATOR env VISTREL_WINE_DIR=${VISTREL_WINE_DIR} sh ${CMAKE_SOURCE_DIR}/cmake/wine_run.sh)
set(ZLIB_USE_STATIC_LIBS ON)  # git/core.dll carries zlib instead of needing zlib1.dll beside it
