# The libraries of the Linux release as static archives, under the target names the normal build
# gets from pkg-config and CMake's modules. Archives come from UPDATER_LINUX_SYSROOT (built from
# Debian's source packages by scripts/deps scripts/linux) or, where Debian's own archive needs
# nothing a player's desktop lacks, from Debian. Only glibc, Xlib with its shape extension and the
# compiler's runtime stay shared (and the runtime is linked statically into the programs too).
set(UPDATER_LINUX_SYSROOT "" CACHE PATH "Prefix of the static libraries of scripts/release")
if(NOT IS_DIRECTORY "${UPDATER_LINUX_SYSROOT}/lib")
  message(FATAL_ERROR "UPDATER_LINUX_SYSROOT must name the sysroot of scripts/deps scripts/linux")
endif()

# The absolute path of lib<name>.a: the sysroot's if it has one, else Debian's.
function(updater_static_archive variable name)
  find_library(${variable} NAMES lib${name}.a PATHS ${UPDATER_LINUX_SYSROOT}/lib NO_DEFAULT_PATH)
  find_library(${variable} NAMES lib${name}.a REQUIRED)
endfunction()

# An imported target for archives (in link order) with their include folders and system links.
function(updater_static_target target)
  cmake_parse_arguments(arg "" "" "ARCHIVES;INCLUDES;SYSTEM" ${ARGN})
  set(paths)
  foreach(name IN LISTS arg_ARCHIVES)
    updater_static_archive(UPDATER_ARCHIVE_${name} ${name})
    list(APPEND paths ${UPDATER_ARCHIVE_${name}})
  endforeach()
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_link_libraries(${target} INTERFACE ${paths} ${arg_SYSTEM})
  target_include_directories(${target} SYSTEM INTERFACE ${arg_INCLUDES})
endfunction()

set(sysroot_include ${UPDATER_LINUX_SYSROOT}/include)
updater_static_target(OpenSSL::Crypto ARCHIVES crypto SYSTEM dl pthread)
updater_static_target(BZip2::BZip2 ARCHIVES bz2)
updater_static_target(PNG::PNG ARCHIVES png16 z SYSTEM m)
updater_static_target(PkgConfig::PUGIXML ARCHIVES pugixml)
updater_static_target(PkgConfig::CURL ARCHIVES curl ssl crypto z INCLUDES ${sysroot_include}
  SYSTEM dl pthread)
# ICU's data archive is the sysroot's cut-down one (collation only).
updater_static_target(PkgConfig::ICU ARCHIVES icui18n icuuc icudata SYSTEM dl m pthread)
updater_static_target(PkgConfig::SDL2
  ARCHIVES SDL2_ttf SDL2 harfbuzz freetype png16 z brotlidec brotlicommon
  INCLUDES ${sysroot_include}/SDL2 ${sysroot_include} SYSTEM dl m pthread rt)
updater_static_target(PkgConfig::FRIBIDI ARCHIVES fribidi INCLUDES /usr/include/fribidi)
# Xlib and its shape extension: every X11 desktop has them.
add_library(PkgConfig::X11 INTERFACE IMPORTED GLOBAL)
target_link_libraries(PkgConfig::X11 INTERFACE X11 Xext)

# The C++ runtime inside the programs: a player's distribution may carry an older one. Symbols
# are stripped when linking (before the resource bundle is appended: strip would cut it off).
add_link_options(-static-libstdc++ -static-libgcc -s)
