/* Public interface of the KX decoder library.
 *
 * One decoder context exists at a time; KXD_Create returns its handle (1).
 * Properties are integer identifiers; pointer-valued properties travel as
 * intptr_t through KXD_Set. Results leave through the result callback,
 * inside which KXD_Get reads them.
 */
#ifndef KXD_H
#define KXD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Return codes of the interface. */
enum {
    KXD_OK = 0,
    KXD_ERR_HANDLE = 900,
    KXD_ERR_MEMORY = 901,
    KXD_ERR_UNSUPPORTED = 902,
    KXD_ERR_VALUE = 903,
    KXD_ERR_NO_SYMBOLOGY = 905,
    KXD_ERR_UPSAMPLE = 913,
    KXD_STOP = 999
};

/* Callbacks: result, progress and status take the handle; the alternative
 * result callback takes the handle and the user word set with property 14. */
typedef void (*KXD_Callback)(int handle);
typedef void (*KXD_AltCallback)(int handle, intptr_t userWord);

int KXD_Create(void);
int KXD_Destroy(int handle);
int KXD_Set(int handle, int id, intptr_t value);
int KXD_SetInt(int handle, int id, int32_t value);
int KXD_SetCB(int handle, int id, KXD_Callback function);
int KXD_Get(int handle, int id, void *buffer);
int KXD_Decode(int handle);
int KXD_Operate(int handle);
int KXD_InitVerifier(int handle, int unused1, int unused2, int a, int b);
int KXD_FreeVerifier(int handle);

/* Property identifiers used by host tools. The full table lives in
 * kxd_properties.h. */
enum {
    decoderParam_imagePointer = 0,
    decoderParam_imageWidth = 1,
    decoderParam_imageHeight = 2,
    decoderParam_imageLineDelta = 3,
    decoderParam_colourFormat = 4,
    decoderParam_greyBuffer = 5,
    decoderParam_resultCallback = 10,
    decoderParam_progressCallback = 11,
    decoderParam_statusCallback = 12,
    decoderParam_altResultCallback = 13,
    decoderParam_altResultUserWord = 14
};

#ifdef __cplusplus
}
#endif

/* The library's only time source: milliseconds since start-up. The firmware
 * serves it from its 1 ms tick; host tools and tests link a clock of their own. */
#ifdef __cplusplus
extern "C" uint32_t rtc_now_ms(void);
#else
uint32_t rtc_now_ms(void);
#endif

#endif
