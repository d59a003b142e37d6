# Read by CPack for each generator (CPACK_PROJECT_CONFIG_FILE): the
# installer is named for what it does, the ZIP files for what they hold.
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "quorvel-dns-propagation-${CPACK_PACKAGE_VERSION}-setup")
endif()
