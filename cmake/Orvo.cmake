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
#
# No compile line names a folder of the checkout or of the build (no
# -DMY_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/...", no $<TARGET_FILE:...>):
# a second clone then compiles the same objects and takes them all from
# ccache. Tests find their files when they run, with sourcePath() and
# buildPath() of testing/tree_paths.h ("bin/<program>", "qml"). A test that
# runs a program of the build as another machine user runs a copy made by
# copiedForAnotherUser(): that user may not reach a clone below a 0700 folder.
#
# Libraries, QML plug-ins and tests are unity builds: their sources are
# compiled in batches of ORVO_UNITY_BATCH_SIZE files, because each file
# otherwise instantiates and generates code anew for the same heavy templates
# (the workflow engine over Boost.Asio, gmock); a cold build does over a third
# less work. Files of one target therefore share a translation unit: a
# helper in an anonymous namespace must not share its name with another
# file's (test files keep theirs in a namespace named for the file). A file
# that cannot share a batch is marked SKIP_UNITY_BUILD_INCLUSION beside its
# target, with the reason.

include(OrvoVersion)

option(ORVO_UNITY_BUILD "Compile the sources of libraries and tests in batches" ON)
# 8 measured best: 16 did 5% less work on the heaviest targets but made
# single jobs of nearly three minutes and 2.5 GB, and the workflow tests
# slower; 8 keeps every job near or below a minute but the engine's own.
set(ORVO_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per batch of a unity build")

function(orvo_unity_build target)
  if(ORVO_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON
      UNITY_BUILD_MODE BATCH
      UNITY_BUILD_BATCH_SIZE ${ORVO_UNITY_BATCH_SIZE})
    # GCC takes a batched .cpp for a header and warns when its pimpl class
    # holds a type of its anonymous namespace: harmless inside one .cpp.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    endif()
  endif()
endfunction()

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
  orvo_unity_build(${name})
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
  orvo_unity_build(${name})
  orvo_attach_version(${name})
  # A parameterised case is named by its suite's name generator, as the test
  # program lists it; the printed value would often be the parameter's raw
  # bytes, which differ from one run to the next.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES ENVIRONMENT "ORVO_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
