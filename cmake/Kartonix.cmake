# Helpers shared by every module.
#
# kx_module(<target> [DEPS <targets...>])
#   A static library of every *.cpp in the calling folder. Includes are
#   written from src/ ("support/app_error.h").
# kx_tests(<target> LABEL <subsystem> [DEPS <targets...>])
#   One GoogleTest binary of every *_test.cpp in the calling folder, its
#   cases registered with CTest under the subsystem's label.

function(kx_module target)
  cmake_parse_arguments(KX "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(${target} PUBLIC ${KX_DEPS})
endfunction()

function(kx_tests target)
  cmake_parse_arguments(KX "" "LABEL" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(${target} PRIVATE ${KX_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${target} PRIVATE KX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${KX_LABEL}" TIMEOUT 300)
endfunction()
