// Placeholder entry points so the library links before the decoder shell
// lands; every call reports an invalid handle.
#include "kxd.h"

extern "C" {
int KXD_Create(void) { return KXD_ERR_MEMORY; }
int KXD_Destroy(int) { return KXD_ERR_HANDLE; }
int KXD_Set(int, int, intptr_t) { return KXD_ERR_HANDLE; }
int KXD_SetInt(int, int, int32_t) { return KXD_ERR_HANDLE; }
int KXD_SetCB(int, int, KXD_Callback) { return KXD_ERR_HANDLE; }
int KXD_Get(int, int, void *) { return KXD_ERR_HANDLE; }
int KXD_Decode(int) { return KXD_ERR_HANDLE; }
int KXD_Operate(int) { return KXD_ERR_HANDLE; }
int KXD_InitVerifier(int, int, int, int, int) { return KXD_ERR_HANDLE; }
int KXD_FreeVerifier(int) { return KXD_ERR_HANDLE; }
}
