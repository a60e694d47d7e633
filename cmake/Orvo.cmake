# Helpers that give every module the same shape.
#
#   orvo_add_library(<name> [SHARED] SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
#     a library with include/ as its public include folder; alias orvo::<name>.
#     A module that holds process-wide state (an error category, the GOST
#     engine, a registration, a provider) is SHARED: a static archive linked
#     into a shared library and into the program would give the process two
#     copies of it.
#   orvo_add_executable(<name> SOURCES ... [DEPS ...])
#   orvo_add_test(<name> SOURCES ... [DEPS ...])
#     a GoogleTest program whose cases CTest discovers when it runs. Tests are
#     compiled at -O1: their translation units are mostly template
#     instantiations that -O3 spends a third more compile time on, while
#     the code under test comes optimised from its libraries.

include(OrvoVersion)

function(orvo_add_library name)
  cmake_parse_arguments(A "SHARED" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  if(A_SHARED)
    add_library(${name} SHARED ${A_SOURCES})
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET default)
  else()
    add_library(${name} STATIC ${A_SOURCES})
  endif()
  add_library(orvo::${name} ALIAS ${name})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  if(A_SHARED)
    orvo_attach_version(${name})
  endif()
endfunction()

function(orvo_add_executable name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  orvo_attach_version(${name})
endfunction()

function(orvo_add_test name)
  if(NOT ORVO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} orvo::testing_support GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE -O1)
  orvo_attach_version(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "ORVO_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
