/*
 * Runs two UART ports, either by interrupt through a handler given for each port or by polling.
 * uart_init clears a port's record and programs the default line settings; it has to precede
 * uart_open, which needs the interrupt source stored there. After opening, uartIsr reads each
 * cause and passes it to the handler, which moves the bytes itself with the read and write calls.
 * The settings are kept in uarts as well as in the registers, so that they can be programmed again
 * after a clock change or a sleep. The console calls at the end wait for room and need no handler.
 */
#include "drivers/uart/uart_hv3310.h"

#include "Norvane/log/log.h"
#include "drivers/scu/scu_hv3310.h"
#include "hw_access.h"
#include "hw_port.h"
#include "kxerrors.h"
#include "sys/sys_hv3310.h"

UartData uarts[uart_numPorts];
const uint32_t uartAddresses[uart_numPorts] = {UART0_BASE, UART1_BASE};

namespace {

const char kFile[] = "library/drivers/uart/uart_hv3310";

// One look at a status register while waiting for the line (about 4 us).
constexpr uint32_t pollCycles = 256;
// The most interrupt causes served in one call of the handler.
constexpr int maxCausesPerIrq = 64;

// Shared by both ports: the line status read last, whichever port it came from.
uint8_t lastLSR = 0;
// Takes the bytes that arrive while a port has no handler. They are read to quiet the interrupt
// and then dropped.
uint8_t localBuf[32];
// Holds one saved handler for each port, so a second uart_highjackIsrHandler before the undo would
// replace the original.
HUartHandle tempHandler[uart_numPorts];

bool validPort(int port) {
    return port == 0 || port == 1;
}

uint32_t reg(int port, uint32_t offset) {
    return uartAddresses[port] + offset;
}

uint8_t rd(int port, uint32_t offset) {
    return uint8_t(hw_read32(reg(port, offset)));
}
void wr(int port, uint32_t offset, uint32_t value) {
    hw_write32(reg(port, offset), value);
}
void setBits(int port, uint32_t offset, uint32_t bits) {
    hw_set32(reg(port, offset), bits);
}
void clearBits(int port, uint32_t offset, uint32_t bits) {
    hw_clear32(reg(port, offset), bits);
}

// Worked out from the port and not taken from the record, so the critical sections have the right
// source even before uart_init.
InterruptChannel sourceOf(int port) {
    return port == 1 ? InterruptChannel(intSrc_UART_IRQ1) : InterruptChannel(intSrc_UART_IRQ0);
}

void programDivisor(int port, uint32_t divisor) {
    // While divisor access is on, the data and interrupt-enable addresses reach the low and high
    // divisor bytes. It must go off again, or the next byte sent would change the baud rate. A
    // divisor of 300 is written as 0x2C and 0x01.
    setBits(port, UART_LCR, uartLCR_divisorAccess);
    wr(port, UART_DATA, divisor & 0xFF);
    wr(port, UART_IER, (divisor >> 8) & 0xFF);
    clearBits(port, UART_LCR, uartLCR_divisorAccess);
}

// Bit 3 turns parity on, bit 4 picks even, and bit 5 holds the parity bit at a fixed level. An
// unknown value gives the bits for none and clears known.
uint8_t parityBits(UartParity parity, bool *known) {
    *known = true;
    switch (parity) {
    case uartParity_none:
        return 0x00;
    case uartParity_odd:
        return 0x08;
    case uartParity_even:
        return 0x18;
    case uartParity_mark:
        return 0x28;
    case uartParity_space:
        return 0x38;
    default:
        *known = false;
        return 0x00;
    }
}

bool validDatabits(int databits) {
    return databits >= 5 && databits <= 8;
}

// Manual flow control raises RTS before the first byte of a transmission.
void raiseRts(int port) {
    UartData &u = uarts[port];
    // rtsSet saves a register write on every byte; uart_flushTx clears it when it lowers RTS
    // again.
    if (u.flowctrl == uart_flowCode_manual && !u.rtsSet) {
        setBits(port, UART_MCR, uartMCR_rts);
        u.rtsSet = true;
    }
}

// Waits for room for as long as it takes. The port is not checked here, so callers must pass a
// valid one.
void putPolled(int port, uint8_t ch) {
    while (!uart_canSend(port))
        hw_burn(pollCycles);
    wr(port, UART_DATA, ch);
}

// A modem-status change: kept, and with flow control a CTS that came back
// lets the handler resume sending.
void noteModemStatus(int port, uint8_t msr) {
    UartData &u = uarts[port];
    u.msrStatus = msr;
    bool flow = u.flowctrl == uart_flowCode_chip || u.flowctrl == uart_flowCode_manual;
    // Both bits are needed: a change with CTS now off means stop, and CTS on without a change
    // means that sending was not held up. Reading the register clears the change bit, which is why
    // the value is handed in and not read again.
    if (flow && (msr & (uartMSR_ctsChanged | uartMSR_cts)) == (uartMSR_ctsChanged | uartMSR_cts) &&
        u.handler)
        u.handler(port, u.data, uart_dataStatus_txEmpty);
}

void uartIsr(InterruptChannel src, void *pData) {
    UartData *all = static_cast<UartData *>(pData);
    int port = src == intSrc_UART_IRQ1 ? 1 : 0;
    UartData &u = all[port];
    ++u.isrCount;
    // One read of the cause register shows one cause, so the loop goes on until none is pending.
    // After 64 it returns; the line is level-triggered, so a cause still pending raises the
    // interrupt again.
    for (int served = 0; served < maxCausesPerIrq; ++served) {
        uint8_t iir = rd(port, UART_IIR);
        if (iir & uartIIR_nonePending)
            return;
        u.irqStatus = iir;
        switch (iir & uartIIR_causeMask) {
        case uartIIR_txEmpty:
            if (u.handler)
                u.handler(port, u.data, uart_dataStatus_txEmpty);
            break;
        case uartIIR_rxData:
        // Line errors take the same path as data, because uart_readByte reads the line status on
        // its way and that clears the cause.
        case uartIIR_lineStatus:
            if (u.handler)
                u.handler(port, u.data, uart_dataStatus_rxReady);
            else
                uart_readBytes(port, localBuf, sizeof localBuf, false);
            break;
        // Without a handler the read is forced, so the data register is read even when the status
        // shows no byte.
        case uartIIR_rxTimeout:
            if (u.handler)
                u.handler(port, u.data, uart_dataStatus_recepTimeout);
            else
                uart_readBytes(port, localBuf, sizeof localBuf, true);
            break;
        case uartIIR_modemStatus:
            noteModemStatus(port, rd(port, UART_MSR));
            break;
        default:
            // A cause this driver does not know: read the status registers
            // so that it cannot hold the line for ever.
            lastLSR = rd(port, UART_LSR);
            u.msrStatus = rd(port, UART_MSR);
            break;
        }
    }
}

} // namespace

