/* Public interface of the KX decoder library.
 *
 * One decoder context exists at a time; KXD_Create returns its handle (1).
 * Properties are integer identifiers (kxd_properties.h); pointer-valued
 * properties (image and buffer pointers, configuration strings, the
 * alternative callback and its user word) travel as intptr_t through
 * KXD_Set. Results leave through the result callback, inside which KXD_Get
 * reads them.
 */
#ifndef KXD_H
#define KXD_H

#include <stdint.h>

#include "kxd_properties.h"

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

/* The handle is 1 on success; 900 when a context exists, 901 no memory. */
int KXD_Create(void);
int KXD_Destroy(int handle);
/* Any property, pointers and callbacks included (13 and 14 only here). */
int KXD_Set(int handle, int id, intptr_t value);
/* Integer properties; byte properties keep the low 8 bits. */
int KXD_SetInt(int handle, int id, int32_t value);
/* Callbacks 10 (result), 11 (progress), 12 (status). */
int KXD_SetCB(int handle, int id, KXD_Callback function);
/* Writes the property into buffer: an int32_t for most properties; a
 * pointer-sized value (intptr_t) for the context (20) and for every pointer
 * property (0, 5, 50, 505, 506, 803-809, 812); twelve bytes for the version
 * (399); result data as many bytes as its length property says. A null
 * buffer is refused with 903. */
int KXD_Get(int handle, int id, void *buffer);
int KXD_Decode(int handle);
int KXD_Operate(int handle);
/* a and b: the two dimensions in modules of the largest symbol to grade. */
int KXD_InitVerifier(int handle, int unused1, int unused2, int a, int b);
int KXD_FreeVerifier(int handle);
/* What the last KXD_Decode met on its way, over all its passes: candidates
 * handed to the locators; near misses (start or stop patterns named, blocks
 * of codewords error correction could not mend); small isolated dark marks
 * on a light ground and light marks on a dark one seen by the first sweep;
 * finders and bull's-eyes of modules too small for the locators at full
 * size (the library searches around them once more zoomed in itself);
 * bar regions and start patterns of small modules no reader read, in a
 * decode without the grey-level readers of small candidates (property 602);
 * the marks of one polarity in the largest group of neighbouring cells of
 * the caller's image dense with them, clear of the image's edge, at most
 * twice as long as wide and holding most of the marks of such groups
 * (a symbol of dots, not a screen of them filling the frame, a line of
 * text or texture); the share in percent of the grid's cells
 * dense with marks of one polarity (a screen of dots covers most of them);
 * and the blocks of Data Matrix and QR Code codewords among the near misses.
 * A caller reads them to decide whether another try is worth its time. */
typedef struct KXD_SearchReasons {
    int32_t candidates;
    int32_t nearMisses;
    int32_t darkDots;
    int32_t lightDots;
    int32_t smallFinders;
    int32_t smallModuleRegions;
    int32_t dotCluster;
    int32_t dotCover;
    int32_t matrixNearMisses;
} KXD_SearchReasons;
/* 0, 900 for a bad handle, 903 for a null pointer. */
int KXD_GetSearchReasons(int handle, KXD_SearchReasons *reasons);
/* Reserved entry point: does nothing and returns -1. */
int KXD_SetInternal(void);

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
