# Install rules of the desktop program and the core service:
#
#   bin/deskstart                                    the desktop program
#   lib/orvo-client/qml/Tarvik/Nuvex/Orvo/<Name>/    each QML plug-in with its qmldir
#   lib/orvo/lib/                                    the project's shared libraries they link
#   lib/orvo/bin/taskhub, lib/orvo/bin/softcsp       the core service and the key tool
#   lib/systemd/system/taskhub.service, share/applications/, share/icons/hicolor/
#
# The project's folders lie under lib/ of the prefix, not under
# CMAKE_INSTALL_LIBDIR: they are the program's private files (as Debian's
# /usr/lib/<package>), and GNUInstallDirs turns a LIBDIR given on the command
# line into the multiarch folder when the prefix changes on a configured
# build folder; the documented layout must not depend on that history.
#
# The libraries keep a folder of their own, since names such as libsoap.so
# must not land among the system's. Every installed program file finds them
# (and the plug-ins it links) by RPATHs relative to $ORIGIN, worked out once
# all targets exist, so an installed tree works under any prefix.
#
#   orvo_install_program(<target> DESTINATION <folder>)
#   orvo_install_qml_plugin(<target> <folder> <qmldir file>)   (orvo_add_qml_plugin)

include(GNUInstallDirs)

set(ORVO_INSTALL_LIBDIR lib)
set(ORVO_CLIENT_QML_INSTALL_DIR ${ORVO_INSTALL_LIBDIR}/orvo-client/qml)
set(ORVO_LIB_INSTALL_DIR ${ORVO_INSTALL_LIBDIR}/orvo/lib)

function(orvo_install_program target)
  cmake_parse_arguments(A "" "DESTINATION" "" ${ARGN})
  install(TARGETS ${target} RUNTIME DESTINATION ${A_DESTINATION})
  set_property(TARGET ${target} PROPERTY ORVO_INSTALL_DIR ${A_DESTINATION})
  set_property(GLOBAL APPEND PROPERTY ORVO_INSTALLED_FILES ${target})
endfunction()

function(orvo_install_qml_plugin target folder qmldir)
  install(TARGETS ${target} LIBRARY DESTINATION ${folder})
  install(FILES ${qmldir} DESTINATION ${folder})
  set_property(TARGET ${target} PROPERTY ORVO_INSTALL_DIR ${folder})
  set_property(GLOBAL APPEND PROPERTY ORVO_INSTALLED_FILES ${target})
endfunction()

# The project's shared libraries (plug-ins among them) that `target` loads,
# through the static libraries it links as well.
function(_orvo_runtime_libraries target out)
  set(seen ${target})
  set(todo ${target})
  set(found "")
  while(todo)
    list(POP_FRONT todo current)
    get_target_property(type ${current} TYPE)
    set(items "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND items ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND items ${interface})
    endif()
    foreach(item ${items})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      if(item MATCHES "^\\$<|^::@" OR NOT TARGET ${item})
        continue()
      endif()
      get_target_property(real ${item} ALIASED_TARGET)
      if(real)
        set(item ${real})
      endif()
      get_target_property(imported ${item} IMPORTED)
      if(imported OR item IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${item})
      list(APPEND todo ${item})
      get_target_property(item_type ${item} TYPE)
      if(item_type STREQUAL "SHARED_LIBRARY" OR item_type STREQUAL "MODULE_LIBRARY")
        list(APPEND found ${item})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(_orvo_set_install_rpath target folder libraries)
  set(rpath "")
  foreach(library ${libraries})
    get_target_property(library_folder ${library} ORVO_INSTALL_DIR)
    file(RELATIVE_PATH relative /${folder} /${library_folder})
    if(relative STREQUAL "")
      list(APPEND rpath "$ORIGIN")
    else()
      list(APPEND rpath "$ORIGIN/${relative}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES rpath)
  set_property(TARGET ${target} PROPERTY INSTALL_RPATH "${rpath}")
endfunction()

# Run once every target exists: installs the libraries the installed files
# load and gives each installed file its RPATH.
function(_orvo_finish_install)
  get_property(installed GLOBAL PROPERTY ORVO_INSTALLED_FILES)
  set(libraries "")
  foreach(target ${installed})
    _orvo_runtime_libraries(${target} needed)
    foreach(library ${needed})
      get_target_property(folder ${library} ORVO_INSTALL_DIR)
      if(NOT folder)
        set_property(TARGET ${library} PROPERTY ORVO_INSTALL_DIR ${ORVO_LIB_INSTALL_DIR})
        list(APPEND libraries ${library})
      endif()
    endforeach()
  endforeach()
  foreach(target ${installed} ${libraries})
    get_target_property(folder ${target} ORVO_INSTALL_DIR)
    _orvo_runtime_libraries(${target} needed)
    _orvo_set_install_rpath(${target} ${folder} "${needed}")
  endforeach()
  if(libraries)
    install(TARGETS ${libraries} LIBRARY DESTINATION ${ORVO_LIB_INSTALL_DIR})
  endif()
endfunction()

cmake_language(DEFER CALL _orvo_finish_install)
