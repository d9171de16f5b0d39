# 32-bit ARM Linux user space (ARMv5TE, ARM state, soft float, unsigned char):
# the decoder, the test-image toolkit, kxdecode and the tests built as they
# would run on the reader's core, run here under qemu-arm.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(KX_ARM_LINUX_PREFIX arm-linux-gnueabi)
set(CMAKE_C_COMPILER ${KX_ARM_LINUX_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${KX_ARM_LINUX_PREFIX}-g++)
set(CMAKE_C_FLAGS_INIT "-march=armv5te -marm")
set(CMAKE_CXX_FLAGS_INIT "-march=armv5te -marm")

set(CMAKE_FIND_ROOT_PATH /usr/${KX_ARM_LINUX_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test discovery and CTest run the binaries through the user-mode emulator.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/${KX_ARM_LINUX_PREFIX})
