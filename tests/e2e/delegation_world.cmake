# add_delegation_world_test(NAME <name> [NO_IPV6] [SIGNED] COMMAND <command> [<arg>...])
#
# Registers a test whose command runs inside a fresh delegation world
# (delegation_world.sh): a network namespace with only lo, a DNS tree of its
# own from the root down on knotd, NSD and BIND, and eleven unbound caches
# resolving from that root. NO_IPV6 builds it with IPv6 switched off inside;
# SIGNED builds the signed world (a DNSSEC chain from the root, a trust
# anchor, a validating cache on 10.53.0.4).
# The world is torn down after the command, whatever happens. Without root
# or one of the programs the test reports itself skipped and says why.
include_guard(GLOBAL)

function(add_delegation_world_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "NO_IPV6;SIGNED" "NAME" "COMMAND")
  if(NOT arg_NAME OR NOT arg_COMMAND)
    message(FATAL_ERROR "add_delegation_world_test needs NAME and COMMAND")
  endif()
  set(options)
  if(arg_NO_IPV6)
    list(APPEND options --no-ipv6)
  endif()
  if(arg_SIGNED)
    list(APPEND options --signed)
  endif()
  # Found from this file, so that tests in any folder can use it.
  add_test(NAME ${arg_NAME}
    COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/run_in_delegation_world.sh ${options} -- ${arg_COMMAND})
  # Worlds are named after their driver's pid, so they never share anything
  # and need no resource lock.
  set_tests_properties(${arg_NAME} PROPERTIES LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 180)
endfunction()