// ---- setup ------------------------------------------------------------------

uint32_t uart_divisor(uint32_t clockHz, uint32_t baudrate) {
    if (baudrate == 0)
        return 0;
    // Rounds clock / (16 * baud) to the nearest whole number. At 48 MHz and 115200 baud, 416 + 8 =
    // 424 and a sixteenth of that is 26.
    return (clockHz / baudrate + 8) / 16;
}

bool uart_baudrateValid(uint32_t baudrate) {
    if (baudrate == 0)
        return false;
    // The rate must work at the sleep clock too, as uart_suspend moves port 0 to it.
    const uint32_t clocks[] = {sys_getApbClk(), uart_sleepClockHz};
    for (uint32_t clock : clocks) {
        uint32_t d = uart_divisor(clock, baudrate);
        // A rate too high for the clock rounds to 0, and a divisor above 0xFFFF does not fit its
        // two byte registers.
        if (d < 1 || d > 0xFFFF)
            return false;
    }
    return true;
}

bool uart_parityValid(UartParity parity) {
    bool known = false;
    parityBits(parity, &known);
    return known;
}

int uart_init(int port) {
    if (!validPort(port))
        return ERR_INVAL;
    UartData &u = uarts[port];
    // Wipes the handler and the active flag too, so this belongs before uart_open and not on an
    // open port.
    u = UartData{};
    u.num = sourceOf(port);
    return uart_setup(port, 115200, 8, uartParity_none, 1, uart_fc_none);
}

int uart_setup(int port, uint32_t baudrate, int databits, UartParity parity, int stopbits,
               int flowControl) {
    // Everything that can be refused is checked before the hardware is touched. Parity is not,
    // since an unknown one falls back to none.
    if (!validPort(port) || !uart_baudrateValid(baudrate) || !validDatabits(databits))
        return ERR_INVAL;
    // Port 0 is powered before its registers are written.
    if (port == 0)
        scu_uartPowerUart(1);
    uart_setBaudrate(port, baudrate);
    uart_setDatabits(port, databits);
    uart_setParity(port, parity);
    uart_setStopbits(port, stopbits);
    uart_setFlowControl(port, flowControl);
    return 0;
}

