# Embedding files as text in the program.
#
#   include(${PROJECT_SOURCE_DIR}/cmake/embed.cmake)
#   kelvo_embed_text(<target> SYMBOL <namespace>::<function> FILE <path> [DEPENDS <file>...])
#
# Compiles the bytes of <path> into <target> as the body of
#
#   namespace <namespace> { std::string_view <function>() noexcept; }
#
# which the caller declares in a header of its own. The text is followed by a NUL byte that
# the view does not count (data()[size()] == '\0'), since C interfaces such as JS_Eval ask for
# one. <path> may be the OUTPUT of a custom command in the same directory: the source is
# generated again, and the target recompiled, whenever that file changes. The namespace may be
# nested (a::b::f) or left out (f).
#
# The same file is the generator: run with cmake -P and the KELVO_EMBED_* variables below.

if(CMAKE_SCRIPT_MODE_FILE)
  foreach(var KELVO_EMBED_INPUT KELVO_EMBED_OUTPUT KELVO_EMBED_SYMBOL)
    if(NOT DEFINED ${var})
      message(FATAL_ERROR "embed.cmake: ${var} is not set")
    endif()
  endforeach()
  file(READ "${KELVO_EMBED_INPUT}" hex HEX)
  # 32 bytes to a line, each byte a character literal (valid for plain char whatever its sign).
  string(REGEX REPLACE "(([0-9a-f][0-9a-f]){32})" "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REGEX MATCH "^(.*)::([A-Za-z_][A-Za-z0-9_]*)$" qualified "${KELVO_EMBED_SYMBOL}")
  if(qualified)
    set(ns "${CMAKE_MATCH_1}")
    set(fn "${CMAKE_MATCH_2}")
  else()
    set(ns "")
    set(fn "${KELVO_EMBED_SYMBOL}")
  endif()
  if(ns)
    set(open "namespace ${ns} {\n")
    set(close "}  // namespace ${ns}\n")
  else()
    set(open "")
    set(close "")
  endif()
  get_filename_component(name "${KELVO_EMBED_INPUT}" NAME)
  file(WRITE "${KELVO_EMBED_OUTPUT}.tmp"
    "// Generated from ${name} by cmake/embed.cmake. Do not edit.\n"
    "#include <cstddef>\n#include <string_view>\n\n"
    "namespace {\nconstexpr char kText[] = {\n${bytes}\n'\\0'};\n}  // namespace\n\n"
    "${open}std::string_view ${fn}() noexcept {\n"
    "  return std::string_view(kText, sizeof kText - 1);\n}\n${close}")
  file(RENAME "${KELVO_EMBED_OUTPUT}.tmp" "${KELVO_EMBED_OUTPUT}")
  return()
endif()

include_guard(GLOBAL)

function(kelvo_embed_text target)
  cmake_parse_arguments(ARG "" "SYMBOL;FILE" "DEPENDS" ${ARGN})
  if(NOT ARG_SYMBOL OR NOT ARG_FILE)
    message(FATAL_ERROR "kelvo_embed_text(${target}): SYMBOL and FILE are required")
  endif()
  string(MAKE_C_IDENTIFIER "${ARG_SYMBOL}" id)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${id}.cc")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" "-DKELVO_EMBED_INPUT=${ARG_FILE}" "-DKELVO_EMBED_OUTPUT=${out}"
            "-DKELVO_EMBED_SYMBOL=${ARG_SYMBOL}" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    DEPENDS "${ARG_FILE}" "${CMAKE_CURRENT_FUNCTION_LIST_FILE}" ${ARG_DEPENDS}
    COMMENT "Embedding ${ARG_FILE} as ${ARG_SYMBOL}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
