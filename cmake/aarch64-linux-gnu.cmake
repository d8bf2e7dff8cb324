# Cross build for 64-bit ARM Linux with Debian's aarch64-linux-gnu toolchain;
# the test programs run under qemu-user with Debian's arm64 C library.
# Only the engine and the instruments are built (KV_ENGINE_ONLY): the other
# layers need Debian libraries that are not installed for arm64.
#
#   cmake -S . -B build/aarch64 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(KV_AARCH64_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${KV_AARCH64_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KV_AARCH64_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${KV_AARCH64_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(KV_ENGINE_ONLY ON CACHE BOOL "Build only the engine, the instruments and their tests")

# Test programs run under qemu-user (ctest and add_test pick this up).
find_program(KV_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static NO_CMAKE_FIND_ROOT_PATH)
if(KV_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KV_QEMU_AARCH64} -L /usr/${KV_AARCH64_TRIPLE})
endif()
