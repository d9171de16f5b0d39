// SSP controller (0x30300000) as the SPI master of the serial flash. A
// transfer is a request holding an ordered list of actions; each action's
// type selects its handler (queue bytes, read, poll a status value,
// write). Requests run at once on the caller's thread by polling the
// FIFOs; the controller's interrupt is installed but not used.
//
// Every wait on the controller (FIFO room, FIFO empty, not busy, data
// arriving) gives up after 100 ms without progress: the frame is ended
// and the action answers ERR_TIMEDOUT.
#pragma once
#include <cstdint>

#include "list.h"

enum : uint32_t {
    SSP_BASE = 0x30300000,
    SSP_CONTROL0 = 0x00,
    SSP_CONTROL1 = 0x04,
    SSP_CONTROL2 = 0x08,
    SSP_STATUS = 0x0C,
    SSP_DATA = 0x18,
    ssp_fifoEntries = 32,
    ssp_requestBytesMax = 0xFFFFF, // requests allocated at most, in bytes
    ssp_waitLimit_ms = 100,        // a wait without progress gives up
};

typedef enum SSP_FrameFormat_ {
    ssp_frameFormat_SPI = 0,
    ssp_frameFormat_SSP = 1,
    ssp_frameFormat_MICROWIRE = 2,
    ssp_frameFormat_I2S = 3,
} SSP_FrameFormat;

typedef enum SSP_OpMode_ {
    ssp_opMode_master = 0,
    ssp_opMode_slave = 1,
    ssp_opMode_masterMono = 2,
    ssp_opMode_masterStereo = 3,
    ssp_opMode_slaveMono = 4,
    ssp_opMode_slaveStereo = 5,
} SSP_OpMode;

typedef struct spi_config_ {
    bool clkPhase;
    bool clkPolarity;
    bool bitSequence; // least significant bit first
    bool flash;       // SPI-flash mode
    bool spiFsPolarity;
} spi_config;

typedef struct SSP_Config_ {
    SSP_FrameFormat frameFormat;
    SSP_OpMode operationMode;
    bool loopback;
    uint16_t clockDivider;
    uint8_t dataLength; // bits per word
    uint16_t txFifoThreshold;
    uint16_t rxFifoThreshold;
    bool tfthiEn, rfthiEn, tfuriEn, rforiEn;
    spi_config spi;
} SSP_Config;

typedef struct SPI_Action_ SPI_Action;
typedef int (*SPI_ActionHandler)(SPI_Action *action);

struct SPI_Action_ {
    SPI_ActionHandler actionHandler;
    const uint8_t *wrData; // bytes to send
    uint32_t wrSize;
    uint8_t *rdData; // bytes to receive
    uint32_t rdSize;
    int timeout_ms;
    uint8_t matchValMask;
    uint8_t matchVal;
    list_head entry;
};

typedef struct SPI_Request_ SPI_Request;
struct SPI_Request_ {
    list_head actions;
    void (*complete)(SPI_Request *request);
    bool inUse;
    list_head node;
};

typedef enum SPI_ActionType_ {
    SPI_ActionType_txQData = 0,
    SPI_ActionType_read = 1,
    SPI_ActionType_matchVal = 2,
    SPI_ActionType_write = 3,
} SPI_ActionType;

typedef void (*SSPHandler)(uint32_t status, void *data);

typedef struct SSPOps_ {
    void (*setup)(); // writes control 0 from the configuration
} SSPOps;

typedef struct SSPDriver_ {
    bool active; // open
    uint32_t sspStatus;
    uint32_t irqStatus;
    SSPHandler handler;
    void *data;
    list_head queue;        // the request executing
    list_head activeReq;    // requests refused while busy
    list_head availableReq; // free requests
    SSPOps ops;
    SSP_Config cfg;
} SSPDriver;

void ssp_init();
// Only SPI frames: others ERR_NOTSUPP. Takes effect at open or resume.
int ssp_setup(SSP_FrameFormat frameFormat, SSP_OpMode opMode, uint16_t clockDiv, uint8_t dataLength,
              bool enableTxInt, uint16_t txFifoThreshold, bool enSpiFlash);
void ssp_resume();
// ERR_BUSY when open already, ERR_NOISR when the handler cannot go in.
int ssp_open(SSPHandler handler, void *data);
void ssp_close();
SPI_Request *ssp_allocRequest();
int ssp_freeRequest(SPI_Request *request);
// Runs the request's actions in order, then its completion: the first
// failure of an action (0 when all passed). ERR_NODATA for none; 0 and
// nothing done when the driver is closed; ERR_BUSY (the request set
// aside, never run) while another request executes.
int ssp_queueRequest(SPI_Request *request);
// `length` bytes from the receive FIFO as they arrive: 0 or ERR_TIMEDOUT.
int ssp_read(uint8_t *buffer, uint32_t length);
// One transmit frame of `size` bytes: 0 or ERR_TIMEDOUT.
int ssp_write(const uint8_t *data, uint32_t size);
// The same with 9-bit words, bit 8 set on every word when msbit is true.
int ssp_write_9bit(bool msbit, const uint8_t *data, uint32_t size);
SPI_ActionHandler ssp_getActionHandler(int type);

// Test hooks: the driver's record, and back to the start.
const SSPDriver *ssp_driver();
void ssp_testReset();
