# quorvel_warnings(<target>...): the project's warnings on its own targets,
# per compiler, with -Werror (/WX) when QUORVEL_WERROR is on. Set per target,
# so a parent project that adds this one keeps its own flags, and third-party
# code compiled here (GoogleTest's main, say) is left alone.
include_guard(GLOBAL)

function(quorvel_warnings)
  foreach(target IN LISTS ARGN)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
      target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wshadow)
      if(QUORVEL_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
      endif()
    elseif(MSVC)
      # /utf-8: the sources are UTF-8, and so are the narrow strings the
      # program keeps ("\u2014" in a literal); MSVC otherwise reads both in
      # the machine's ANSI code page.
      target_compile_options(${target} PRIVATE /W4 /permissive- /utf-8)
      if(QUORVEL_WERROR)
        target_compile_options(${target} PRIVATE /WX)
      endif()
    endif()
  endforeach()
endfunction()
