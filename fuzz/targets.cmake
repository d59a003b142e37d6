# Fuzz targets for everything that reads bytes from outside. With the fuzz
# preset (clang) they link libFuzzer; in any other build they link a replay
# main instead, and CTest runs each over its seed corpus.
set(QUORVEL_FUZZ_TARGETS
  fuzz_read_name_rdata
  fuzz_reply
  fuzz_discovery
  fuzz_domain
  fuzz_json
  fuzz_atlas_json
  fuzz_list
  fuzz_resolvers_file
  fuzz_view_replies)

foreach(target IN LISTS QUORVEL_FUZZ_TARGETS)
  add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/${target}.cpp)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE quorcore dns_propagation dns_propagation_atlas
    dns_propagation_cli)
  quorvel_warnings(${target})
  set(corpus ${CMAKE_CURRENT_LIST_DIR}/corpus/${target})
  if(QUORVEL_BUILD_FUZZ)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    set(replay_args -runs=0 ${corpus})
  else()
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp)
    set(replay_args ${corpus})
  endif()
  if(QUORVEL_BUILD_TESTS)
    add_test(NAME fuzz_replay.${target} COMMAND ${target} ${replay_args})
    set(labels fuzz-replay codec)
    if(WIN32)
      list(APPEND labels windows)
    endif()
    set_tests_properties(fuzz_replay.${target} PROPERTIES LABELS "${labels}")
  endif()
endforeach()

add_custom_target(fuzz_targets DEPENDS ${QUORVEL_FUZZ_TARGETS})
