# quorvel_manual(<source.1.in> COMPONENT <component>)
#
# Builds a manual page from its hand-written roff source, with @PROJECT_VERSION@
# filled in, and installs it compressed (gzip -9n, as man-db and Debian expect)
# in section 1 with the given install component. Does nothing off Unix.
include_guard(GLOBAL)

function(quorvel_manual source)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "COMPONENT" "")
  if(NOT UNIX)
    return()
  endif()
  get_filename_component(name ${source} NAME_WLE)
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${name})
  configure_file(${source} ${page} @ONLY)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND gzip -9 -n -k -f ${page}
    DEPENDS ${page} VERBATIM)
  add_custom_target(${name}-manual ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${arg_COMPONENT})
endfunction()