int uart_setBaudrate(int port, uint32_t baudrate) {
    if (!validPort(port) || !uart_baudrateValid(baudrate))
        return ERR_INVAL;
    // Kept so that the divisor can be worked out again when the clock changes.
    uarts[port].baudrate = baudrate;
    programDivisor(port, uart_divisor(sys_getApbClk(), baudrate));
    return 0;
}

// Call it after the clock has changed, as it asks for the clock's present rate. A port whose rate
// was never set is skipped.
void uart_handleClockChange() {
    for (int port = 0; port < uart_numPorts; ++port) {
        if (uarts[port].baudrate)
            programDivisor(port, uart_divisor(sys_getApbClk(), uarts[port].baudrate));
    }
}

int uart_setParity(int port, UartParity parity) {
    if (!validPort(port))
        return ERR_INVAL;
    bool known = false;
    uint8_t bits = parityBits(parity, &known);
    uint32_t lcr = hw_read32(reg(port, UART_LCR));
    wr(port, UART_LCR, (lcr & ~uint32_t(uartLCR_parityMask)) | bits);
    // Records what was really programmed: an unknown parity went in as none.
    uarts[port].parity = known ? parity : UartParity(uartParity_none);
    return 0;
}

int uart_setDatabits(int port, int databits) {
    if (!validPort(port) || !validDatabits(databits))
        return ERR_INVAL;
    uint32_t lcr = hw_read32(reg(port, UART_LCR));
    // The two-bit field holds the length less 5, so 8 data bits are written as 3.
    wr(port, UART_LCR, (lcr & ~3u) | uint32_t(databits - 5));
    uarts[port].databits = databits;
    return 0;
}

int uart_setStopbits(int port, int stopbits) {
    if (!validPort(port))
        return ERR_INVAL;
    if (stopbits == 1) {
        clearBits(port, UART_LCR, uartLCR_twoStopBits);
        uarts[port].stopbits = 1;
    } else {
        // Any count other than 1, even 0, selects two stop bits.
        setBits(port, UART_LCR, uartLCR_twoStopBits);
        uarts[port].stopbits = 2;
    }
    return 0;
}

int uart_setFlowControl(int port, int type) {
    if (!validPort(port))
        return ERR_INVAL;
    UartData &u = uarts[port];
    switch (type) {
    case uart_fc_none:
        u.flowctrl = uart_flowCode_none;
        clearBits(port, UART_IER, uartIER_hwFlowChip | uartIER_hwFlowManual);
        break;
    case uart_fc_hw_chip:
        u.flowctrl = uart_flowCode_chip;
        // The other mode's bit is cleared first, so that chip and manual flow control are not on
        // together.
        clearBits(port, UART_IER, uartIER_hwFlowManual);
        setBits(port, UART_IER, uartIER_hwFlowChip);
        break;
    case uart_fc_hw_manual:
        u.flowctrl = uart_flowCode_manual;
        clearBits(port, UART_IER, uartIER_hwFlowChip);
        setBits(port, UART_IER, uartIER_hwFlowManual);
        // RTS starts low in manual mode; raiseRts raises it when there is something to send.
        clearBits(port, UART_MCR, uartMCR_rts);
        u.rtsSet = false;
        break;
    default: // software flow control is not done by the UART
        break;
    }
    return 0;
}

int uart_getBaudrate(int port, uint32_t *out) {
    if (!validPort(port))
        return ERR_INVAL;
    *out = uarts[port].baudrate;
    return 0;
}

int uart_getParity(int port, UartParity *out) {
    if (!validPort(port))
        return ERR_INVAL;
    *out = uarts[port].parity;
    return 0;
}

int uart_getStopbits(int port, int *out) {
    if (!validPort(port))
        return ERR_INVAL;
    *out = uarts[port].stopbits;
    return 0;
}

int uart_getDatabits(int port, int *out) {
    if (!out) {
        log_assertionFailure("databits", kFile, __LINE__, true);
        return ERR_INVAL; // not reached: a fatal assertion resets the reader
    }
    *out = 8;
    // The 8 is stored before this check, so a bad port still leaves a usable value behind.
    if (!validPort(port))
        return ERR_INVAL;
    *out = uarts[port].databits;
    return 0;
}

