# Cross build for Windows x64 with the MinGW-w64 toolchain (posix threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# The libraries of the desktop programs, built for this toolchain by scripts/windows-deps
# into one prefix outside the checkout; SUITE_WINDOWS_DEPS (in the environment or given at
# the first configure) names another.
if(NOT DEFINED CACHE{SUITE_WINDOWS_DEPS})
  if(DEFINED ENV{SUITE_WINDOWS_DEPS} AND NOT "$ENV{SUITE_WINDOWS_DEPS}" STREQUAL "")
    set(prefix "$ENV{SUITE_WINDOWS_DEPS}")
  elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(prefix "$ENV{XDG_CACHE_HOME}/zelto-suite/windows-deps")
  else()
    set(prefix "$ENV{HOME}/.cache/zelto-suite/windows-deps")
  endif()
  set(SUITE_WINDOWS_DEPS "${prefix}" CACHE PATH "Prefix of the Windows libraries")
  unset(prefix)
endif()
# The toolchain file is read again by every try_compile: keep its variables.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SUITE_WINDOWS_DEPS)

set(CMAKE_PREFIX_PATH ${SUITE_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH ${SUITE_WINDOWS_DEPS} /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the prefix's own .pc files only, never the machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${SUITE_WINDOWS_DEPS}/lib/pkgconfig:${SUITE_WINDOWS_DEPS}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
# Qt's build tools (moc, rcc, uic) and protoc with its gRPC plug-in run on this machine.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
