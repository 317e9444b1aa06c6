# The build for the self-update test (KELVO_UPDATE_TEST=ON): the program carries an update key
# made here for the test, looks for its releases on a loopback address of its own and trusts
# only the certificate the test serves them with. The test installs this build as one version,
# and packages it, rebuilt with another KELVO_VERSION, as the next. Nothing of this reaches
# another build.
find_program(KELVO_MINISIGN minisign REQUIRED)
set(KELVO_UPDATE_TEST_DIR ${CMAKE_BINARY_DIR}/update-test)
file(MAKE_DIRECTORY ${KELVO_UPDATE_TEST_DIR})
if(NOT EXISTS ${KELVO_UPDATE_TEST_DIR}/release.pub)
  execute_process(
    COMMAND ${KELVO_MINISIGN} -G -W -f -p ${KELVO_UPDATE_TEST_DIR}/release.pub
            -s ${KELVO_UPDATE_TEST_DIR}/release.key
    OUTPUT_QUIET RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "minisign could not make the update test's key")
  endif()
endif()
execute_process(COMMAND base64 -w0 ${KELVO_UPDATE_TEST_DIR}/release.pub
                OUTPUT_VARIABLE _public_base64 OUTPUT_STRIP_TRAILING_WHITESPACE)

# A loopback address of its own and a port, picked once per build folder, so that runs of
# other builds on this machine do not meet it.
if(NOT KELVO_UPDATE_TEST_ADDRESS)
  string(RANDOM LENGTH 3 ALPHABET 0123456789 _a)
  string(RANDOM LENGTH 3 ALPHABET 0123456789 _b)
  string(RANDOM LENGTH 4 ALPHABET 0123456789 _port)
  math(EXPR _a "${_a} % 200 + 20")
  math(EXPR _b "${_b} % 250 + 2")
  math(EXPR _port "${_port} % 9000 + 20000")
  set(KELVO_UPDATE_TEST_ADDRESS "127.${_a}.${_b}.7:${_port}" CACHE STRING
      "Loopback address and port of the update test's release host")
endif()

set(KELVO_UPDATER_PUBKEY "${_public_base64}")
set(KELVO_RELEASE_HOST "${KELVO_UPDATE_TEST_ADDRESS}")
set(KELVO_UPDATER_CA_FILE "${KELVO_UPDATE_TEST_DIR}/tls/cert.pem")
