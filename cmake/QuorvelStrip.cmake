# quorvel_strip_sections(<target> COMPONENT <component>): a stripped install
# (cpack, `cmake --install --strip`) of the program also loses the .comment
# and .note sections, which only name the compilers that built it, as
# Debian's dh_strip removes them (lintian: binary-has-unneeded-section).
# Declared after the program's install(TARGETS), so that it runs after it.
include_guard(GLOBAL)

function(quorvel_strip_sections target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "COMPONENT" "")
  if(NOT CMAKE_STRIP OR WIN32 OR APPLE)
    return()
  endif()
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      set(program \"${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\")
      if(NOT IS_ABSOLUTE \"\${program}\")
        set(program \"\${CMAKE_INSTALL_PREFIX}/\${program}\")
      endif()
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${program}\" RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR \"cannot strip the sections of \${program}\")
      endif()
    endif()" COMPONENT ${arg_COMPONENT})
endfunction()
