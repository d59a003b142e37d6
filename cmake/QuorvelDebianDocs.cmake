# What Debian puts beside every package's files (Debian Policy 12.5 and
# 12.7): /usr/share/doc/<package>/copyright in the machine-readable format
# (https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/),
# made from LICENSE so that the two never differ, and changelog.Debian.gz
# for the package's own version, and the package's lintian overrides.
# Installed with the package's component, so `cmake --install` puts the
# licence beside the programs too.
include_guard(GLOBAL)

function(quorvel_package_docs)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "COMPONENT;PACKAGE;VERSION" "")
  set(out ${PROJECT_BINARY_DIR}/package-docs/${arg_PACKAGE})
  file(MAKE_DIRECTORY ${out})

  # The licence's first lines name it and its holder; the text after the
  # copyright line is the licence itself, each line indented and each blank
  # line a lone "." as a field of a control file takes them.
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE licence)
  set(holder "")
  set(text "")
  set(in_text OFF)
  foreach(line IN LISTS licence)
    if(line MATCHES "^Copyright \\(c\\) (.+)$")
      set(holder ${CMAKE_MATCH_1})
      set(in_text ON)
    elseif(in_text)
      if(line STREQUAL "")
        string(APPEND text " .\n")
      else()
        string(APPEND text " ${line}\n")
      endif()
    endif()
  endforeach()
  string(REGEX REPLACE "^ \\.\n" "" text "${text}")
  if(holder STREQUAL "" OR text STREQUAL "")
    message(FATAL_ERROR "LICENSE has no \"Copyright (c) ...\" line followed by its text")
  endif()
  # Debian names the MIT licence of this text Expat.
  file(WRITE ${out}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_DESCRIPTION}
Upstream-Contact: ${QUORVEL_PACKAGE_MAINTAINER}
Source: ${CPACK_PACKAGE_HOMEPAGE_URL}

Files: *
Copyright: ${holder}
License: Expat

License: Expat
${text}")

  set(QUORVEL_DEB_PACKAGE ${arg_PACKAGE})
  set(QUORVEL_DEB_VERSION ${arg_VERSION})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${out}/changelog.Debian @ONLY)
  # gzip -9n: the best compression, and no name or time stamp, so that the
  # package builds the same twice.
  add_custom_command(OUTPUT ${out}/changelog.Debian.gz
    COMMAND gzip -9 -n -k -f ${out}/changelog.Debian
    DEPENDS ${out}/changelog.Debian VERBATIM)
  add_custom_target(${arg_PACKAGE}-changelog ALL DEPENDS ${out}/changelog.Debian.gz)
  install(FILES ${out}/copyright ${out}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${arg_PACKAGE} COMPONENT ${arg_COMPONENT})
  # The tags of Debian's checker that do not apply to a package outside
  # Debian's archive, each with its reason.
  set(overrides ${PROJECT_SOURCE_DIR}/packaging/debian/${arg_PACKAGE}.lintian-overrides)
  if(EXISTS ${overrides})
    install(FILES ${overrides} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
            RENAME ${arg_PACKAGE} COMPONENT ${arg_COMPONENT})
  endif()
endfunction()
