# quorvel_discover_tests(target LABELS label... [TEST_LIST name]
#                        [PROPERTIES name value...]
#                        [any other gtest_discover_tests argument])
# Registers the GoogleTest cases of `target` with CTest, labelled by the layer
# they test and any other labels given (threads, for the ThreadSanitizer
# run), so that `ctest -L core` runs one layer. Every test of a Windows build
# also gets the label windows: it runs under Wine there.
#
# The layers: codec (bytes and text: the DNS wire codec, Unicode rules, JSON
# documents), client (the DNS client's exchanges over sockets), core (the
# tool's Qt-free logic), cli (dnsprop), window (the widget kit and the
# window, offscreen); beside them e2e (the test worlds), package (what is
# installed and shipped) and windows.
function(quorvel_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST_LIST" "LABELS;PROPERTIES")
  set(labels ${arg_LABELS})
  if(WIN32)
    list(APPEND labels windows)
  endif()
  set(list_var ${arg_TEST_LIST})
  if(NOT list_var)
    # One name per call, the same on every configure.
    get_property(calls DIRECTORY PROPERTY QUORVEL_DISCOVER_CALLS)
    if(NOT calls)
      set(calls 0)
    endif()
    math(EXPR calls "${calls} + 1")
    set_property(DIRECTORY PROPERTY QUORVEL_DISCOVER_CALLS ${calls})
    string(MAKE_C_IDENTIFIER "${target}_tests_${calls}" list_var)
  endif()
  set(properties)
  if(arg_PROPERTIES)
    set(properties PROPERTIES ${arg_PROPERTIES})
  endif()
  gtest_discover_tests(${target} TEST_LIST ${list_var} ${properties} ${arg_UNPARSED_ARGUMENTS})
  # gtest_discover_tests passes a property's value through as separate
  # words, so a list of labels would not survive it; the labels are set
  # afterwards instead, on the tests it found, from a file that CTest reads
  # after the one that adds them.
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${list_var}_labels.cmake")
  file(WRITE "${file}"
    "foreach(test IN LISTS ${list_var})\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${labels}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
  # The ThreadSanitizer build makes only the programs its run needs: see
  # the threads_tests target.
  if("threads" IN_LIST labels)
    set_property(GLOBAL APPEND PROPERTY QUORVEL_THREADS_TEST_TARGETS ${target})
  endif()
endfunction()
