# quorvel_windows_resources(<target> DESCRIPTION <text> [WINDOW])
#
# Gives a Windows executable its resources (packaging/windows/program.rc.in):
# the icon at the repository root, VERSIONINFO from the project version, and
# the application manifest (packaging/windows/program.manifest.in); WINDOW
# adds per-monitor DPI awareness, for a program with a window. MinGW's
# windres embeds the manifest through the .rc; MSVC's linker embeds one of
# its own, so there the manifest is a source that it merges in. Does nothing
# off Windows. The caller enables the RC language (a file-scope command).
include_guard(GLOBAL)

function(quorvel_windows_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WINDOW" "DESCRIPTION" "")
  if(NOT WIN32)
    return()
  endif()
  set(QUORVEL_RC_NAME ${target})
  set(QUORVEL_RC_FILE_NAME ${target}.exe)
  set(QUORVEL_RC_DESCRIPTION "${arg_DESCRIPTION}")
  set(QUORVEL_RC_ICON ${PROJECT_SOURCE_DIR}/icon.ico)
  if(arg_WINDOW)
    set(QUORVEL_MANIFEST_DPI_NOTE
        "dpiAwareness PerMonitorV2 (Windows 10 1703 and later, dpiAware true/pm before):\n     the window scales itself to each monitor's DPI, as Qt 6 does, instead\n     of being stretched as a bitmap.")
    set(QUORVEL_MANIFEST_DPI "
      <dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>
      <dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2, PerMonitor</dpiAwareness>")
  else()
    set(QUORVEL_MANIFEST_DPI_NOTE "No DPI setting: a console program draws in the console's window.")
    set(QUORVEL_MANIFEST_DPI "")
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  set(QUORVEL_RC_MANIFEST ${dir}/${target}.exe.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest.in ${QUORVEL_RC_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${dir}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/${target}.rc)
  if(MSVC)
    target_sources(${target} PRIVATE ${QUORVEL_RC_MANIFEST})
  else()
    set_property(SOURCE ${dir}/${target}.rc APPEND PROPERTY COMPILE_DEFINITIONS QUORVEL_RC_MANIFEST)
  endif()
  # windres reads neither file through an #include that a depfile names.
  set_property(SOURCE ${dir}/${target}.rc APPEND PROPERTY OBJECT_DEPENDS
    ${QUORVEL_RC_ICON} ${QUORVEL_RC_MANIFEST})
endfunction()
