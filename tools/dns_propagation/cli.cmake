# dnsprop: the propagation check for a terminal, on the same core as the
# window and without Qt.
add_library(dns_propagation_cli STATIC
  ${CMAKE_CURRENT_LIST_DIR}/cli/app.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/printable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/query.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/terminal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/terminal_posix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/terminal_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/watch.cpp)
target_link_libraries(dns_propagation_cli PUBLIC dns_propagation)
if(WIN32)
  # CommandLineToArgvW
  target_link_libraries(dns_propagation_cli PRIVATE shell32)
endif()

add_executable(dnsprop ${CMAKE_CURRENT_LIST_DIR}/cli/dnsprop_main.cpp)
target_link_libraries(dnsprop PRIVATE dns_propagation_cli)
install(TARGETS dnsprop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
