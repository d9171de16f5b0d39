// Capture engine driver: the chip's camera interface with its on-the-fly
// outputs (raw, minimum, maximum, median, filtered, subsampled, memory
// source) and the DMA channels that move each output into memory. Clients
// describe a capture as a request of image requests; the driver queues
// them, runs the head, follows it through its interrupts, and finishes it
// with a status, a duration and the client's callbacks.
#pragma once
#include <cstdint>

#include "common/rectangle.h"
#include "list.h"

enum CimceChannelBit : int {
    cimce_chRaw = 1,
    cimce_chMin = 2,
    cimce_chMax = 4,
    cimce_chMedian = 8,
    cimce_chFiltered = 16,
    cimce_chSsl = 32,
    cimce_chMem = 64,
};

typedef enum DmaMode_ {
    dmaMode_normal = 0,
    dmaMode_linkNoWrap = 1,
    dmaMode_linkWrapPreserveFirstImage = 2,
    dmaMode_linkWrapNormal = 3,
} DmaMode;

typedef struct CimceFifo_ {
    int mode; // DmaMode of the link list
    int width, height;
    uint32_t size; // bytes
    uint8_t *address;
    struct CimceFifo_ *llp; // next buffer of a link list
} CimceFifo;

typedef struct CimceDatapath_ {
    int sslSrc;
    int convSrc;
    int roiMode;
    Rectangle roiParms;
} CimceDatapath;

typedef struct CimceImageRequest_ {
    int chMask;
    CimceDatapath path;
    CimceFifo fifo;
    list_head node;
} CimceImageRequest;

typedef struct CimceRequest_ {
    int cimceMode;
    int skipMode;
    int frameCnt;
    int trigger;
    int lineMatch;
    volatile int status;
    uint32_t startTime;
    uint32_t captureTime;
    void *context;
    list_head images;
    void *syncData;
    int (*cimceSync)(struct CimceRequest_ *req, int end);
    void (*cimceComplete)(struct CimceRequest_ *req);
    void (*enableHardwareTrigger)(struct CimceRequest_ *req);
} CimceRequest;

// The client's interrupt handler: (source, pData, context of the head).
typedef void (*CimceHandler)(uint32_t source, void *pData, void *context);

enum : uint32_t {
    cimce_errorBits = 0x87F0,
    cimce_maxChained = 6, // buffers that may follow the first in a link list
};

void cimce_init();
int cimce_open(CimceHandler handler, void *pData);
void cimce_close();
CimceRequest *cimce_allocRequest();
CimceImageRequest *cimce_allocImage();
int cimce_setBuffer(CimceImageRequest *img, uint8_t *buffer, uint32_t size);
int cimce_verifySize(const CimceRequest *req);
int cimce_resolveWindow(const Rectangle *imagerWindow, Rectangle *requested);
int cimce_queueRequest(CimceRequest *req);
int cimce_doNextCapture();
int cimce_processImageTimeout();
void cimce_cancelCapture();
int cimce_flushQueue();
void cimce_freeRequest(CimceRequest *req);
int cimce_isBusy();
uint32_t cimce_getLastError();
uint32_t cimce_getCurrentLine();
void cimce_sync(int level);
void cimce_reset();
void cimce_resetFifos();
void cimce_setLineMatch(int line);
void cimce_startVideoMode(int count);
void cimce_stopVideoMode();
uint32_t cimce_getStatus_IRQ();
void cimce_clearStatusBit_IRQ(uint32_t bits);
void cimce_clearInterrupts_IRQ(uint32_t bits);
uint32_t cimce_intOverflowStatus();
void cimce_suspend();
void cimce_resume();

// Test hook: forget everything (the request records leak to the heap's
// reset with the test's power-on).
void cimce_testReset();
