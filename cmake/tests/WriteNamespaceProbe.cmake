# Writes the source of a namespace probe (jhost_add_namespace_probe in cmake/JHost.cmake).
#   cmake "-DHEADERS=a.h|b.h" -DOUTPUT=probe.cpp -P WriteNamespaceProbe.cmake
# A class is taken from a line that starts with its keyword and is not a declaration alone
# ("class X;"): the classes of a namespace's top level, as the project formats them (nested ones
# are indented).
string(REPLACE "|" ";" headers "${HEADERS}")
set(keyword "(enum class|enum struct|class|struct|union|enum)")
set(includes "")
set(classes "")
foreach(header ${headers})
  string(APPEND includes "#include \"${header}\"\n")
  file(STRINGS ${header} lines REGEX "^${keyword} [A-Za-z_][A-Za-z0-9_]*")
  foreach(line ${lines})
    if(line MATCHES "^[a-z ]+ [A-Za-z_][A-Za-z0-9_]*;")
      continue()
    endif()
    string(REGEX REPLACE "^${keyword} ([A-Za-z_][A-Za-z0-9_]*).*" "\\2" class "${line}")
    list(APPEND classes ${class})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES classes)

string(CONCAT probe
  "// Written by cmake/tests/WriteNamespaceProbe.cmake: each name below is ambiguous, and this\n"
  "// fails to compile, when one of these headers defines that class in the global namespace.\n"
  "${includes}\nnamespace jhost_namespace_probe {\n")
foreach(class ${classes})
  string(APPEND probe "struct ${class} {};\n")
endforeach()
string(APPEND probe "}  // namespace jhost_namespace_probe\n\nusing namespace jhost_namespace_probe;\n\n")
foreach(class ${classes})
  string(APPEND probe "[[maybe_unused]] static const ${class}* const probe${class} = nullptr;\n")
endforeach()
file(WRITE ${OUTPUT}.new "${probe}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
