# Runs one GoogleTest program for ctest:
#   cmake -DQF_TEST_NAME=<name> -P run_gtest.cmake -- [emulator...] <program> [arguments...]
# The program passes only when it exits with status 0 and its output ends in GoogleTest's
# closing summary saying that every test it was to run did run and none failed. The exit
# status alone is not enough: a program that ends before that summary (an ExitProcess or
# std::exit deep in a test, or a stack overflow that Wine reports as status 0) has
# skipped the rest of its tests without a word.
cmake_minimum_required(VERSION 3.20)

set(command "")
set(taking OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(taking)
    # An argument's own semicolons are not list separators.
    string(REPLACE ";" "\\;" argument "${CMAKE_ARGV${i}}")
    list(APPEND command "${argument}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(taking ON)
  endif()
endforeach()
if(NOT command OR NOT QF_TEST_NAME)
  message(FATAL_ERROR "usage: cmake -DQF_TEST_NAME=<name> -P run_gtest.cmake -- <command>")
endif()

# Standard output is shown as it comes and kept for the check; standard error (Wine's own
# messages) goes straight through.
execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE output
                ECHO_OUTPUT_VARIABLE)

set(problem "")
# The closing summary is the last "[==========] ... ran." of the output: a test may print
# the captured output of a child GoogleTest run before it.
string(FIND "${output}" "[==========] " at REVERSE)
set(summary "")
if(NOT at EQUAL -1)
  string(SUBSTRING "${output}" ${at} -1 summary)
endif()
if(NOT summary MATCHES "^\\[==========\\] ([0-9]+) tests? from [0-9]+ test suites? ran\\.")
  set(problem "GoogleTest's closing summary is missing: the program ended before all of its tests ran")
else()
  set(ran ${CMAKE_MATCH_1})
  set(passed 0)
  set(skipped 0)
  if(summary MATCHES "\n\\[  PASSED  \\] ([0-9]+) tests?\\.")
    set(passed ${CMAKE_MATCH_1})
  endif()
  if(summary MATCHES "\n\\[  SKIPPED \\] ([0-9]+) tests?\\.")
    set(skipped ${CMAKE_MATCH_1})
  endif()
  math(EXPR accounted "${passed} + ${skipped}")
  if(ran EQUAL 0)
    set(problem "no test ran")
  elseif(NOT accounted EQUAL ran)
    math(EXPR failed "${ran} - ${accounted}")
    set(problem "${failed} of its ${ran} tests failed")
  endif()
endif()
if(NOT problem AND output MATCHES "\\[  FAILED  \\]")
  set(problem "a test failed")
endif()
if(NOT problem AND NOT status STREQUAL "0")
  set(problem "the program failed after its summary")
endif()

if(problem)
  message(FATAL_ERROR "${QF_TEST_NAME}: ${problem} (exit status ${status})")
endif()
