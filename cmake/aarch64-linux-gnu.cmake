# Cross build for 64-bit ARM Linux with Debian's cross compiler and the arm64
# builds of the libraries (dpkg --add-architecture arm64; scripts/deps.sh
# arm64 installs both). The programs run on this machine under qemu-user:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#   ctest --test-dir build-arm64
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TARN_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${TARN_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TARN_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TARN_CROSS_TRIPLET})

# Libraries, headers and package files of the target only; programs (the
# host's tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TARN_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# pkg-config reads the arm64 package files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${TARN_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Test programs and the program itself run through qemu-user. The cross
# libraries come from the target folder (-L); LD_LIBRARY_PATH keeps the
# target's loader from consulting the host's ld.so.cache, which points it at
# the host's libraries (threaded programs then hang at start).
find_program(TARN_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${TARN_QEMU_AARCH64} -L /usr/${TARN_CROSS_TRIPLET}
    -E LD_LIBRARY_PATH=/usr/${TARN_CROSS_TRIPLET}/lib:/usr/lib/${TARN_CROSS_TRIPLET})
