# zelto_embed_text(TARGET t FILE path HEADER include/path.hpp NAMESPACE ns NAME kName):
# the file's text compiled into the target as `ns::kName`, a
# std::string_view in a header generated at configure time. The tables that
# the page and the back end both read (phrase lists, the providers) are JSON
# files in web/src/lib that the page imports; this gives the back end the same
# bytes. A change to the file re-runs the configuration, and the header is
# rewritten only when its text changed.
function(zelto_embed_text)
  cmake_parse_arguments(E "" "TARGET;FILE;HEADER;NAMESPACE;NAME" "" ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${E_FILE})
  file(READ ${E_FILE} text)
  string(FIND "${text}" ")zeltoembed\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${E_FILE} holds the embedding's raw-string delimiter")
  endif()
  file(RELATIVE_PATH from ${PROJECT_SOURCE_DIR} ${E_FILE})
  # Put together without variable substitution: the tables hold "@" and "${".
  set(header "// Generated at configure time from ${from}. Do not edit; edit that file.\n")
  string(APPEND header "#pragma once\n\n#include <string_view>\n\nnamespace ${E_NAMESPACE} {\n\n")
  string(APPEND header "inline constexpr std::string_view ${E_NAME} = R\"zeltoembed(")
  string(APPEND header "${text}")
  string(APPEND header ")zeltoembed\";\n\n}  // namespace ${E_NAMESPACE}\n")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/generated)
  file(WRITE ${dir}/${E_HEADER}.new "${header}")
  configure_file(${dir}/${E_HEADER}.new ${dir}/${E_HEADER} COPYONLY)
  target_include_directories(${E_TARGET} PRIVATE ${dir})
endfunction()
