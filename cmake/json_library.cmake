# The JSON library: nlohmann's header-only json (Debian package nlohmann-json3-dev).
#
# Only the library's own folder goes on the include path. On Linux its headers lie in
# /usr/include, and that folder on the path of a Windows build would put glibc's headers
# beside mingw-w64's; so the `nlohmann` folder is copied into the build tree, into a folder
# that holds nothing else. find_path looks on the build machine (NO_CMAKE_FIND_ROOT_PATH:
# the cross toolchain would search its Windows root alone), then in the usual prefixes
# (CMAKE_PREFIX_PATH, a package manager's toolchain). On Windows, when it is found nowhere,
# give the folder that holds nlohmann/json.hpp:
#   cmake -DQF_JSON_INCLUDE_DIR=C:/src/json/include ...
find_path(QF_JSON_INCLUDE_DIR nlohmann/json.hpp PATHS /usr/include /usr/local/include
          NO_CMAKE_FIND_ROOT_PATH DOC "Folder that holds nlohmann/json.hpp")
if(NOT QF_JSON_INCLUDE_DIR)
  message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev (Debian), "
                      "or set QF_JSON_INCLUDE_DIR to the folder that holds nlohmann/json.hpp")
endif()
set(qf_json_root ${CMAKE_BINARY_DIR}/json)
file(COPY ${QF_JSON_INCLUDE_DIR}/nlohmann DESTINATION ${qf_json_root})

add_library(qf_json INTERFACE)
target_include_directories(qf_json SYSTEM INTERFACE ${qf_json_root})
