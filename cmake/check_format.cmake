# The format check, run by ctest:
#   cmake -DQF_SOURCE_DIR=<source folder> -P check_format.cmake
# Every tracked C++ file must be as clang-format writes it with the committed .clang-format.
find_program(clang_format clang-format)
if(NOT clang_format)
  message(FATAL_ERROR "clang-format is not installed (scripts/test.sh installs it)")
endif()
cmake_minimum_required(VERSION 3.20)

execute_process(COMMAND git ls-files -- "*.cpp" "*.h" WORKING_DIRECTORY ${QF_SOURCE_DIR}
                OUTPUT_VARIABLE listed RESULT_VARIABLE status ERROR_QUIET)
if(status EQUAL 0 AND listed)
  string(STRIP "${listed}" listed)
  string(REPLACE "\n" ";" files "${listed}")
else()
  # Not a Git checkout: the C++ files of the folders we write.
  file(GLOB_RECURSE files RELATIVE ${QF_SOURCE_DIR} ${QF_SOURCE_DIR}/src/*.cpp
       ${QF_SOURCE_DIR}/src/*.h ${QF_SOURCE_DIR}/tests/*.cpp ${QF_SOURCE_DIR}/tests/*.h
       ${QF_SOURCE_DIR}/tools/*.cpp ${QF_SOURCE_DIR}/tools/*.h ${QF_SOURCE_DIR}/bench/*.cpp
       ${QF_SOURCE_DIR}/bench/*.h)
endif()
list(LENGTH files count)

execute_process(COMMAND ${clang_format} --style=file --dry-run -Werror ${files}
                WORKING_DIRECTORY ${QF_SOURCE_DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Not clang-format clean (see above); clang-format -i FILE fixes one")
endif()
message(STATUS "${count} C++ files are clang-format clean")
