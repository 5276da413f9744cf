# Cross-building for Windows x86_64 with Debian's mingw-w64 (the posix thread
# model, which std::thread and std::mutex need). The libraries the build
# links come from Debian's mingw packages (/usr/x86_64-w64-mingw32) and from
# those scripts/build-windows.sh builds out of Debian's source packages into
# VISTREL_WINDOWS_DEPS.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

if(NOT VISTREL_WINDOWS_DEPS)
  set(VISTREL_WINDOWS_DEPS "$ENV{VISTREL_WINDOWS_DEPS}")
endif()
# The compiler checks read this file again in projects of their own: they
# get the folder too, or they would point pkg-config at nothing.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VISTREL_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${VISTREL_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the Windows libraries.
if(VISTREL_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} "${VISTREL_WINDOWS_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()

# Programs carry their C and C++ runtimes, so they run from any folder
# without DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${CMAKE_SHARED_LINKER_FLAGS_INIT}")
