# The DNS client: standard library, OS sockets and libidn only.
target_sources(quorcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rdata.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/endpoint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/udp_socket_posix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/udp_socket_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/random_id.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exchange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ask_any.cpp)
if(WIN32)
  target_link_libraries(quorcore PRIVATE ws2_32 bcrypt)
endif()
