# add_world_test(NAME <name> [HOLD <address>] [NO_IPV6] COMMAND <command> [<arg>...])
#
# Registers a test whose command runs inside a fresh test world (world.sh):
# a network namespace with only lo, the resolver addresses and real knotd
# servers. NO_IPV6 builds it with IPv6 switched off inside. The world is torn
# down after the command, whatever happens. Without root, ip or knot the test
# reports itself skipped and says why.
include_guard(GLOBAL)

function(add_world_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "NO_IPV6" "NAME;HOLD" "COMMAND")
  if(NOT arg_NAME OR NOT arg_COMMAND)
    message(FATAL_ERROR "add_world_test needs NAME and COMMAND")
  endif()
  set(hold)
  if(arg_HOLD)
    set(hold --hold ${arg_HOLD})
  endif()
  if(arg_NO_IPV6)
    list(APPEND hold --no-ipv6)
  endif()
  # Found from this file, so that tests in any folder can use it.
  add_test(NAME ${arg_NAME}
    COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/run_in_world.sh ${hold} -- ${arg_COMMAND})
  # Worlds are named after their driver's pid, so they never share anything
  # and need no resource lock.
  set_tests_properties(${arg_NAME} PROPERTIES LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 180)
endfunction()
