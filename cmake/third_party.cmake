# QuickJS-ng and ada, built from the sources that scripts/bootstrap fetches from Debian's newest
# suite into KELVO_DEPS_DIR. Both keep their own warning settings (silenced here) and reach our
# targets through SYSTEM include folders, so our -Werror never trips over their code.

if(NOT KELVO_DEPS_DIR)
  set(KELVO_DEPS_DIR "${PROJECT_SOURCE_DIR}/build/deps")
endif()

set(_kelvo_quickjs_dir "${KELVO_DEPS_DIR}/quickjs-ng")
set(_kelvo_ada_dir "${KELVO_DEPS_DIR}/ada")
if(NOT EXISTS "${_kelvo_quickjs_dir}/quickjs.h" OR NOT EXISTS "${_kelvo_ada_dir}/CMakeLists.txt")
  message(FATAL_ERROR
    "The QuickJS-ng and ada sources are missing from ${KELVO_DEPS_DIR}.\n"
    "Run scripts/bootstrap from the repository first; it fetches them.")
endif()

if(NOT TARGET Threads::Threads)
  find_package(Threads REQUIRED)
endif()

# QuickJS-ng: cutils is header-only since 0.10, so these four files are the whole engine.
add_library(kelvo_quickjs STATIC
  "${_kelvo_quickjs_dir}/quickjs.c"
  "${_kelvo_quickjs_dir}/libregexp.c"
  "${_kelvo_quickjs_dir}/libunicode.c"
  "${_kelvo_quickjs_dir}/dtoa.c")
set_target_properties(kelvo_quickjs PROPERTIES
  C_STANDARD 11
  C_STANDARD_REQUIRED ON
  C_EXTENSIONS OFF
  POSITION_INDEPENDENT_CODE ON)
target_compile_definitions(kelvo_quickjs PRIVATE _GNU_SOURCE)
target_compile_options(kelvo_quickjs PRIVATE -w)
if(KELVO_FUZZ)
  # No fuzz target runs the engine: it is linked in, not instrumented.
  target_compile_options(kelvo_quickjs PRIVATE -fno-sanitize=all)
endif()
target_include_directories(kelvo_quickjs SYSTEM PUBLIC "${_kelvo_quickjs_dir}")
target_link_libraries(kelvo_quickjs PUBLIC m Threads::Threads)
add_library(kelvo::quickjs ALIAS kelvo_quickjs)

# ada with its own CMake. A function scope keeps its option values and its build-type default
# away from ours: with no build type set, ada would force Release into our cache.
function(_kelvo_add_ada)
  set(BUILD_SHARED_LIBS OFF)
  set(BUILD_TESTING OFF)
  set(ADA_TESTING OFF)
  set(ADA_TOOLS OFF)
  set(ADA_BENCHMARKS OFF)
  set(ADA_USE_SIMDUTF OFF)
  set(ADA_BUILD_SINGLE_HEADER_LIB OFF)
  set(ADA_COVERAGE OFF)
  if(NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE None)
  endif()
  add_subdirectory("${_kelvo_ada_dir}" "${CMAKE_BINARY_DIR}/third_party/ada" EXCLUDE_FROM_ALL SYSTEM)
endfunction()
_kelvo_add_ada()
target_compile_options(ada PRIVATE -w)
add_library(kelvo::ada ALIAS ada)
