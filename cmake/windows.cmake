# The Windows cross build's dependencies: static libraries from the sysroot
# (scripts/windows/deps), under the names the Linux build gives them, so that the libraries'
# own CMakeLists stay one for both.
find_package(Threads REQUIRED)
find_package(BZip2 REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(CURL CONFIG REQUIRED)
find_package(pugixml CONFIG REQUIRED)
find_package(PNG REQUIRED)

# libcrypto's Windows entropy sources and sockets.
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 gdi32 crypt32)
add_library(PkgConfig::CURL INTERFACE IMPORTED GLOBAL)
target_link_libraries(PkgConfig::CURL INTERFACE CURL::libcurl)
add_library(PkgConfig::PUGIXML INTERFACE IMPORTED GLOBAL)
target_link_libraries(PkgConfig::PUGIXML INTERFACE pugixml::pugixml)

# CLI11 is header-only: its headers from the build machine, alone (the rest of /usr/include
# must stay out of a cross build).
find_path(CLI11_HEADER_DIR CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/cli11)
file(CREATE_LINK ${CLI11_HEADER_DIR}/CLI ${CMAKE_BINARY_DIR}/cli11/CLI SYMBOLIC)
add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
target_include_directories(CLI11::CLI11 INTERFACE ${CMAKE_BINARY_DIR}/cli11)

# windows.h without min/max macros and the rarely used parts (bzlib.h includes it too).
add_compile_definitions(NOMINMAX WIN32_LEAN_AND_MEAN)

# Tests run in a Wine prefix of the build folder (scripts/windows/ctest makes and warms it),
# never in the user's own ~/.wine.
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all
  ${CMAKE_CROSSCOMPILING_EMULATOR})
