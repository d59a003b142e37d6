# Per-user storage and JSON documents. Both platform files are listed; each
# compiles to nothing on the other platform.
target_sources(quorcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform_fs_posix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform_fs_win.cpp)
if(WIN32)
  target_link_libraries(quorcore PRIVATE shell32 ole32)
endif()
