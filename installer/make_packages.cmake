# Stages the files that ship, then makes the MSI with wixl and the portable zip from them.
# Called by the `installer` target with WIXL, STRIP, BIN_DIR, SOURCE_DIR, ICON, VERSION and
# OUT_DIR set, and POLICY_DIR (the Group Policy template). BIN_DIR holds the programs, the databases and the custom action's DLL.
if(NOT WIXL)
  message(FATAL_ERROR "wixl was not found: install the Debian package wixl")
endif()

set(files quillfence.exe qfdb.exe defaultpage.ini searchpage.ini homepage.ini bholist.ini
    extlist.ini)
set(stage ${OUT_DIR}/stage-${VERSION})
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage}/Quillfence)
set(size 0)
foreach(name IN LISTS files)
  file(COPY ${BIN_DIR}/${name} DESTINATION ${stage}/Quillfence)
  if(name MATCHES "\\.exe$" AND STRIP)
    execute_process(COMMAND ${STRIP} --strip-unneeded ${stage}/Quillfence/${name}
                    RESULT_VARIABLE stripped)
    if(NOT stripped EQUAL 0)
      message(FATAL_ERROR "could not strip ${name}")
    endif()
  endif()
  file(SIZE ${stage}/Quillfence/${name} bytes)
  math(EXPR size "${size} + ${bytes}")
endforeach()
# What Add/Remove Programs shows, in KiB.
math(EXPR size_kb "(${size} + 1023) / 1024")
# The Group Policy template ships in both forms, in the folder layout of PolicyDefinitions.
file(COPY ${POLICY_DIR}/quillfence.admx DESTINATION ${stage}/Quillfence/PolicyDefinitions)
file(COPY ${POLICY_DIR}/en-US/quillfence.adml DESTINATION ${stage}/Quillfence/PolicyDefinitions/en-US)
file(COPY ${ICON} DESTINATION ${stage}/Quillfence)
# The custom action goes into the package itself, not onto the disk.
set(actions quillfence_actions.dll)
file(COPY ${BIN_DIR}/${actions} DESTINATION ${stage}/Quillfence)
if(STRIP)
  execute_process(COMMAND ${STRIP} --strip-unneeded ${stage}/Quillfence/${actions}
                  RESULT_VARIABLE stripped)
  if(NOT stripped EQUAL 0)
    message(FATAL_ERROR "could not strip ${actions}")
  endif()
endif()
file(COPY ${SOURCE_DIR}/quillfence.wxs DESTINATION ${stage}/Quillfence)

set(msi ${OUT_DIR}/quillfence-${VERSION}-x64.msi)
set(zip ${OUT_DIR}/quillfence-${VERSION}-x64.zip)
file(REMOVE ${msi} ${zip})
execute_process(
  COMMAND ${WIXL} -a x64 -D Version=${VERSION} -D SizeKb=${size_kb} -o ${msi} quillfence.wxs
  WORKING_DIRECTORY ${stage}/Quillfence
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT EXISTS ${msi})
  message(FATAL_ERROR "wixl failed:\n${output}")
endif()
file(REMOVE ${stage}/Quillfence/quillfence.wxs ${stage}/Quillfence/quillfence.ico
     ${stage}/Quillfence/${actions})

# The portable form: the same files in one folder, run from wherever it is unpacked.
set(zip_members)
foreach(name IN LISTS files)
  list(APPEND zip_members Quillfence/${name})
endforeach()
list(APPEND zip_members Quillfence/PolicyDefinitions/quillfence.admx
     Quillfence/PolicyDefinitions/en-US/quillfence.adml)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip ${zip_members}
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "could not make ${zip}")
endif()
file(REMOVE_RECURSE ${stage})
file(SIZE ${msi} msi_size)
file(SIZE ${zip} zip_size)
message(STATUS "${msi} (${msi_size} bytes)")
message(STATUS "${zip} (${zip_size} bytes)")
