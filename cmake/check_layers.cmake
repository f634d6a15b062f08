# The include-direction check, run by ctest:
#   cmake -DQF_SOURCE_DIR=<source folder> -P check_layers.cmake
# Reads every include of the folders under src/ and fails on one that points the wrong
# way. The build already refuses most of them (each library sees only its own include
# folder and those it links); this also catches what a link would let through.
cmake_minimum_required(VERSION 3.20)

# What each folder may not include. The engine is the core: it knows no kind of place, and
# the places (every source and rows file, and the table they make) build on it; only the
# app wires the table into the engine, so ui knows neither the places nor their table.
# desktop (the history file, the Run value) sits beside the engine: it uses settings and
# win, ui and app use it, the engine does not.
set(forbidden_engine places ui controls app desktop)
set(forbidden_places ui controls app desktop)
set(forbidden_ui places)
set(forbidden_settings engine places ui controls app cipher desktop)
set(forbidden_cipher engine places ui controls app settings desktop)
set(forbidden_controls engine places ui app settings cipher desktop)
set(forbidden_desktop engine places ui controls app cipher)
# win: anything outside win (every other folder of the project).
file(GLOB tops RELATIVE ${QF_SOURCE_DIR} ${QF_SOURCE_DIR}/* ${QF_SOURCE_DIR}/src/*)
set(forbidden_win "")
foreach(top ${tops})
  get_filename_component(name ${top} NAME)
  if(IS_DIRECTORY ${QF_SOURCE_DIR}/${top} AND NOT name STREQUAL "win" AND NOT name MATCHES "^\\.")
    list(APPEND forbidden_win ${name})
  endif()
endforeach()

set(problems "")
set(checked 0)
foreach(folder engine places ui settings cipher controls desktop win)
  file(GLOB files ${QF_SOURCE_DIR}/src/${folder}/*.h ${QF_SOURCE_DIR}/src/${folder}/*.cpp)
  foreach(file ${files})
    math(EXPR checked "${checked} + 1")
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*" "\\1" header "${line}")
      # "src/ui/x.h" and "../ui/x.h" name the folder as much as "ui/x.h" does.
      string(REGEX REPLACE "^((\\.\\./)|(src/))+" "" named "${header}")
      if(NOT named MATCHES "/")
        continue()
      endif()
      string(REGEX MATCH "^[^/]+" top "${named}")
      if(top IN_LIST forbidden_${folder})
        file(RELATIVE_PATH where ${QF_SOURCE_DIR} ${file})
        string(APPEND problems "  ${where} includes \"${header}\": ${folder} may not include ${top}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "No sources found under ${QF_SOURCE_DIR}/src")
endif()
if(problems)
  message(FATAL_ERROR "Includes in the wrong direction:\n${problems}")
endif()
message(STATUS "${checked} files of engine, places, ui, settings, cipher, controls, desktop and win include in the allowed direction")
