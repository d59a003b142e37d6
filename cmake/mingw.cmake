# Toolchain for 64-bit Windows with Debian's MinGW-w64 cross compiler (the
# POSIX-threads variant, for std::thread), against the sysroot that
# scripts/windows-deps builds from Debian's own source packages: ICU's common
# library, libidn, GoogleTest and nlohmann_json, all static.
#
# The sysroot is QUORVEL_MINGW_SYSROOT when that is set in the environment,
# otherwise the one scripts/windows-deps built last. Programs link
# statically (the C and C++ runtimes and winpthreads included), so each .exe
# runs on its own, and tests run under Wine through scripts/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORVEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORVEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVEL_MINGW_TRIPLE}-windres)

if(DEFINED ENV{QUORVEL_MINGW_SYSROOT})
  set(QUORVEL_MINGW_SYSROOT "$ENV{QUORVEL_MINGW_SYSROOT}")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(QUORVEL_MINGW_SYSROOT "$ENV{XDG_CACHE_HOME}/quorvel-mingw/current")
else()
  set(QUORVEL_MINGW_SYSROOT "$ENV{HOME}/.cache/quorvel-mingw/current")
endif()
# try_compile projects read this file again, without the environment
# the first configure had.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVEL_MINGW_SYSROOT)
if(NOT IS_DIRECTORY "${QUORVEL_MINGW_SYSROOT}/include")
  message(FATAL_ERROR "No MinGW sysroot at ${QUORVEL_MINGW_SYSROOT}: run scripts/windows-deps first")
endif()
get_filename_component(QUORVEL_MINGW_SYSROOT "${QUORVEL_MINGW_SYSROOT}" REALPATH)

# Libraries, headers and CMake packages come from the compiler's own tree and
# the sysroot only, never from the build machine's /usr; programs (pkg-config,
# the tools a build runs) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${QUORVEL_MINGW_TRIPLE} ${QUORVEL_MINGW_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt for the window, where `scripts/windows-deps --with-qt` has built it
# (QUORVEL_MINGW_QT in the environment, otherwise the last one built). Its
# build tools (moc, rcc, uic) are the build machine's own Qt, of the same
# version, from Debian's qt6-base-dev-tools.
if(DEFINED ENV{QUORVEL_MINGW_QT})
  set(QUORVEL_MINGW_QT "$ENV{QUORVEL_MINGW_QT}")
else()
  get_filename_component(QUORVEL_MINGW_QT "${QUORVEL_MINGW_SYSROOT}/../qt-current" ABSOLUTE)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVEL_MINGW_QT)
if(IS_DIRECTORY "${QUORVEL_MINGW_QT}/lib/cmake/Qt6")
  get_filename_component(QUORVEL_MINGW_QT "${QUORVEL_MINGW_QT}" REALPATH)
  list(APPEND CMAKE_FIND_ROOT_PATH ${QUORVEL_MINGW_QT})
  file(GLOB _quorvel_host_qt LIST_DIRECTORIES true /usr/lib/*/cmake/Qt6HostInfo)
  if(_quorvel_host_qt)
    list(GET _quorvel_host_qt 0 _quorvel_host_qt)
    get_filename_component(QT_HOST_PATH_CMAKE_DIR "${_quorvel_host_qt}/.." ABSOLUTE)
    set(QT_HOST_PATH /usr)
  endif()
endif()

set(ENV{PKG_CONFIG_LIBDIR} "${QUORVEL_MINGW_SYSROOT}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

get_filename_component(_quorvel_source_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_quorvel_source_root}/scripts/wine-run")