int uart_getFlowControl(int port, int *out) {
    if (!validPort(port))
        return ERR_INVAL;
    switch (uarts[port].flowctrl) {
    case uart_flowCode_chip:
        *out = uart_fc_hw_chip;
        return 0;
    case uart_flowCode_manual:
        *out = uart_fc_hw_manual;
        return 0;
    case uart_flowCode_sw:
        *out = uart_fc_sw;
        return 0;
    case uart_flowCode_none:
        *out = uart_fc_none;
        return 0;
    default:
        return ERR_INVAL;
    }
}

// ---- open and close -----------------------------------------------------------

int uart_open(int port, HUartHandle isrHandler, void *pData) {
    if (!validPort(port))
        return ERR_INVAL;
    UartData &u = uarts[port];
    if (u.active)
        return ERR_BUSY;
    if (port == 0)
        scu_uartPowerUart(1);
    // The port's causes are switched off while its handler and data change, so that uartIsr cannot
    // run with one new and one old.
    clearBits(port, UART_IER, 0x0F);
    interrupt_setTriggerMode(u.num, 0);  // level-triggered
    interrupt_setTriggerLevel(u.num, 0); // active high
    u.handler = isrHandler;
    u.data = pData;
    if (interrupt_setIsr(u.num, uartIsr, uarts) != 0)
        return ERR_NOISR;
    // Start from the line's present modem status (flow control reads it).
    u.msrStatus = rd(port, UART_MSR);
    interrupt_enable(u.num);
    u.active = true;
    // The reset throws away bytes that came in before the port was opened. It is done before the
    // four causes are switched on, so the handler starts with empty FIFOs.
    wr(port, UART_FCR, 7); // enable and reset both FIFOs
    setBits(port, UART_IER, 0x0F);
    return 0;
}

int uart_close(int port) {
    if (!validPort(port))
        return ERR_INVAL;
    clearBits(port, UART_IER, 0x0F);
    UartData &u = uarts[port];
    // Closing a closed port does no harm and returns 0. The handler stays in the record until the
    // next open replaces it.
    if (u.active) {
        interrupt_disable(u.num);
        u.active = false;
    }
    return 0;
}

// ---- transfer -------------------------------------------------------------------

bool uart_canSend(int port) {
    if (!validPort(port))
        return false;
    // The full flag is taken from the interrupt cause register; true means that at least one more
    // byte fits.
    return !(rd(port, UART_IIR) & uartIIR_txFifoFull);
}

int uart_writeByte(int port, uint8_t ch) {
    if (!validPort(port))
        return ERR_INVAL;
    raiseRts(port);
    int result = 0;
    if (uart_canSend(port))
        wr(port, UART_DATA, ch);
    else
        result = ERR_NOMEM;
    // Switched on even when the FIFO was full and the byte was refused with ERR_NOMEM, so that the
    // handler is told when there is room to try again.
    setBits(port, UART_IER, uartIER_txEmpty);
    return result;
}

// Returns how many bytes the FIFO took, which may be fewer than cnt: if 16 of 100 fit, it returns
// 16 and the handler sends the rest when told that the transmitter is empty.
int uart_writeBytes(int port, const uint8_t *buf, int cnt) {
    if (!validPort(port))
        return ERR_INVAL;
    // Keeps the port's own handler from filling the FIFO between the check for room and the write.
    uart_enterCriticalSection(port);
    raiseRts(port);
    int n = 0;
    while (n < cnt && uart_canSend(port))
        wr(port, UART_DATA, buf[n++]);
    setBits(port, UART_IER, uartIER_txEmpty);
    uart_exitCriticalSection(port);
    return n;
}

int uart_disableTxInterrupt(int port) {
    if (!validPort(port))
        return ERR_INVAL;
    // For a handler with nothing left to send; the next uart_writeByte or uart_writeBytes switches
    // the cause on again.
    clearBits(port, UART_IER, uartIER_txEmpty);
    return 0;
}

