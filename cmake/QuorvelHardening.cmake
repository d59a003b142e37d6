# quorvel_hardening(): Debian's hardening flags on everything built in this
# directory and below, as `dpkg-buildflags` gives them with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all (dpkg-buildflags(1)): fortified
# functions, the strong stack protector, format checks, RELRO with bind-now,
# and position-independent executables. Only the hardening flags are taken
# from it: the optimisation, the debug information and the file prefix map
# stay the build type's. Without dpkg-buildflags (another distribution) the
# same flags, as Debian 12 gives them. ELF on Linux only, with GCC or Clang;
# fortification only in the optimised build types, since glibc refuses it
# without optimisation.
include_guard(GLOBAL)

option(QUORVEL_HARDENING "Build with Debian's hardening flags (Linux)" ON)

function(quorvel_hardening)
  if(NOT QUORVEL_HARDENING OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR
     NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
  endif()
  set(compile -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat -Werror=format-security)
  set(link -Wl,-z,relro -Wl,-z,now)
  find_program(QUORVEL_DPKG_BUILDFLAGS dpkg-buildflags)
  mark_as_advanced(QUORVEL_DPKG_BUILDFLAGS)
  if(QUORVEL_DPKG_BUILDFLAGS)
    set(given "")
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${QUORVEL_DPKG_BUILDFLAGS} --get ${kind}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
      if(NOT failed)
        separate_arguments(flags UNIX_COMMAND "${flags}")
        list(APPEND given ${flags})
      endif()
    endforeach()
    set(hardening "-D_FORTIFY_SOURCE=.*|-fstack-protector.*|-fstack-clash-protection|-fcf-protection.*|-mbranch-protection=.*|-Wformat.*|-Werror=format-security")
    list(FILTER given INCLUDE REGEX "^(${hardening}|-Wl,-z,.*)$")
    if(given)
      set(compile ${given})
      list(FILTER compile EXCLUDE REGEX "^-Wl,")
      set(link ${given})
      list(FILTER link INCLUDE REGEX "^-Wl,")
    endif()
  endif()
  foreach(flag IN LISTS compile)
    if(flag MATCHES "^-D_FORTIFY_SOURCE")
      add_compile_options($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:${flag}>)
    else()
      add_compile_options(${flag})
    endif()
  endforeach()
  add_link_options(${link})
  # Debian's compilers build PIE by default; said here for the others.
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON PARENT_SCOPE)
  list(JOIN compile " " compile_text)
  list(JOIN link " " link_text)
  message(STATUS "Hardening: ${compile_text} ${link_text}")
endfunction()
