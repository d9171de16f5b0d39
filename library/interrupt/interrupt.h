// Interrupt layer: one handler per interrupt source, the IRQ dispatcher,
// and per-source enable, disable, acknowledge and trigger configuration.
#pragma once
#include <cstdint>

// Signed, to hold intSrc_unused. Table entries keep the source as uint8_t, so the 255 of a closed
// entry turns into -1 when cast back to this type.
typedef int8_t InterruptChannel;
enum InterruptChannel_ : int8_t {
    intSrc_unused = -1,
    intSrc_0 = 0,
    intSrc_1,
    intSrc_2,
    intSrc_3,
    intSrc_4,
    intSrc_5,
    intSrc_6,
    intSrc_7,
    intSrc_8,
    intSrc_9,
    intSrc_10,
    intSrc_11,
    intSrc_12,
    intSrc_13,
    intSrc_14,
    intSrc_15,
    intSrc_16,
    intSrc_17,
    intSrc_18,
    intSrc_19,
    intSrc_20,
    intSrc_21,
    intSrc_22,
    intSrc_23,
    intSrc_24,
    intSrc_25,
    intSrc_26,
    intSrc_27,
    intSrc_28,
    intSrc_29,
    // A count, not a source: it sizes isrItems and bounds the range checks. isrDispatch compares
    // against a literal 29, so adding a source means changing that test as well.
    intSrc_maxIntr = 30,
    intSrc_maxIRQ = 30,

    // Second names for the numbers above, so intSrc_TMR_IRQ and intSrc_11 are the same source and
    // share one handler entry.
    intSrc_DMA0_IRQ = 0,
    intSrc_DMA0_ERR_IRQ = 1,
    intSrc_DMA0_TC_IRQ = 2,
    intSrc_I2C_IRQ = 3,
    intSrc_SPI_IRQ = 4,
    intSrc_WDT_IRQ = 5,
    intSrc_USB_IRQ = 6,
    intSrc_SYS_IRQ = 7,
    intSrc_DDR3_IRQ = 8,
    intSrc_APBBRG_IRQ = 9,
    intSrc_AHB_FRAME_IRQ = 10,
    intSrc_TMR_IRQ = 11,
    intSrc_GPIO_IRQ = 12,
    intSrc_UART_IRQ0 = 13,
    intSrc_UART_IRQ1 = 14,
    intSrc_SDIO_IRQ = 15,
    intSrc_CIMCE_END_CAPTURE_IRQ = 16,
    intSrc_CIMCE_FV_P_EDGE_IRQ = 17,
    intSrc_CIMCE_FV_N_EDGE_IRQ = 18,
    intSrc_CIMCE_LV_EDGE_IRQ = 19,
    intSrc_CIMCE_LM_IRQ = 20,
    intSrc_CIMCE_FIFO_OFLOW_IRQ = 21,
    intSrc_CIMCE_GPWM_PERIOD_IRQ = 22,
    intSrc_CIMCE_CH0_XFER_DONE_IRQ = 23,
    intSrc_CIMCE_8_IRQ = 24,
    intSrc_CIMCE_9_IRQ = 25,
    intSrc_CIMCE_10_IRQ = 26,
    intSrc_CIMCE_11_IRQ = 27,
    intSrc_CIMCE_12_IRQ = 28,
    intSrc_CIMCE_13_IRQ = 29,
};

// Called from isrDispatch with the source already acknowledged. No other source is served until it
// returns, so it must be short and must not wait for another interrupt.
typedef void (*InterruptFunction)(InterruptChannel src, void *pData);

typedef struct InterruptItem_ {
    uint8_t intSrc; // the source while a handler is installed; 255 when closed
    // Null means no handler: interrupt_isRegistered reports false, and the dispatcher masks the
    // source when it fires.
    InterruptFunction intFunction;
    // Stored as given and handed to each call, so the object must stay valid for as long as the
    // handler can run.
    void *pData;
} InterruptItem;

extern InterruptItem isrItems[intSrc_maxIntr];

void interrupt_init();
int interrupt_setIsr(InterruptChannel src, InterruptFunction pIntFunction, void *pData);
void interrupt_removeIsr(InterruptChannel src);
void interrupt_closeIRQ(InterruptChannel src);
void interrupt_resetIRQ();
bool interrupt_isRegistered(InterruptChannel src);
void interrupt_enable(InterruptChannel src);
// Returns whether the source was enabled before, so a caller can restore that state afterwards.
bool interrupt_disable(InterruptChannel src);
void interrupt_clearPending(InterruptChannel src);
void interrupt_setTriggerMode(InterruptChannel src, int mode);
void interrupt_setTriggerLevel(InterruptChannel src, int mode);
// The offset is added to the controller's base address with no range check.
void interrupt_writeReg(uint32_t offset, uint32_t val);
void interrupt_disableAll();
void interrupt_setTriggerModeAll(int mode);
void interrupt_setTriggerLevelAll(int mode);
void interrupt_saveState();
void interrupt_restoreState();
void interrupt_sleep();
void interrupt_wake();
void interrupt_disableCPU();
void interrupt_enableCPU();
void interrupt_suspend();
void interrupt_resume();

// The IRQ dispatcher (stored in pIrqHandler by interrupt_init).
void isrDispatch();

// Test hook: forget the initialisation.
void interrupt_testReset();
