# The SHA-256 digest of a file, base64-encoded, compiled into a target.
#
#   include(${PROJECT_SOURCE_DIR}/cmake/sha256_base64.cmake)
#   kelvo_embed_sha256(<target> SYMBOL <namespace>::<function> FILE <path>)
#
# gives `std::string_view <namespace>::<function>() noexcept` returning the 44-character
# base64 text of the digest of <path> as it is at build time (recomputed when it changes).
# Run with cmake -P and the KELVO_SHA_* variables, the same file is the generator.

if(CMAKE_SCRIPT_MODE_FILE)
  file(SHA256 "${KELVO_SHA_INPUT}" hex)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" n)
  set(b64 "")
  set(i 0)
  while(i LESS n)
    math(EXPR left "${n} - ${i}")
    if(left GREATER_EQUAL 6)
      string(SUBSTRING "${hex}" ${i} 6 group)
      set(pad 0)
    elseif(left EQUAL 4)
      string(SUBSTRING "${hex}" ${i} 4 group)
      string(APPEND group "00")
      set(pad 1)
    else()
      string(SUBSTRING "${hex}" ${i} 2 group)
      string(APPEND group "0000")
      set(pad 2)
    endif()
    math(EXPR value "0x${group}")
    set(chars "")
    foreach(shift 18 12 6 0)
      math(EXPR index "(${value} >> ${shift}) & 63")
      string(SUBSTRING "${alphabet}" ${index} 1 c)
      string(APPEND chars "${c}")
    endforeach()
    if(pad EQUAL 1)
      string(SUBSTRING "${chars}" 0 3 chars)
      string(APPEND chars "=")
    elseif(pad EQUAL 2)
      string(SUBSTRING "${chars}" 0 2 chars)
      string(APPEND chars "==")
    endif()
    string(APPEND b64 "${chars}")
    math(EXPR i "${i} + 6")
  endwhile()
  string(REGEX MATCH "^(.*)::([A-Za-z_][A-Za-z0-9_]*)$" qualified "${KELVO_SHA_SYMBOL}")
  if(NOT qualified)
    message(FATAL_ERROR "sha256_base64.cmake: SYMBOL must be <namespace>::<function>")
  endif()
  get_filename_component(name "${KELVO_SHA_INPUT}" NAME)
  file(WRITE "${KELVO_SHA_OUTPUT}.tmp"
    "// Generated from ${name} by cmake/sha256_base64.cmake. Do not edit.\n"
    "#include <string_view>\n\n"
    "namespace ${CMAKE_MATCH_1} {\n"
    "std::string_view ${CMAKE_MATCH_2}() noexcept { return \"${b64}\"; }\n"
    "}  // namespace ${CMAKE_MATCH_1}\n")
  file(RENAME "${KELVO_SHA_OUTPUT}.tmp" "${KELVO_SHA_OUTPUT}")
  return()
endif()

include_guard(GLOBAL)

function(kelvo_embed_sha256 target)
  cmake_parse_arguments(ARG "" "SYMBOL;FILE" "" ${ARGN})
  if(NOT ARG_SYMBOL OR NOT ARG_FILE)
    message(FATAL_ERROR "kelvo_embed_sha256(${target}): SYMBOL and FILE are required")
  endif()
  string(MAKE_C_IDENTIFIER "${ARG_SYMBOL}" id)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${id}_sha256.cc")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" "-DKELVO_SHA_INPUT=${ARG_FILE}" "-DKELVO_SHA_OUTPUT=${out}"
            "-DKELVO_SHA_SYMBOL=${ARG_SYMBOL}" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    DEPENDS "${ARG_FILE}" "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    COMMENT "Hashing ${ARG_FILE}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
