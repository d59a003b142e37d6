# Roster, normalisation, discovery, lookup job and verdict: the tool's logic
# without a display.
target_sources(dns_propagation PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/normalise.cpp
  ${CMAKE_CURRENT_LIST_DIR}/discovery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_resolvers_posix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_resolvers_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lookup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lookup_default.cpp
  ${CMAKE_CURRENT_LIST_DIR}/verdict.cpp)
