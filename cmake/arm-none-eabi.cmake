# The reader's own chip: the HV3310's ARM926EJ-S core (ARMv5TE) in ARM
# state, no operating system, newlib. Builds the decoder and the firmware
# libraries and links the firmware image (build/target/target/image).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(KX_CHIP ON)

set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_ASM_COMPILER arm-none-eabi-gcc)
set(CMAKE_SIZE arm-none-eabi-size)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Address 0 holds the parallel NOR flash, read and commanded through the
# register accessors: the compiler must not take an access there for a
# null pointer (and trap it).
set(_kx_cpu "-mcpu=arm926ej-s -marm -mfloat-abi=soft -ffunction-sections -fdata-sections \
-fno-delete-null-pointer-checks --param=min-pagesize=0")
set(CMAKE_C_FLAGS_INIT "${_kx_cpu}")
set(CMAKE_CXX_FLAGS_INIT "${_kx_cpu} -fno-exceptions -fno-rtti -fno-threadsafe-statics")
set(CMAKE_ASM_FLAGS_INIT "-mcpu=arm926ej-s -marm")
set(CMAKE_EXE_LINKER_FLAGS_INIT "--specs=nano.specs -nostartfiles -Wl,--gc-sections")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