int uart_readByte(int port, uint8_t *pData, bool forceRead) {
    if (!validPort(port))
        return ERR_INVAL;
    // A forced read takes the data before the status, so the status then tells whether a further
    // byte waits. ERR_NODATA therefore still comes with a byte stored.
    if (forceRead)
        *pData = rd(port, UART_DATA);
    // Read once and kept, because reading the register clears its error bits.
    lastLSR = rd(port, UART_LSR);
    if (!(lastLSR & uartLSR_dataReady))
        return ERR_NODATA;
    if (!forceRead)
        *pData = rd(port, UART_DATA);
    if (!(lastLSR & (uartLSR_errorOverrun | uartLSR_errorParity | uartLSR_errorFraming)))
        return 0;
    // Each kind of error leaves its own mark on port 1, whichever port it happened on, and each
    // mark may wait for room there.
    if (lastLSR & uartLSR_errorOverrun)
        putPolled(1, '!');
    if (lastLSR & uartLSR_errorParity)
        putPolled(1, '"');
    if (lastLSR & uartLSR_errorFraming)
        putPolled(1, '#');
    // The damaged byte has already been stored, and uart_readBytes counts it like a good one.
    return ERR_DEVIO;
}

int uart_readBytes(int port, uint8_t *pData, int len, bool forceRead) {
    if (!validPort(port))
        return ERR_INVAL;
    int n = 0;
    while (n < len) {
        // With three bytes waiting, a forced read sees "more" after the first and second and none
        // after the third, and returns 3. An unforced one gets there by finding no fourth byte.
        if (uart_readByte(port, pData + n, forceRead) == ERR_NODATA) {
            // A forced read has taken the byte the time-out left in the
            // data register; the status only tells that no further one waits.
            if (forceRead)
                ++n;
            break;
        }
        ++n;
    }
    return n;
}

int uart_readString(int port, char *buffer, int len, bool echo) {
    if (!validPort(port))
        return ERR_INVAL;
    if (!buffer || len <= 0)
        return 0;
    int n = 0;
    // Keeps one place for the terminator: a len of 8 takes at most 7 characters and then returns
    // without waiting for the end of the line.
    while (n < len - 1) {
        while (!uart_rxDataAvailable(port))
            hw_burn(pollCycles);
        uint8_t c = 0;
        uart_readByte(port, &c, false);
        if (c == '\r' || c == '\n') {
            putPolled(port, '\r');
            putPolled(port, '\n');
            break;
        }
        buffer[n++] = char(c);
        if (echo)
            putPolled(port, c);
    }
    buffer[n] = '\0';
    return n;
}

bool uart_rxDataAvailable(int port) {
    if (!validPort(port))
        return false;
    return rd(port, UART_LSR) & uartLSR_dataReady;
}

uint8_t uart_getLastLSR() {
    return lastLSR;
}

bool uart_getCts(int port) {
    if (!validPort(port)) {
        log_assertionFailure("(port >= 0) && (port <= (2 - 1))", kFile, __LINE__, true);
        return false; // not reached: a fatal assertion resets the reader
    }
    uart_enterCriticalSection(port);
    uint8_t msr = rd(port, UART_MSR);
    // This read has cleared the change bit, so uartIsr would no longer see a CTS that came back.
    // Passing it on here keeps sending from stalling; the handler may thus be called on the
    // caller's thread.
    noteModemStatus(port, msr);
    uart_exitCriticalSection(port);
    return msr & uartMSR_cts;
}

int uart_flushTx(int port) {
    if (!validPort(port))
        return ERR_INVAL;
    UartData &u = uarts[port];
    // Waits until the last byte has left. msrStatus is the value noted last by uartIsr or
    // uart_getCts, so one of them must run for a change of CTS to be seen here.
    for (;;) {
        if (rd(port, UART_LSR) & uartLSR_txEmpty)
            break;
        // Stopped by the other side: waiting would not help.
        if (u.flowctrl != uart_flowCode_none && !(u.msrStatus & uartMSR_cts))
            break;
        hw_burn(pollCycles);
    }
    // RTS is lowered on both ways out of the loop, also when the other side has stopped the
    // transmission.
    if (u.flowctrl == uart_flowCode_manual && u.rtsSet) {
        clearBits(port, UART_MCR, uartMCR_rts);
        u.rtsSet = false;
    }
    return 0;
}

int uart_flushAll(int port) {
    if (!validPort(port))
        return ERR_INVAL;
    uart_flushTx(port);
    uint8_t discard;
    // Bytes with line errors are thrown away as well; only an empty receiver ends the loop.
    while (uart_readByte(port, &discard, false) != ERR_NODATA) {
    }
    return 0;
}

