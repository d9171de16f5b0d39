// What the firmware image is linked from: the boot code's vector table
// (whose reset leads to init_lowlevel, main and through them everything the
// firmware runs) and the decoder's interface, which the reader's decode
// task calls. The linker script keeps this table, so nothing it names is
// dropped with the unused sections.
#include <cstdint>

#include "kxd.h"

extern "C" void SelfBoot();

__attribute__((section(".image_roots"), used)) extern const uintptr_t imageRoots[] = {
    reinterpret_cast<uintptr_t>(&SelfBoot),         reinterpret_cast<uintptr_t>(&KXD_Create),
    reinterpret_cast<uintptr_t>(&KXD_Destroy),      reinterpret_cast<uintptr_t>(&KXD_Set),
    reinterpret_cast<uintptr_t>(&KXD_SetInt),       reinterpret_cast<uintptr_t>(&KXD_SetCB),
    reinterpret_cast<uintptr_t>(&KXD_Get),          reinterpret_cast<uintptr_t>(&KXD_Decode),
    reinterpret_cast<uintptr_t>(&KXD_Operate),      reinterpret_cast<uintptr_t>(&KXD_InitVerifier),
    reinterpret_cast<uintptr_t>(&KXD_FreeVerifier),
};
