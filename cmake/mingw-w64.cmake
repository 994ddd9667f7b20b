# Cross build for 64-bit Windows with Debian's MinGW-w64 (scripts/build-windows uses it for the
# dependencies and for the project):
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#     -DUPDATER_WINDOWS_SYSROOT=$PWD/build/windows/sysroot
# UPDATER_WINDOWS_SYSROOT (an absolute path) is the prefix holding the static libraries built
# from Debian's source packages (scripts/windows/deps). Programs link statically and run on
# Linux through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(mingw_host x86_64-w64-mingw32)

# The -posix compilers: std::thread and std::mutex need the posix thread model (winpthread).
set(CMAKE_C_COMPILER ${mingw_host}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_host}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_host}-windres)

# try_compile projects read this file again: hand the sysroot on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES UPDATER_WINDOWS_SYSROOT)

# Libraries, headers and packages only from the MinGW tree and the sysroot; programs (perl, awk,
# the emulator) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_host} ${UPDATER_WINDOWS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs (and gtest's discovery) run through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# One self-contained program file: without these, FindZLIB picks libz.dll.a and the program
# silently needs zlib1.dll next to it; -static also keeps libstdc++, libgcc and winpthread in.
set(ZLIB_USE_STATIC_LIBS ON)
set(OPENSSL_USE_STATIC_LIBS ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
