# The reference LZ4 library, for Firefox's compressed files (search.json.mozlz4): lz4.c and
# lz4.h of Debian's `lz4` source package, the version the system's liblz4 is built from,
# compiled here with the mingw toolchain. Debian ships no Windows build of it, and its
# liblz4-dev holds the Linux library alone. scripts/lib.sh fetches the sources once
# (qf_fetch_lz4) and names their folder in the environment variable QF_LZ4_DIR; on
# Windows, give the folder that holds lz4.c and lz4.h of a release:
#   cmake -DQF_LZ4_DIR=C:/src/lz4/lib ...
set(QF_LZ4_DIR "$ENV{QF_LZ4_DIR}" CACHE PATH "Folder that holds lz4.c and lz4.h")
if(NOT QF_LZ4_DIR AND DEFINED ENV{QF_LZ4_DIR})
  set(QF_LZ4_DIR "$ENV{QF_LZ4_DIR}" CACHE PATH "Folder that holds lz4.c and lz4.h" FORCE)
endif()
if(NOT EXISTS "${QF_LZ4_DIR}/lz4.c" OR NOT EXISTS "${QF_LZ4_DIR}/lz4.h")
  message(FATAL_ERROR "lz4.c and lz4.h not found in '${QF_LZ4_DIR}': run scripts/test.sh "
                      "(it fetches Debian's lz4 sources), or set QF_LZ4_DIR")
endif()
# Only lz4.h goes on the include path, alone in a folder of its own.
set(qf_lz4_root ${CMAKE_BINARY_DIR}/lz4)
file(COPY ${QF_LZ4_DIR}/lz4.h DESTINATION ${qf_lz4_root})
add_library(qf_lz4 STATIC ${QF_LZ4_DIR}/lz4.c)
target_include_directories(qf_lz4 SYSTEM PUBLIC ${qf_lz4_root})
