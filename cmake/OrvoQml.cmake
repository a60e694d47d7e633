# Helpers of the QML plug-ins.
#
#   orvo_add_qml_plugin(<target> MODULE <Name> SOURCES ... [DEPS ...]
#                       [OUTPUT_ROOT <folder>])
#     the plug-in of the module "Tarvik.Nuvex.Orvo.<Name>": a shared library
#     in <folder>/Tarvik/Nuvex/Orvo/<Name>/ (default build/qml) beside a
#     generated qmldir, so that the QML engine finds it by its URI with
#     "-import build/qml" or, for the launcher, "../qml" from its program
#     folder. .qrc files among the sources are compiled in, uncompressed.
#     Plug-ins that link one another find each other by their RPATH. Those
#     of the default root are installed by their URI (OrvoInstall.cmake).
#   orvo_add_qtest(<name> SOURCES ... [DEPS ...])
#     a QTest program that CTest runs on the offscreen platform.
#   orvo_add_qml_test(<name> DIR <folder> [IMPORTS <folder>...] [FATAL_WARNINGS])
#     the Quick Test files tst_*.qml of a folder, run by qml_test_runner (Qt's
#     qmltestrunner built with the tree's flags, testing/qt) on the offscreen
#     platform with build/qml (and IMPORTS) on the import path.
#     FATAL_WARNINGS: any Qt or QML warning fails the run.
#   orvo_add_qt_translations(<target>)
#     Qt's own Russian catalogue compiled into a program as
#     ":/translations/qtbase_ru.qm", which the program installs at start so
#     that Qt's standard dialogs (files, printing) speak Russian.

set(ORVO_QML_DIR ${CMAKE_BINARY_DIR}/qml)

# rcc records each file's modification time in the resource data, and a
# fresh clone's files all carry the time of the checkout: every resource
# object would differ from clone to clone and miss ccache. Every rcc run
# (AUTORCC finds rcc by Qt5::rcc) goes through rcc-stable-times.sh, which
# stamps a .qrc's files with a time derived from their contents instead.
get_target_property(ORVO_REAL_RCC Qt5::rcc IMPORTED_LOCATION)
configure_file(${CMAKE_CURRENT_LIST_DIR}/rcc-stable-times.sh.in ${CMAKE_BINARY_DIR}/rcc-stable-times.sh @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set_target_properties(Qt5::rcc PROPERTIES IMPORTED_LOCATION ${CMAKE_BINARY_DIR}/rcc-stable-times.sh)
set(ORVO_QML_URI_BASE "Tarvik.Nuvex.Orvo")

function(orvo_add_qml_plugin target)
  cmake_parse_arguments(A "" "MODULE;OUTPUT_ROOT" "SOURCES;DEPS" ${ARGN})
  set(installed FALSE)
  if(NOT A_OUTPUT_ROOT)
    set(A_OUTPUT_ROOT ${ORVO_QML_DIR})
    set(installed TRUE)
  endif()
  set(dir ${A_OUTPUT_ROOT}/Tarvik/Nuvex/Orvo/${A_MODULE})
  add_library(${target} SHARED ${A_SOURCES})
  add_library(orvo::${target} ALIAS ${target})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${A_DEPS})
  set_target_properties(${target} PROPERTIES
    AUTOMOC ON
    AUTORCC ON
    AUTORCC_OPTIONS "--no-compress"
    CXX_VISIBILITY_PRESET default
    LIBRARY_OUTPUT_DIRECTORY ${dir})
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
  orvo_unity_build(${target})
  file(GENERATE OUTPUT ${dir}/qmldir
       CONTENT "module ${ORVO_QML_URI_BASE}.${A_MODULE}\nplugin ${target}\n")
  orvo_attach_version(${target})
  if(installed)
    orvo_install_qml_plugin(${target} ${ORVO_CLIENT_QML_INSTALL_DIR}/Tarvik/Nuvex/Orvo/${A_MODULE} ${dir}/qmldir)
  endif()
endfunction()

function(orvo_qt_test_environment test)
  set_tests_properties(${test} PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen;QML2_IMPORT_PATH=${ORVO_QML_DIR};ORVO_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

function(orvo_add_qtest name)
  if(NOT ORVO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${A_DEPS} Qt5::Test orvo::testing_support)
  orvo_unity_build(${name})
  orvo_attach_version(${name})
  add_test(NAME ${name} COMMAND ${name})
  orvo_qt_test_environment(${name})
endfunction()

function(orvo_add_qml_test name)
  if(NOT ORVO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "FATAL_WARNINGS" "DIR" "IMPORTS;DEPENDS" ${ARGN})
  set(imports -import ${ORVO_QML_DIR})
  foreach(i ${A_IMPORTS})
    list(APPEND imports -import ${i})
  endforeach()
  add_test(NAME ${name} COMMAND qml_test_runner ${imports} -input ${A_DIR})
  orvo_qt_test_environment(${name})
  if(A_FATAL_WARNINGS)
    # A runtime folder of the user's own keeps Qt's start-up quiet.
    set(runtime ${CMAKE_BINARY_DIR}/qml-test-runtime)
    file(MAKE_DIRECTORY ${runtime})
    file(CHMOD ${runtime} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "QT_FATAL_WARNINGS=1;XDG_RUNTIME_DIR=${runtime}")
  endif()
endfunction()

# Tests on a display of their own run under testing/xvfb/with-xvfb.sh, which
# lets Xvfb take a free display itself: xvfb-run -a can hand two tests that
# start side by side the same one.
find_program(ORVO_XVFB Xvfb)
if(ORVO_XVFB)
  set(ORVO_WITH_XVFB ${CMAKE_SOURCE_DIR}/testing/xvfb/with-xvfb.sh)
endif()

function(orvo_add_qt_translations target)
  find_file(ORVO_QTBASE_RU_QM qtbase_ru.qm
    PATHS /usr/share/qt5/translations ${QT5_TRANSLATIONS_DIR} NO_DEFAULT_PATH)
  if(NOT ORVO_QTBASE_RU_QM)
    message(FATAL_ERROR "qtbase_ru.qm not found: install qttranslations5-l10n (scripts/install-deps.sh)")
  endif()
  set(qrc ${CMAKE_CURRENT_BINARY_DIR}/${target}_translations.qrc)
  # Written at configure time and only when it changed: AutoRcc runs rcc on a
  # generated .qrc at every build.
  file(CONFIGURE OUTPUT ${qrc} CONTENT
    "<RCC>\n  <qresource prefix=\"/translations\">\n    <file alias=\"qtbase_ru.qm\">${ORVO_QTBASE_RU_QM}</file>\n  </qresource>\n</RCC>\n")
  target_sources(${target} PRIVATE ${qrc})
  set_property(TARGET ${target} PROPERTY AUTORCC ON)
endfunction()
