# updater_add_windows_resources(TARGET [DESCRIPTION text])
#
# Gives a Windows program (cross build) its resources, compiled by windres from
# cmake/windows/program.rc.in: the program icon, version information (the project's version;
# DESCRIPTION, default TARGET, as the file description) and an application manifest
# (cmake/windows/program.manifest.in: asInvoker, long-path aware, per-monitor DPI aware, common
# controls 6). The icon is made once per build by the native icon-builder from the launcher
# icon that the native skin-builder draws, both found in UPDATER_HOST_TOOLS.
set(UPDATER_PRODUCT_NAME "Game updater")
set(UPDATER_WINDOWS_ICON ${CMAKE_BINARY_DIR}/windows_resources/program.ico)
add_custom_command(
  OUTPUT ${UPDATER_WINDOWS_ICON}
  COMMAND ${UPDATER_HOST_TOOLS}/src/apps/icon-builder ${UPDATER_HOST_TOOLS}/skin/icon.png
          ${UPDATER_WINDOWS_ICON}
  DEPENDS ${UPDATER_HOST_TOOLS}/src/apps/icon-builder ${UPDATER_HOST_TOOLS}/skin/icon.png
  COMMENT "Making the Windows program icon"
  VERBATIM)
add_custom_target(windows_icon DEPENDS ${UPDATER_WINDOWS_ICON})

function(updater_add_windows_resources target)
  cmake_parse_arguments(ARG "" "DESCRIPTION" "" ${ARGN})
  set(TARGET ${target})
  set(DESCRIPTION ${target})
  if(ARG_DESCRIPTION)
    set(DESCRIPTION ${ARG_DESCRIPTION})
  endif()
  set(PRODUCT_NAME ${UPDATER_PRODUCT_NAME})
  set(VERSION_DOTS ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
  string(REPLACE "." "," VERSION_COMMAS ${VERSION_DOTS})
  set(ICON_FILE ${UPDATER_WINDOWS_ICON})
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  set(MANIFEST_FILE ${folder}/program.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.manifest.in ${MANIFEST_FILE} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.rc.in ${folder}/program.rc @ONLY)
  target_sources(${target} PRIVATE ${folder}/program.rc)
  set_source_files_properties(${folder}/program.rc PROPERTIES
    OBJECT_DEPENDS "${UPDATER_WINDOWS_ICON};${MANIFEST_FILE}")
  add_dependencies(${target} windows_icon)
endfunction()
