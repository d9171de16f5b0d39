/*
 * Brings the reader up in stages and ties the host serial port to the packet protocols.
 * init_lowlevel prepares the hardware; the main task then calls init_init and, after a sync point,
 * init_openModules, so the init calls of both lists come before the first open. init_pmHost runs
 * inside the open phase, and the main task calls it again on a comm change that finds the packet
 * manager missing or closed. Protocol replies leave through hostSender, which looks up the current
 * host driver for each send.
 */
#include "common/init/initCommon.h"

#include "Decoder/decoder.h"
#include "Norvane/cmd/cmd.h"
#include "Norvane/comm/comm.h"
#include "Norvane/configMgr/configMgr.h"
#include "Norvane/configMgr/configResponse.h"
#include "Norvane/event/event.h"
#include "Norvane/feedback/feedback.h"
#include "Norvane/indicate/indicate.h"
#include "Norvane/notify/notify.h"
#include "Norvane/output/output.h"
#include "Norvane/periodic/periodic.h"
#include "Norvane/power/power.h"
#include "Norvane/protocol/protocol.h"
#include "Norvane/qualData/qualData.h"
#include "Norvane/storage/flashMgr.h"
#include "Norvane/storage/appPartition.h"
#include "Norvane/storage/fileCommands.h"
#include "Norvane/crypt/crypt.h"
#include "Norvane/storage/filesystemMgr.h"
#include "Norvane/storage/storageMgr.h"
#include "Norvane/usb/usb.h"
#include "Norvane/userEvent/userEvent.h"
#include "common/init/neighbours_pending.h"
#include "Norvane/readerInfo/readerInfo.h"
#include "Norvane/keyboard/language.h"
#include "Norvane/cycle/cycle.h"
#include "Norvane/picture/picture.h"
#include "Norvane/decodeMgr/decodeMgr.h"
#include "common/main_pending.h"
#include "common/os/osCommon.h"
#include "cpu/cpu_hv3310.h"
#include "drivers/udc/udc_hv3310.h"
#include "drivers/gpio/gpio_hv3310.h"
#include "drivers/i2c/i2c_hv3310.h"
#include "drivers/pwm/pwm_hv3310.h"
#include "drivers/spiFlash/mx25l12855f.h"
#include "drivers/spiFlash/spiFlash.h"
#include "drivers/spiFlash/w25q128jv.h"
#include "drivers/ssp/ssp_hv3310.h"
#include "common/io/ioCommon.h"
#include "Norvane/input/input.h"
#include "hal/camera.h"
#include "Norvane/agc/agc.h"
#include "Norvane/agc/agcMode.h"
#include "Norvane/capture/capture.h"
#include "Norvane/sceneMgr/sceneMgr.h"
#include "Norvane/target/target.h"
#include "Norvane/motion/motion.h"
#include "common/illum/illum.h"
#include "drivers/cimce/cimce_hv3310.h"
#include "drivers/scu/scu_hv3310.h"
#include "drivers/timer/timer_hv3310.h"
#include "drivers/uart/uart_hv3310.h"
#include "interrupt/interrupt.h"
#include "kxerrors.h"
#include "utils/utility.h"

SerialDriver *uart_console = nullptr;
SerialDriver *uart_comm = nullptr;
PacketModule *pmHost = nullptr;

// The serial flash as the start-up brings it up: the SSP controller, the
// serial flash layer and the drivers of both chips registered.
void init_serialFlash() {
    // The controller comes first, then the flash layer, then the two chip drivers that register
    // with it.
    ssp_init();
    spiFlash_init();
    mx25l12855f_init();
    w25q128jv_init();
}

// The order is the contract here: the interrupt controller is set up before the drivers, and the
// board map (io_init) follows gpio_init because it requests and reads a revision pin.
void init_lowlevel() {
    interrupt_init();
    gpio_init();
    uart_init(1);
    serial_earlyInit();
    // The debug port is opened ahead of the remaining drivers; uart_console stays null if the open
    // fails.
    uart_console = serial_open("Uart1", nullptr, nullptr);
    scu_init();
    cpu_enableAllCache();
    emROM_init();
    pwm_init();
    io_init();
    output_init();
    illum_platformInit();
    // From here on interrupts are live, so the drivers below initialise with interrupts enabled,
    // while those above ran before this point.
    cpu_enableInterrupts();
    timer_init();
    i2c_init();
    udc_init();
    camera_init();
    cimce_init();
    init_serialFlash();
    event_init();
}

