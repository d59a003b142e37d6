# dnsprop's logic: option parsing, formatting, watching and whole runs with a
# scripted set of resolvers, so no network is needed.
add_executable(dnsprop_tests
  ${CMAKE_CURRENT_LIST_DIR}/cli/options_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/report_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/watch_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli/app_test.cpp)
target_link_libraries(dnsprop_tests PRIVATE dns_propagation_cli GTest::gtest_main)
gtest_discover_tests(dnsprop_tests)
