# The propagation window on Qt's offscreen platform, with a fake ask so that
# no test sends a packet anywhere.
add_executable(window_tests
  ${CMAKE_CURRENT_LIST_DIR}/window/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window/window_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window/paint_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window/shutdown_test.cpp)
target_link_libraries(window_tests PRIVATE dns_propagation_window Qt6::Test GTest::gtest)
target_include_directories(window_tests PRIVATE ${PROJECT_SOURCE_DIR})
set_target_properties(window_tests PROPERTIES AUTOMOC OFF)

set(window_test_env ENVIRONMENT QT_QPA_PLATFORM=offscreen)
# Tests that run lookup jobs on their own threads carry the "threads" label.
set(window_job_tests "LookupJob.*:Shutdown.*")
gtest_discover_tests(window_tests TEST_FILTER "-${window_job_tests}"
  PROPERTIES ${window_test_env})
gtest_discover_tests(window_tests TEST_FILTER "${window_job_tests}"
  PROPERTIES ${window_test_env} LABELS threads)
