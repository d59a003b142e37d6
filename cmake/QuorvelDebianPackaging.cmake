# The Debian packages, from QuorvelPackaging.cmake in a Linux tree:
#   quorvel-dnsprop           dnsprop, its manual page and shell completions
#   quorvel-dns-propagation   the window, its desktop entry, icons and
#                             AppStream metainfo
# The shared-library dependencies of each come from dpkg-shlibdeps (package
# dpkg-dev) over the programs themselves, so they follow the libraries the
# build really linked; only what no linker sees (fonts, plug-ins, helpers)
# is named here.
include_guard(GLOBAL)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)

set(CPACK_DEBIAN_DNSPROP_PACKAGE_NAME quorvel-dnsprop)
set(CPACK_COMPONENT_DNSPROP_DESCRIPTION
    "DNS propagation check for the terminal
dnsprop asks eight public DNS resolvers (Cloudflare, Google, Quad9, OpenDNS,
AdGuard, Level3, DNS.WATCH, Comodo) and up to three of the machine's own for
one record, and tells whether their answers agree, with each resolver's
smallest TTL and response time. It can watch until a change has reached every
resolver, and write JSON for scripts. It needs no display and no Qt.")

set(CPACK_DEBIAN_DNS-PROPAGATION_PACKAGE_NAME quorvel-dns-propagation)
set(CPACK_COMPONENT_DNS-PROPAGATION_DESCRIPTION
    "DNS propagation check in a window
Type a domain, pick a record type and press Look up: the same query goes to
eight public DNS resolvers and up to three of the machine's own, every answer
is shown side by side, and one verdict says whether they agree, how they
differ, or that nobody answered. The command-line companion is in the package
quorvel-dnsprop.")
# ICU's common library and libidn, where the programs open them at first use
# rather than link them (QUORVEL_OPEN_UNICODE_LIBS), are out of
# dpkg-shlibdeps' sight: their dependencies are read here as it would read
# them, from the shlibs file of the package that ships each soname. Debian
# ships both as shared libraries, and the programs use those, never a copy.
function(quorvel_shlibs_depends out)
  set(depends "")
  foreach(path IN LISTS ARGN)
    execute_process(COMMAND dpkg-query -S ${path}
      OUTPUT_VARIABLE owner RESULT_VARIABLE failed ERROR_QUIET)
    if(failed OR NOT owner MATCHES "^([^:, ]+)(:[a-z0-9]+)?: ")
      message(WARNING "No Debian package ships ${path}: its dependency is not declared")
      continue()
    endif()
    set(package ${CMAKE_MATCH_1})
    execute_process(COMMAND dpkg-query --control-show ${package} shlibs
      OUTPUT_VARIABLE shlibs RESULT_VARIABLE failed ERROR_QUIET)
    get_filename_component(soname ${path} NAME)
    string(REGEX MATCH "^(.+)\\.so\\.(.+)$" split ${soname})
    set(name ${CMAKE_MATCH_1})
    set(version ${CMAKE_MATCH_2})
    if(failed OR NOT split OR NOT shlibs MATCHES "(^|\n)${name} ${version} ([^\n]+)")
      message(WARNING "${package} names no dependency for ${soname}: it is declared unversioned")
      list(APPEND depends ${package})
      continue()
    endif()
    list(APPEND depends "${CMAKE_MATCH_2}")
  endforeach()
  list(JOIN depends ", " joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()
set(opened_depends "")
set(opened_paths "")
if(QUORVEL_OPEN_UNICODE_LIBS)
  list(APPEND opened_paths ${QUORVEL_ICU_UC_SONAME_PATH} ${QUORVEL_LIBIDN_SONAME_PATH})
endif()
# nettle, opened at the first DS digest (QUORVEL_OPEN_NETTLE), the same way.
if(QUORVEL_OPEN_NETTLE)
  list(APPEND opened_paths ${QUORVEL_NETTLE_SONAME_PATH})
endif()
if(opened_paths)
  quorvel_shlibs_depends(opened_depends ${opened_paths})
  set(CPACK_DEBIAN_DNSPROP_PACKAGE_DEPENDS "${opened_depends}")
  string(PREPEND opened_depends ", ")
endif()
# The window's stand-in faces for Segoe UI and Consolas (quorcore/theme.h),
# which Qt finds through fontconfig rather than the linker.
set(CPACK_DEBIAN_DNS-PROPAGATION_PACKAGE_DEPENDS
    "fonts-open-sans, fonts-dejavu-core${opened_depends}")
# Wayland sessions get a native window with Qt's Wayland plug-in (X11 works
# through Xwayland without it); the footer link opens through xdg-open.
set(CPACK_DEBIAN_DNS-PROPAGATION_PACKAGE_RECOMMENDS "qt6-wayland, xdg-utils")
set(CPACK_DEBIAN_DNS-PROPAGATION_PACKAGE_SUGGESTS quorvel-dnsprop)
