# The tool's logic without a display: normalisation, discovery, the lookup
# job (with a fake ask, so no network) and the verdict.
add_executable(dns_propagation_tests
  ${CMAKE_CURRENT_LIST_DIR}/normalise_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ipconfig_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resolv_conf_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lookup_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/verdict_test.cpp)
target_link_libraries(dns_propagation_tests PRIVATE dns_propagation GTest::gmock GTest::gtest_main)
gtest_discover_tests(dns_propagation_tests)
