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

# The installed tree is read by the service's user and every desktop user,
# whatever umask the installing administrator has: every folder the install
# makes is 0755 (see _orvo_finish_install) and every file carries its mode
# explicitly (0644, programs and libraries 0755), never the umask's.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(ORVO_INSTALL_FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(ORVO_INSTALL_PROGRAM_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(ORVO_INSTALL_LIBDIR lib)
set(ORVO_CLIENT_QML_INSTALL_DIR ${ORVO_INSTALL_LIBDIR}/orvo-client/qml)
set(ORVO_LIB_INSTALL_DIR ${ORVO_INSTALL_LIBDIR}/orvo/lib)

function(orvo_install_program target)
  cmake_parse_arguments(A "" "DESTINATION" "" ${ARGN})
  install(TARGETS ${target} RUNTIME DESTINATION ${A_DESTINATION} PERMISSIONS ${ORVO_INSTALL_PROGRAM_PERMISSIONS})
  set_property(TARGET ${target} PROPERTY ORVO_INSTALL_DIR ${A_DESTINATION})
  set_property(GLOBAL APPEND PROPERTY ORVO_INSTALLED_FILES ${target})
endfunction()

function(orvo_install_qml_plugin target folder qmldir)
  install(TARGETS ${target} LIBRARY DESTINATION ${folder} PERMISSIONS ${ORVO_INSTALL_PROGRAM_PERMISSIONS})
  install(FILES ${qmldir} DESTINATION ${folder} PERMISSIONS ${ORVO_INSTALL_FILE_PERMISSIONS})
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
    install(TARGETS ${libraries} LIBRARY DESTINATION ${ORVO_LIB_INSTALL_DIR}
            PERMISSIONS ${ORVO_INSTALL_PROGRAM_PERMISSIONS})
  endif()

  # The last install rule (the top folder's deferred rules run after those of
  # the subfolders): every folder below the prefix that holds an installed
  # file gets read and search rights for group and others. CMake makes the
  # folders with the default directory permissions above through mkdir,
  # which the installing user's umask still masks: under umask 077 they
  # would be 0700, and neither the service's user nor a desktop user could
  # reach the program or the plug-ins. Rights are only added, never taken,
  # so a folder that was there already keeps its own.
  install(CODE [[
    # Install scripts run without the project's policies.
    cmake_policy(PUSH)
    cmake_policy(VERSION 3.20)
    set(orvo_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    cmake_path(NORMAL_PATH orvo_root)
    set(orvo_folders "")
    foreach(orvo_file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
      # The manifest names the files where they are to be, without DESTDIR.
      cmake_path(IS_PREFIX orvo_root "${orvo_file}" NORMALIZE orvo_inside)
      if(NOT orvo_inside)
        set(orvo_file "$ENV{DESTDIR}${orvo_file}")
      endif()
      cmake_path(GET orvo_file PARENT_PATH orvo_folder)
      # Up to the prefix, which no path is deeper than this below.
      foreach(orvo_step RANGE 64)
        cmake_path(IS_PREFIX orvo_root "${orvo_folder}" NORMALIZE orvo_inside)
        if(NOT orvo_inside OR orvo_folder IN_LIST orvo_folders)
          break()
        endif()
        list(APPEND orvo_folders "${orvo_folder}")
        if(orvo_folder STREQUAL orvo_root)
          break()
        endif()
        cmake_path(GET orvo_folder PARENT_PATH orvo_folder)
      endforeach()
    endforeach()
    # In a package's staging folder (DESTDIR) the folders above the prefix
    # are the package's too (its /opt of /opt/orvo): made by this install
    # under the same umask, they get the same rights. DESTDIR itself, and
    # anything above the prefix of an install without one, are left alone.
    set(orvo_stage "$ENV{DESTDIR}")
    string(REGEX REPLACE "/+$" "" orvo_stage "${orvo_stage}")
    if(orvo_stage)
      cmake_path(NORMAL_PATH orvo_stage)
      string(REGEX REPLACE "/+$" "" orvo_stage "${orvo_stage}")
      set(orvo_folder "${orvo_root}")
      string(REGEX REPLACE "/+$" "" orvo_folder "${orvo_folder}")
      foreach(orvo_step RANGE 64)
        cmake_path(GET orvo_folder PARENT_PATH orvo_folder)
        cmake_path(IS_PREFIX orvo_stage "${orvo_folder}" NORMALIZE orvo_inside)
        if(NOT orvo_inside OR orvo_folder STREQUAL orvo_stage)
          break()
        endif()
        list(APPEND orvo_folders "${orvo_folder}")
      endforeach()
    endif()
    if(orvo_folders)
      execute_process(COMMAND chmod go+rx ${orvo_folders} RESULT_VARIABLE orvo_failed)
      if(orvo_failed)
        message(FATAL_ERROR "the installed folders could not be opened to every user")
      endif()
    endif()
    cmake_policy(POP)
  ]])
endfunction()

cmake_language(DEFER CALL _orvo_finish_install)
