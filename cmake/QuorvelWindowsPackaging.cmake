# The Windows packages, from QuorvelPackaging.cmake in a Windows tree:
#   quorvel-dnsprop-<version>-win64.zip          dnsprop.exe, LICENSE.txt, README.txt
#   quorvel-dns-propagation-<version>-win64.zip  the window, its icon, the same two
#                                                 (when the window is built)
#   quorvel-dns-propagation-<version>-setup.exe  an installer for both
# Every .exe is stripped of its debugging information. The window's Qt is
# inside it (the cross build links Qt statically); a Qt of DLLs is copied
# beside it by the window's install rules.
#
# The installer is made by NSIS's makensis (Debian: nsis) from
# packaging/windows/NSIS.template.in, in place of CPack's own template, which
# installs for all users and asks for administrator rights. This one
# installs for the user alone, where Windows keeps per-user programs
# (%LOCALAPPDATA%\Programs, FOLDERID_UserProgramFiles), registers its
# uninstaller under HKCU, puts the window in the Start menu, adds the folder
# to the user's PATH only when asked (a choice on the components page, or
# /ADDTOPATH on the command line), and takes all of it away again on
# uninstall.
include_guard(GLOBAL)

# Each component has its licence and README, so that each ZIP has them.
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt
               ${PROJECT_BINARY_DIR}/packaging/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/packaging/LICENSE.txt
               COPYONLY)
foreach(component ${CPACK_COMPONENTS_ALL})
  install(FILES ${PROJECT_BINARY_DIR}/packaging/LICENSE.txt ${PROJECT_BINARY_DIR}/packaging/README.txt
          DESTINATION . COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Quorvel DNS Propagation")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "QuorvelDnsPropagation")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_BINARY_DIR}/packaging/LICENSE.txt)

# One ZIP per component, each with the program's files at its top.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_DNSPROP_FILE_NAME quorvel-dnsprop-${PROJECT_VERSION}-win64)
set(CPACK_ARCHIVE_DNS_PROPAGATION_FILE_NAME quorvel-dns-propagation-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)

set(CPACK_COMPONENT_DNSPROP_DISPLAY_NAME "dnsprop (command line)")
set(CPACK_COMPONENT_DNSPROP_DESCRIPTION
    "dnsprop.exe: the propagation check for a terminal or a script.")
set(CPACK_COMPONENT_DNS_PROPAGATION_DISPLAY_NAME "Quorvel DNS Propagation (window)")
set(CPACK_COMPONENT_DNS_PROPAGATION_DESCRIPTION
    "The window: type a domain, pick a record type, and compare every resolver's answer.")

set(CPACK_NSIS_COMPONENT_INSTALL ON)
set(CPACK_NSIS_PACKAGE_NAME "Quorvel DNS Propagation")
set(CPACK_NSIS_DISPLAY_NAME "Quorvel DNS Propagation")
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/icon.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/icon.ico)
set(CPACK_NSIS_URL_INFO_ABOUT "https://quorvel.com")
set(CPACK_NSIS_CONTACT "support@quorvel.com")
# The window's entry in the Start menu, when it is installed.
if(QUORVEL_BUILD_UI)
  set(CPACK_NSIS_WINDOW_EXE dns-propagation.exe)
endif()
# makensis finds the template here before CPack's own.
list(PREPEND CPACK_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging/windows)
# The installer's own name, read when CPack runs its NSIS step.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/windows/cpack_options.cmake)
