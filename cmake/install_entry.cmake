# Install step: writes the application menu's entry with the program's absolute path and
# installs it (so that it is listed in the install manifest). Set before it runs:
# KELVO_ENTRY_TEMPLATE, KELVO_ENTRY_FILE and KELVO_PROGRAM_PATH (relative to the prefix).
if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_PREFIX}")
  message(FATAL_ERROR "the install prefix must be an absolute path, not ${CMAKE_INSTALL_PREFIX}")
endif()
set(_program "${CMAKE_INSTALL_PREFIX}/${KELVO_PROGRAM_PATH}")
# Inside the Exec line's quotes these would need escaping; no prefix needs them.
string(REGEX MATCH "[\"`$\\\\%]" _unsafe "${_program}")
set(_control FALSE)
foreach(_code RANGE 1 32)
  if(_code EQUAL 32)
    set(_code 127)
  endif()
  string(ASCII ${_code} _char)
  string(FIND "${_program}" "${_char}" _at)
  if(_at GREATER_EQUAL 0)
    set(_control TRUE)
  endif()
endforeach()
if(_unsafe OR _control)
  message(FATAL_ERROR "the desktop entry cannot name ${_program}: choose a prefix without "
                      "quotes, backquotes, dollar signs, backslashes, percent signs or control characters")
endif()
set(KELVO_EXEC "\"${_program}\"")
configure_file("${KELVO_ENTRY_TEMPLATE}" "${KELVO_ENTRY_FILE}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
     FILES "${KELVO_ENTRY_FILE}")
