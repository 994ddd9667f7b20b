# updater_attach_resources(TARGET [STRINGS] [FONT file] [PACK file] [FORM file] [ICON file]
#                          [ARABIC_FONT file])
#
# After TARGET is linked, appends a resource bundle to its program file with the
# resource-bundle tool: STRINGS the shipped string table (message table and default settings
# texts), FONT the font "CAMBRIA", PACK the image pack (raw data 1), FORM the form data
# "TMAINFORM", ICON the launcher icon (PNG) "LAUNCHERICON", ARABIC_FONT the second language's
# font "ARABICFONT". The target is relinked when one of those files changes, so the bundle
# always matches them. A stripped program loses its bundle: strip before this step, never after.
# A cross build runs the native build's tool (UPDATER_HOST_TOOLS): the bundle format is one.
function(updater_attach_resources target)
  cmake_parse_arguments(ARG "STRINGS" "FONT;PACK;FORM;ICON;ARABIC_FONT" "" ${ARGN})
  set(args attach $<TARGET_FILE:${target}>)
  if(ARG_STRINGS)
    list(APPEND args --strings)
  endif()
  foreach(kind FONT PACK FORM)
    if(ARG_${kind})
      string(TOLOWER ${kind} option)
      list(APPEND args --${option} ${ARG_${kind}})
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ARG_${kind}})
    endif()
  endforeach()
  foreach(named ICON:LAUNCHERICON ARABIC_FONT:ARABICFONT)
    string(REPLACE ":" ";" pair ${named})
    list(GET pair 0 kind)
    list(GET pair 1 name)
    if(ARG_${kind})
      list(APPEND args --named ${name}=${ARG_${kind}})
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ARG_${kind}})
    endif()
  endforeach()
  # A cross build runs the native tool of UPDATER_HOST_TOOLS.
  if(CMAKE_CROSSCOMPILING)
    set(tool ${UPDATER_HOST_TOOLS}/src/apps/resource-bundle)
  else()
    set(tool $<TARGET_FILE:resource-bundle>)
    add_dependencies(${target} resource-bundle)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${tool} ${args}
    COMMENT "Attaching resources to ${target}"
    VERBATIM)
endfunction()
