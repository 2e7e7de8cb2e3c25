# Registers one test per GoogleTest suite of a window test program. CTest
# reads this file before it runs any test (it is one of the directory's
# TEST_INCLUDE_FILES) with these set:
#   SUITE_PROGRAM  the test program
#   SUITE_LIST     the file of tests written here, rewritten when the
#                  program is newer
#   SUITE_WORKDIR  the folder the tests run in
#   SUITE_LABELS   their labels
#   SUITE_TIMEOUT  seconds a whole suite may take
# A suite runs in one process: starting the window system once a suite
# instead of once a test takes about a third of a second a test.

if(NOT EXISTS "${SUITE_PROGRAM}")
  # Not built: one test that fails and names the program.
  add_test("${SUITE_PROGRAM}" "${SUITE_PROGRAM}")
  return()
endif()

if(NOT EXISTS "${SUITE_LIST}" OR "${SUITE_PROGRAM}" IS_NEWER_THAN "${SUITE_LIST}")
  # Listing the tests needs no display.
  execute_process(
    COMMAND "${SUITE_PROGRAM}" --gtest_list_tests
    WORKING_DIRECTORY "${SUITE_WORKDIR}"
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE listed
    TIMEOUT 120)
  if(NOT listed EQUAL 0)
    message(FATAL_ERROR "cannot list the tests of ${SUITE_PROGRAM} (${listed}):\n${listing}${listing_errors}")
  endif()
  # A suite is a line that does not start with a space: its name, a dot,
  # and for typed suites a comment after it.
  string(REPLACE ";" " " listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(content "# Written from the test list of ${SUITE_PROGRAM}.\n")
  set(count 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
      set(suite "${CMAKE_MATCH_1}")
      set(name "${suite}.*")
      string(APPEND content
        "add_test([==[${name}]==] [==[${SUITE_PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${SUITE_LABELS}]==] TIMEOUT ${SUITE_TIMEOUT}"
        " WORKING_DIRECTORY [==[${SUITE_WORKDIR}]==])\n")
      if(suite MATCHES "(^|/)DISABLED_")
        string(APPEND content "set_tests_properties([==[${name}]==] PROPERTIES DISABLED TRUE)\n")
      endif()
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "${SUITE_PROGRAM} lists no test suite")
  endif()
  file(WRITE "${SUITE_LIST}" "${content}")
endif()
include("${SUITE_LIST}")