// Masks this port's interrupt source only. Sections do not nest: uart_writeBytes or uart_getCts
// called inside one switches the source back on when it returns.
void uart_enterCriticalSection(int port) {
    if (validPort(port))
        interrupt_disable(sourceOf(port));
}

void uart_exitCriticalSection(int port) {
    // A port that is not open keeps its source off.
    if (validPort(port) && uarts[port].active)
        interrupt_enable(sourceOf(port));
}

void uart_highjackIsrHandler(int port, HUartHandle handler) {
    if (!validPort(port))
        return;
    uart_enterCriticalSection(port);
    // Swapped with the source off, so that uartIsr does not meet a half-made change. The data
    // pointer stays, so the new handler is called with the one given at open.
    tempHandler[port] = uarts[port].handler;
    uarts[port].handler = handler;
    uart_exitCriticalSection(port);
}

void uart_unHighjackIsrHandler(int port) {
    if (!validPort(port))
        return;
    uart_enterCriticalSection(port);
    uarts[port].handler = tempHandler[port];
    uart_exitCriticalSection(port);
}

int uart_enableWakeInterrupt() {
    // Returns 1 and changes nothing when a cause is already waiting on port 0, which tells the
    // caller that there is work to do now.
    if (!(rd(0, UART_IIR) & uartIIR_nonePending))
        return 1;
    setBits(0, UART_IER, uartIER_rxData);
    return 0;
}

void uart_suspend(bool enable) {
    // Flushing comes first, while the old divisor is still in force; bytes sent after the change
    // would go out timed for another clock.
    for (int port = 0; port < uart_numPorts; ++port)
        uart_flushAll(port);
    for (int port = 0; port < uart_numPorts; ++port)
        clearBits(port, UART_IER, uartIER_rxData);
    // Only port 0 is moved to the sleep clock; with enable false its divisor stays as it is.
    if (enable && uarts[0].baudrate)
        programDivisor(0, uart_divisor(uart_sleepClockHz, uarts[0].baudrate));
}

void uart_resume() {
    for (int port = 0; port < uart_numPorts; ++port) {
        const UartData &u = uarts[port];
        int flow = 0;
        if (uart_getFlowControl(port, &flow) != 0)
            flow = uart_fc_none;
        // Programs everything afresh from the record, with a divisor for the present clock.
        // uart_setup refuses a port whose rate is still 0.
        uart_setup(port, u.baudrate, u.databits, u.parity, u.stopbits, flow);
        wr(port, UART_FCR, 1); // FIFOs on, without reset
        // Switches the receive cause, which uart_suspend had turned off, back on together with the
        // other three.
        setBits(port, UART_IER, 0x0F);
    }
}

// ---- polled console ---------------------------------------------------------------

void uart_WriteC_SWI(char ch) {
    putPolled(1, uint8_t(ch));
}

void uart_Write0_SWI(const char *string) {
    // A null string prints nothing.
    for (const char *p = string; p && *p; ++p)
        putPolled(1, uint8_t(*p));
}

// The first argument is ignored and the bytes go to port 1. It returns 0 once all of them are in
// the FIFO.
int uart_Write_SWI(int, const uint8_t *buf, uint32_t len) {
    for (uint32_t i = 0; i < len; ++i)
        putPolled(1, buf[i]);
    return 0;
}

int uart_Write1_SWI(const uint8_t *buf, uint32_t len) {
    return uart_Write_SWI(1, buf, len);
}

void uart_flushTx_SWI() {
    while (!(rd(1, UART_LSR) & uartLSR_txEmpty))
        hw_burn(pollCycles);
}

int uart_getChar_SWI() {
    while (!uart_rxDataAvailable(1))
        hw_burn(pollCycles);
    uint8_t c = 0;
    // A byte with a line error comes back as 0, the same as a received zero byte.
    return uart_readByte(1, &c, false) == 0 ? c : 0;
}

void uart_WriteC_0(char ch) {
    putPolled(0, uint8_t(ch));
}

void uart_Write_0(const uint8_t *buf, uint32_t len) {
    for (uint32_t i = 0; i < len; ++i)
        putPolled(0, buf[i]);
}

// Resets the software record alone; the registers and the interrupt sources keep their state.
void uart_testReset() {
    for (UartData &u : uarts)
        u = UartData{};
    for (HUartHandle &h : tempHandler)
        h = nullptr;
    lastLSR = 0;
}
