# Compiles a copy of the public suffix list into the program: run as a script with
# QF_LIST (the list's file) and QF_OUT (the C++ file to write). The rules go in one text,
# one rule a line, with the list's date (the day its file was written).
file(STRINGS "${QF_LIST}" lines ENCODING UTF-8)
set(body "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^//")
    continue()
  endif()
  string(REGEX REPLACE "[ \t].*$" "" rule "${line}")
  string(REPLACE "\\" "\\\\" rule "${rule}")
  string(REPLACE "\"" "\\\"" rule "${rule}")
  string(APPEND body "    \"${rule}\\n\"\n")
endforeach()
file(TIMESTAMP "${QF_LIST}" date "%Y-%m-%d" UTC)
file(WRITE "${QF_OUT}.tmp"
  "// Made at build time from the public suffix list; not edited by hand.\n"
  "namespace quillfence {\n"
  "extern const char kPublicSuffixDate[] = \"${date}\";\n"
  "extern const char kPublicSuffixRules[] =\n${body}    \"\";\n"
  "}  // namespace quillfence\n")
file(RENAME "${QF_OUT}.tmp" "${QF_OUT}")
