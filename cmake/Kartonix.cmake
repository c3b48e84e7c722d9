# Helpers shared by every module.
#
# kx_module(<target> [NO_PCH] [SOURCES <files...>] [DEPS <targets...>] [SEPARATE <files...>])
#   A static library of every *.cpp in the calling folder, or of the files
#   SOURCES names when one folder holds two layers (src/lib: the command edge
#   and the start-up); a module without SOURCES takes the folder's files that
#   no module before it named so. Includes are
#   written from src/ ("support/app_error.h"). In unity builds its files
#   compile KARTONIX_UNITY_BATCH to one compiler run, but for SEPARATE ones
#   (file-local names shared with a neighbour). Its sources compile with the
#   precompiled support/pch.h unless NO_PCH is given: for modules where few
#   files include nlohmann's JSON (loading the precompiled header costs about
#   a second per file, parsing nlohmann's about four; measured per module,
#   db and support came out slower with it).
# kx_tests(<target> LABEL <subsystem> [OWN_PCH] [DEPS <targets...>] [SEPARATE <files...>])
#   One GoogleTest binary of every *_test.cpp in the calling folder, its
#   cases registered with CTest under the subsystem's label. Its sources
#   compile with the precompiled tests/support/test_pch.h and, in unity
#   builds, up to KARTONIX_UNITY_BATCH test files to one compiler run (one
#   translation unit: file-local names must differ between the files of a
#   folder). SEPARATE names the files compiled alone all the same, those
#   whose file-local helpers share a name with another file's. OWN_PCH: see
#   kx_use_pch.
# kx_use_pch(<target> SRC|TEST [OWN])
#   The precompiled header of src/ or of the tests for a target defined by
#   hand (the shell, the stand-ins). OWN precompiles a copy for the target
#   alone: for targets whose flags differ from the owners' in a way GCC
#   refuses (the shell's GIO flags bring -pthread, which defines _REENTRANT).
#
# Build time. Every test file used to parse GoogleTest and nlohmann's JSON
# anew (six to seven seconds of compiler time each, before its own code).
# Two precompiled headers are built once, each by a target of its own that
# compiles nothing else (kx_pch_src, kx_pch_test), and every module and test
# binary reuses one of them. GCC takes a precompiled header only when the
# compiling flags that affect it agree (defines such as NDEBUG, sanitizers,
# debug information), so the owners are compiled with the flags of their
# users; a mismatch is reported by -Winvalid-pch, which CMake passes.
option(KARTONIX_PCH "Compile with precompiled headers of the third-party libraries" ON)
option(KARTONIX_UNITY_TESTS "Compile test files in batches (unity build)" ON)
option(KARTONIX_UNITY_MODULES "Compile each module's files in batches (unity build)" ON)
set(KARTONIX_UNITY_BATCH 8 CACHE STRING "Test files per compiler run in unity builds")

# The owner of one precompiled header: an object library of one empty
# source, compiled with the given dependencies' usage requirements.
function(kx_pch_owner target header)
  cmake_parse_arguments(KX "" "" "INCLUDES;DEPS" ${ARGN})
  set(source "${CMAKE_BINARY_DIR}/pch/${target}.cpp")
  file(CONFIGURE OUTPUT "${source}" CONTENT "// Owner of a precompiled header; compiles nothing of its own.\n")
  add_library(${target} OBJECT "${source}")
  target_include_directories(${target} PRIVATE ${KX_INCLUDES})
  target_link_libraries(${target} PRIVATE ${KX_DEPS})
  target_precompile_headers(${target} PRIVATE "${header}")
endfunction()

function(kx_use_pch target kind)
  cmake_parse_arguments(KX "OWN" "" "" ${ARGN})
  if(NOT KARTONIX_PCH)
    return()
  endif()
  if(kind STREQUAL "SRC")
    set(owner kx_pch_src)
    set(header "${CMAKE_SOURCE_DIR}/src/support/pch.h")
  elseif(kind STREQUAL "TEST")
    set(owner kx_pch_test)
    set(header "${CMAKE_SOURCE_DIR}/tests/support/test_pch.h")
  else()
    message(FATAL_ERROR "kx_use_pch: SRC or TEST, not ${kind}")
  endif()
  if(KX_OWN)
    target_precompile_headers(${target} PRIVATE "${header}")
  else()
    target_precompile_headers(${target} REUSE_FROM ${owner})
  endif()
endfunction()

# The flags test files compile with beyond the modules' (see
# KARTONIX_TEST_OPTIMIZE); the tests' precompiled header is built with them.
function(kx_test_flags target)
  target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:${KARTONIX_TEST_OPTIMIZE}>")
endfunction()

# Batches of KARTONIX_UNITY_BATCH files to one compiler run; the files given
# after the target compile alone (relative to the calling folder).
function(kx_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KARTONIX_UNITY_BATCH})
  if(ARGN)
    set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

function(kx_module target)
  cmake_parse_arguments(KX "NO_PCH" "" "SOURCES;DEPS;SEPARATE" ${ARGN})
  get_directory_property(claimed KX_MODULE_SOURCES)
  if(KX_SOURCES)
    list(TRANSFORM KX_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/" OUTPUT_VARIABLE sources)
    set_property(DIRECTORY APPEND PROPERTY KX_MODULE_SOURCES ${sources})
  else()
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    if(claimed)
      list(REMOVE_ITEM sources ${claimed})
    endif()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(${target} PUBLIC ${KX_DEPS})
  if(NOT KX_NO_PCH)
    kx_use_pch(${target} SRC)
  endif()
  if(KARTONIX_UNITY_MODULES)
    kx_unity(${target} ${KX_SEPARATE})
  endif()
endfunction()

function(kx_tests target)
  cmake_parse_arguments(KX "OWN_PCH" "LABEL" "DEPS;SEPARATE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(${target} PRIVATE ${KX_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${target} PRIVATE KX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  kx_test_flags(${target})
  if(KX_OWN_PCH)
    kx_use_pch(${target} TEST OWN)
  else()
    kx_use_pch(${target} TEST)
  endif()
  if(KARTONIX_UNITY_TESTS)
    kx_unity(${target} ${KX_SEPARATE})
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${KX_LABEL}" TIMEOUT 300)
endfunction()
