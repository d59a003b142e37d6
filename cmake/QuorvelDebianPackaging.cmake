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
# The window's stand-in faces for Segoe UI and Consolas (quorcore/theme.h),
# which Qt finds through fontconfig rather than the linker.
set(CPACK_DEBIAN_DNS-PROPAGATION_PACKAGE_DEPENDS "fonts-open-sans, fonts-dejavu-core")
# Wayland sessions get a native window with Qt's Wayland plug-in (X11 works
# through Xwayland without it); the footer link opens through xdg-open.
set(CPACK_DEBIAN_DNS-PROPAGATION_PACKAGE_RECOMMENDS "qt6-wayland, xdg-utils")
set(CPACK_DEBIAN_DNS-PROPAGATION_PACKAGE_SUGGESTS quorvel-dnsprop)