namespace {

// The qualification words kept as typed entries of the settings store.
int qualRead(uint8_t type, void *data, uint32_t len) {
    // The four adapters only convert the untyped data pointer to the byte pointer flashMgr takes;
    // lengths and results pass through unchanged.
    return flashMgr_read(type, static_cast<uint8_t *>(data), len);
}
int qualWrite(uint8_t type, const void *data, uint32_t len) {
    return flashMgr_write(type, static_cast<const uint8_t *>(data), len);
}
int qualRemove(uint8_t type, const void *data, uint32_t len) {
    return flashMgr_delete(type, static_cast<const uint8_t *>(data), len);
}
int qualCount(uint8_t type) {
    return flashMgr_getNumEntires(type);
}
// The entries are positional: read, write, remove, count. The table has static lifetime, so the
// pointer given to qualData_useStore stays valid.
const QualDataStore qualFlashStore = {qualRead, qualWrite, qualRemove, qualCount};

} // namespace

void init_init() {
    uart_init(0);
    os_init();
    input_init();
    agc_init();
    agcMode_init();
    capture_init();
    sceneMgr_init();
    motion_init();
    storageMgr_init();
    flashMgr_init();
    // The store is handed over after flashMgr_init, since its functions call straight into
    // flashMgr.
    qualData_useStore(&qualFlashStore);
    fileMgr_init();
    appPartition_init();
    readerInfo_init();
    userEvent_init();
    fileCommands_init();
    readerEmitter_init();
    configMgr_init();
    indicate_init();
    feedback_init();
    picture_init();
    power_init();
    comm_init();
    serial_init();
    usb_init();
    crypt_init();
    cmd_init();
    packet_init();
    protocol_init();
    protocol_commandInit();
    protocol_messageInit();
    controls_initAll();
    decodeMgr_init();
    language_init();
    decoder_init();
    periodic_init();
    notify_init();
}

void init_openModules() {
    input_open();
    target_open();
    feedback_open();
    // The settings store opens before configMgr_open, which replays what is stored.
    flashMgr_open();
    // A reader without its serial flash goes on: its users find no device.
    spiFlash_open();
    appPartition_open();
    fileMgr_open();
    decoder_open();
    indicate_open();
    configMgr_open(7); // a normal start: replay the stored settings
    init_pmHost();
    cmd_open();
    main_wdtOpen();
    picture_open();
    controls_openAll();
    decodeMgr_open();
    cycle_open();
}

void init_pmHost() {
    pmHost = packet_open();
    if (!pmHost) {
        utility_printStr("Error trying to open PM Host Packet Manager");
        return;
    }
    // A starting figure of 1000 us per byte, kept when the port does not open or the driver cannot
    // answer.
    pmHost->byteRate_us = 1000;
    uart_comm = serial_open("Uart0", nullptr, nullptr);
    if (uart_comm) {
        // A request the driver cannot answer leaves the figure as it is.
        serial_ioctl(uart_comm, commIoctl_mtu, &pmHost->mtu);
        serial_ioctl(uart_comm, commIoctl_byteTime_us, &pmHost->byteRate_us);
    }
    // Copied after the ioctl, so the minimum follows the MTU the driver reported and not the one
    // packet_open left.
    pmHost->minBufferSize = pmHost->mtu;
    protocol_open(protocolType_connection, pmHost, hostSender);
    protocol_open(protocolType_KX6x, pmHost, hostSender);
}

// commHost is read on each call, so a driver swapped by handleCommChange is used from the next
// send without reopening the protocols.
int hostSender(const uint8_t *bytes, uint32_t count) {
    if (!commHost)
        return ERR_NODEV;
    return comm_send(commHost, bytes, count);
}
