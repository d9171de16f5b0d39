/*
 * Runs image captures by programming the camera engine and its DMA channels from a queue of
 * requests. cimce_queueRequest starts a request at once if the engine is idle; the interrupts then
 * record the capture's progress, and the DMA interrupt finishes it, calls the client and posts an
 * event that leads to cimce_doNextCapture. A request moves from the requests list to the queue,
 * then to completed, and back to requests when freed. The queue's head is the capture being run,
 * and cd is shared by tasks and interrupts. cimce_init must come first, then cimce_open, which
 * attaches the interrupt handlers.
 */
#include "drivers/cimce/cimce_hv3310.h"

#include <cstdio>
#include <cstring>

#include "Norvane/event/event.h"
#include "Norvane/log/log.h"
#include "Norvane/target/target.h"
#include "common/os/osCommon.h"
#include "cpu/cpu_hv3310.h"
#include "hal/camera.h"
#include "hw_access.h"
#include "hw_port.h"
#include "interrupt/interrupt.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

namespace {

const char *const kFile = "cimce_hv3310.cpp";

// Camera interface.
constexpr uint32_t CIM_BASE = 0x40000000;
constexpr uint32_t PHY_CONFIG0 = CIM_BASE + 0x0E0;
constexpr uint32_t SWAP_CONFIG = CIM_BASE + 0x0EC;
constexpr uint32_t SUBSAMPLE_CONFIG = CIM_BASE + 0x0F0;
constexpr uint32_t LINEBUF_CONFIG = CIM_BASE + 0x0F4;
constexpr uint32_t KERNEL_CONFIG = CIM_BASE + 0x0F8;
constexpr uint32_t FILTER_COEFFS0 = CIM_BASE + 0x0FC;
constexpr uint32_t ROI_YX = CIM_BASE + 0x110;
constexpr uint32_t ROI_HW = CIM_BASE + 0x114;
constexpr uint32_t IMG_HW_RAM = CIM_BASE + 0x120;
constexpr uint32_t FIFO_THRESH_01 = CIM_BASE + 0x124;
constexpr uint32_t STATUS = CIM_BASE + 0x134;
constexpr uint32_t INTERRUPT_CONTROL = CIM_BASE + 0x138;
constexpr uint32_t LVALID_OVERRIDE = CIM_BASE + 0x13C;
constexpr uint32_t HW_OVERRIDE = CIM_BASE + 0x140;
constexpr uint32_t FRAME_STATUS = CIM_BASE + 0x144;
constexpr uint32_t FIFO_RESET = CIM_BASE + 0x148;
constexpr uint32_t RESET_STROBE = CIM_BASE + 0x14C;
constexpr uint32_t CONTROL_STROBE = CIM_BASE + 0x150;
constexpr uint32_t CAPTURE_START = CIM_BASE + 0x158;
constexpr uint32_t AHB_HANDSHAKE = CIM_BASE + 0x160;
constexpr uint32_t CURRENT_LINE = CIM_BASE + 0x164;

// DMA controller.
constexpr uint32_t DMA_BASE = 0x22200000;
constexpr uint32_t DMA_TC_STATUS = DMA_BASE + 0x004;
constexpr uint32_t DMA_TC_CLEAR = DMA_BASE + 0x008;
constexpr uint32_t DMA_ERR_STATUS = DMA_BASE + 0x00C;
constexpr uint32_t DMA_ERR_CLEAR = DMA_BASE + 0x010;
constexpr uint32_t DMA_ENABLE = DMA_BASE + 0x024;
constexpr uint32_t DMA_SYNC = DMA_BASE + 0x028;
// Each channel has a block of 0x20 bytes: CH_DST of channel 2 is at 0x2220014C.
constexpr uint32_t chReg(int n, uint32_t off) {
    return DMA_BASE + 0x100 + 0x20 * uint32_t(n) + off;
}
enum : uint32_t {
    CH_CTRL = 0,
    CH_CFG = 4,
    CH_SRC = 8,
    CH_DST = 0xC,
    CH_LLP = 0x10,
    CH_SIZE = 0x14
};
constexpr int dmaChannels = 8;
constexpr uint32_t enginePort(int c) {
    return uint32_t(c) * 0x01000000u;
}

constexpr uint32_t fifoResetNormal = 0x0CFF, fifoResetError = 0x0EFF;
constexpr uint32_t timeout_ms = 100;

enum FinishCode { finishOk = 0, finishError = 1, finishClose = 2 };

// Clients hold a pointer to cimceReq only; wrapperOf gets from there to the state and list node
// around it.
struct CimceRequestInt {
    int status; // 0 free, 1 allocated or finished, 2 started by cimce_queueRequest
    CimceRequest cimceReq;
    list_head node;
};

struct DrvHandler {
    uint32_t num;
    CimceHandler handler;
    void *pData;
};

struct DmaLinkListDescriptor {
    uint32_t src, dst, link, control, size;
};

struct CimceData {
    // Set just before a capture's interrupts are enabled and cleared when its head ends. The
    // interrupt handlers use it to ignore events that arrive after a cancel.
    volatile int busy;
    // Not zero while the raw channel still fills chained buffers; a DMA interrupt then does not
    // finish the request. The transfer-done interrupt sets it to 0.
    int nCaptures;
    bool videoMode;
    int rawChannel;
    uint32_t ceEnables;
    uint32_t ovError;
    // One bit for each DMA channel programmed for this capture: raw (0) with median (3) gives
    // 0x09. isrDma compares it with the controller's completion status.
    uint32_t expectedTC;
    DrvHandler drv[17];
    // images is the pool of image requests for reuse. requests holds free requests and also
    // allocated ones that are not queued yet; their status tells them apart.
    list_head images, requests, queue, completed;
};

CimceData cd;
// One more than the chain limit, because descriptor 0 describes the request's own buffer.
alignas(32) DmaLinkListDescriptor imageLinkedList[cimce_maxChained + 1];
alignas(32) uint8_t flushScratch[512];
// Both must be set before isrDma takes a DMA completion as the end of a good capture.
volatile bool endSeen = false, xferSeen = false;
// Remembers that startCapture switched the target off, so that restoreAimer turns it on again just
// once, though several ending paths call it.
bool targetWasOn = false;
// Copy of the last STATUS value read by cimce_getStatus_IRQ. The two clear functions change this
// copy and not the hardware.
uint32_t irqStatus = 0;
bool initialised = false;

struct SavedDma {
    uint32_t enable, sync;
    uint32_t channel[dmaChannels][6];
} dmaSuspend;
struct SavedEngine {
    // (0x130 - 0x0E0) / 4 + 1 = 21 registers, the last offset included.
    uint32_t config[(0x130 - 0x0E0) / 4 + 1]; // phyConfig0 to fifo_thresh_6
    uint32_t interruptControl, lValidOverride, hwOverride, handshake;
} cimceSuspend;

void check(bool ok, const char *expr, int line) {
    if (!ok)
        log_assertionFailure(expr, kFile, line, false);
}

// Goes back from the client's pointer to the start of the wrapper, then forward to its node, from
// which list_entry yields the wrapper. Valid only for requests that came from cimce_allocRequest,
// since others have no wrapper around them.
CimceRequestInt *wrapperOf(CimceRequest *req) {
    return list_entry(reinterpret_cast<list_head *>(reinterpret_cast<uint8_t *>(req) -
                                                    offsetof(CimceRequestInt, cimceReq) +
                                                    offsetof(CimceRequestInt, node)),
                      CimceRequestInt, node);
}

CimceRequestInt *head() {
    return list_empty(&cd.queue) ? nullptr : list_entry(cd.queue.next, CimceRequestInt, node);
}

// Client's handler of a source: index = source for DMA sources 0 to 2,
// source - 13 for the engine's 16 to 29.
DrvHandler *handlerOf(uint32_t src) {
    // Source 16 takes slot 3 and source 29 slot 16, the last one; source 30 would give 17 and gets
    // null.
    uint32_t i = src <= 2 ? src : src - 13;
    return i < 17 ? &cd.drv[i] : nullptr;
}

// The context passed is that of the queue's head, or null with an empty queue. The interrupt
// handlers therefore call this before finishImage, which takes the head off the queue.
void callHandler(uint32_t src) {
    DrvHandler *h = handlerOf(src);
    CimceRequestInt *r = head();
    if (h && h->handler)
        h->handler(src, h->pData, r ? r->cimceReq.context : nullptr);
}

void restoreAimer() {
    if (targetWasOn) {
        targetWasOn = false;
        target_capturingImage(true, false);
    }
}

// ---- DMA channels -----------------------------------------------------------------

void dmaChannelDefaults(int c) {
    hw_set32(AHB_HANDSHAKE, 1);
    hw_write32(DMA_TC_CLEAR, 1u << c);
    // Each channel has two error bits, 16 apart: channel 2 clears 0x00040004.
    hw_write32(DMA_ERR_CLEAR, 0x10001u << c);
    uint32_t ctrl = hw_read32(chReg(c, CH_CTRL));
    // Bit 0 is the channel's enable; it stays off until the caller has set addresses and size.
    ctrl &= ~(1u | 0x8000u | 0x80000000u);
    ctrl &= ~(7u << 19);
    ctrl = (ctrl & ~(3u << 22)) | (3u << 22);
    // sizeUnits reads this field back: 3 means units of 1 << 3 = 8 bytes.
    ctrl = (ctrl & ~(7u << 11)) | (3u << 11);
    ctrl = (ctrl & ~(7u << 8)) | (3u << 8);
    ctrl |= 1u << 7;
    ctrl = (ctrl & ~(7u << 16)) | (1u << 16);
    ctrl = (ctrl & ~(7u << 24)) | (2u << 24);
    ctrl |= 1u << 2;
    ctrl &= ~(1u << 1);
    ctrl |= 1u << 6;
    ctrl &= ~(3u << 3);
    hw_write32(chReg(c, CH_CTRL), ctrl);
    uint32_t cfg = hw_read32(chReg(c, CH_CFG));
    cfg &= ~7u;
    // The channel's own number goes into both four-bit fields: channel 5 gives 0x28 here and 0xA00
    // in the next.
    cfg = (cfg & ~(0xFu << 3)) | (uint32_t(c) << 3);
    cfg = (cfg & ~(0xFu << 9)) | (uint32_t(c) << 9);
    cfg |= 1u << 7;
    cfg &= ~(1u << 13);
    hw_write32(chReg(c, CH_CFG), cfg);
    // Drops a chain left from an earlier capture. buildLinkList must therefore run after the
    // channel has had its defaults.
    hw_write32(chReg(c, CH_LLP), 0);
}

// Takes the unit from the channel's control register, so dmaChannelDefaults must have run first:
// 4096 bytes become 4096 >> 3 = 512 units.
uint32_t sizeUnits(int c, uint32_t bytes) {
    return bytes >> ((hw_read32(chReg(c, CH_CTRL)) >> 11) & 7);
}

// Output channel c of the engine into the buffer.
void dmaChannelToMemory(int c, const uint8_t *buffer, uint32_t bytes) {
    dmaChannelDefaults(c);
    uint32_t dst = hw_chipAddr(buffer);
    check(dst % 8 == 0, "(uint32_t)dst % 8 == 0", __LINE__);
    hw_write32(chReg(c, CH_SRC), enginePort(c));
    hw_write32(chReg(c, CH_DST), dst);
    hw_write32(chReg(c, CH_SIZE), sizeUnits(c, bytes));
    // Enabled last, once source, destination and size are in place.
    hw_set32(chReg(c, CH_CTRL), 1);
    cd.expectedTC |= 1u << c;
}

// Aims the channel at a scratch buffer before enabling and stopping it, so that data still moving
// lands there and not in a client's image. Source, destination and size are left at 0, so the
// channel must be programmed again before use.
void flushDMAchannel(int c) {
    dmaChannelDefaults(c);
    hw_write32(chReg(c, CH_SRC), enginePort(c));
    hw_write32(chReg(c, CH_DST), hw_chipAddr(flushScratch));
    hw_write32(chReg(c, CH_SIZE), sizeUnits(c, sizeof flushScratch));
    hw_set32(chReg(c, CH_CTRL), 1);
    hw_set32(chReg(c, CH_CTRL), 0x8000);
    hw_write32(chReg(c, CH_SRC), 0);
    hw_write32(chReg(c, CH_DST), 0);
    hw_write32(chReg(c, CH_SIZE), 0);
}

void dmaResetAllDMAChannels() {
    for (int c = 0; c < dmaChannels; ++c)
        flushDMAchannel(c);
    // Comes after the loop because flushing may itself raise completion or error bits, which would
    // be taken for those of the next capture.
    hw_write32(DMA_TC_CLEAR, 0xFF);
    hw_write32(DMA_ERR_CLEAR, 0xFF00FF);
}

void fifoReset(uint32_t value) {
    hw_write32(FIFO_RESET, value);
    hw_write32(RESET_STROBE, 1);
}

// Two channels share a register, 12 bits each. Channel 5 uses the third register (offset 0x12C)
// with shift 12, and its neighbour's field is kept.
void setThreshold(int c) {
    uint32_t r = FIFO_THRESH_01 + 4 * uint32_t(c / 2);
    uint32_t shift = 12 * uint32_t(c % 2);
    hw_write32(r, (hw_read32(r) & ~(0xFFFu << shift)) | (4u << shift));
}

// The raw channel's link list: descriptor 0 the request's own buffer,
// 1 onward the chained ones; channel 0 starts on descriptor 1.
int buildLinkList(const CimceFifo *fifo) {
    // The chain is counted before anything is written, so one that is too long leaves the
    // descriptors and the channel as they were.
    int n = 0;
    for (const CimceFifo *f = fifo->llp; f; f = f->llp)
        if (++n > int(cimce_maxChained))
            return ERR_INVAL;
    uint32_t control = (1u << 18) | (3u << 22) | (3u << 25) | (2u << 29); // dst increments
    auto fill = [&](int i, const CimceFifo *f) {
        imageLinkedList[i].src = enginePort(0);
        imageLinkedList[i].dst = hw_chipAddr(f->address);
        imageLinkedList[i].control = control;
        // The size is in 8-byte units, as in the channel's own size register.
        imageLinkedList[i].size = f->size >> 3;
        imageLinkedList[i].link = 0;
    };
    fill(0, fifo);
    int i = 1;
    for (const CimceFifo *f = fifo->llp; f; f = f->llp, ++i) {
        fill(i, f);
        // Links chained buffers to each other only; descriptor 0 gets its link after the loop.
        imageLinkedList[i - 1].link = i > 1 ? hw_chipAddr(&imageLinkedList[i]) : 0;
    }
    // With two chained buffers, last is 2. Normal wrap gives 0 to 1 to 2 and back to 0; the
    // preserving wrap gives 1 to 2 and back to 1, so the first image is never overwritten. In
    // another mode the last link stays 0 and the chain ends there.
    int last = i - 1;
    if (fifo->mode == dmaMode_linkWrapPreserveFirstImage)
        imageLinkedList[last].link = hw_chipAddr(&imageLinkedList[1]);
    else if (fifo->mode == dmaMode_linkWrapNormal)
        imageLinkedList[last].link = hw_chipAddr(&imageLinkedList[0]);
    if (last >= 2)
        imageLinkedList[0].link = hw_chipAddr(&imageLinkedList[1]);
    // The channel's registers already describe the request's own buffer, so the first descriptor
    // to load is number 1.
    hw_write32(chReg(0, CH_LLP), hw_chipAddr(&imageLinkedList[1]));
    uintptr_t start = reinterpret_cast<uintptr_t>(imageLinkedList);
    // The DMA controller reads the descriptors from memory; without this it could find old
    // contents while the new ones sit in the data cache.
    cpu_flushDCacheRange(start, start + sizeof imageLinkedList);
    return 0;
}

// ---- a capture ---------------------------------------------------------------------

void finishImage(int code);

// Sets up the engine for one request and starts it. An error return comes before busy is set and
// before any interrupt is enabled; startHead then does the clean-up and completes the request.
int startCapture(CimceRequestInt *ri) {
    CimceRequest *req = &ri->cimceReq;
    // Set early so that a refused start also has a time to measure from; it is taken again at the
    // end, when the capture really begins.
    req->startTime = rtc_now_ms();
    req->captureTime = 0;
    if (target_isTargetOn()) {
        targetWasOn = true;
        target_capturingImage(false, true);
    }
    // The client's hook gets 0 before a capture and 1 after it. A failure here refuses the start,
    // while one at the end is only logged.
    if (req->cimceSync && req->cimceSync(req, 0) != 0)
        return ERR_DEVIO;
    if (req->skipMode)
        hw_set32(PHY_CONFIG0, 0x80000000u);
    else
        hw_clear32(PHY_CONFIG0, 0x80000000u);
    // Clears choices left by the previous capture; the images below set them again where needed.
    hw_clear32(SWAP_CONFIG, 1u << 9);
    hw_clear32(SUBSAMPLE_CONFIG, 6u);
    cd.rawChannel = 0;
    cd.ceEnables = 0;
    cd.expectedTC = 0;
    // Must come before the images are handled, since it would wipe the channels they program.
    dmaResetAllDMAChannels();
    bool memSource = false;
    // The mask bits are tested one by one, so a request can use several channels, through several
    // images or through one.
    for (list_head *p = req->images.next; p != &req->images; p = p->next) {
        CimceImageRequest *img = list_entry(p, CimceImageRequest, node);
        CimceFifo &f = img->fifo;
        if (img->chMask & cimce_chRaw) {
            cd.rawChannel = 1;
            cd.nCaptures = 0;
            if (f.size == 0)
                utility_printStrNoCR("s");
            dmaChannelToMemory(0, f.address, f.size);
            hw_set32(SWAP_CONFIG, 1u << 9);
            setThreshold(0);
            if (f.mode != dmaMode_normal && f.llp) {
                if (buildLinkList(&f) != 0)
                    return ERR_INVAL;
                // Keeps isrDma from finishing the request at the first filled buffer of the chain.
                cd.nCaptures = 1;
            }
        }
        if (img->chMask & (cimce_chMin | cimce_chMax | cimce_chMedian | cimce_chFiltered)) {
            if (img->path.roiMode) {
                cd.ceEnables |= 1u << 4;
                const Rectangle &r = img->path.roiParms;
                // Two 12-bit fields, x low and y high: x 16 and y 8 give 0x008010. The size
                // register holds each dimension less one, so 640 x 480 gives 0x1DF27F.
                hw_write32(ROI_YX, (uint32_t(r.x) & 0xFFF) | ((uint32_t(r.y) & 0xFFF) << 12));
                hw_write32(ROI_HW, (uint32_t(r.width - 1) & 0xFFF) |
                                       ((uint32_t(r.height - 1) & 0xFFF) << 12));
            }
            hw_write32(LINEBUF_CONFIG, uint32_t(img->path.convSrc) & 3);
            if (img->path.convSrc == 0)
                hw_set32(SWAP_CONFIG, 1u << 10);
            else if (img->path.convSrc == 2) {
                hw_clear32(SWAP_CONFIG, 1u << 10);
                hw_set32(SUBSAMPLE_CONFIG, (1u << 3) | (1u << 1));
            }
            // Channels and enable bits run in opposite directions: median uses DMA channel 3 but
            // enable bit 1. Keep the two columns apart when adding a row.
            static const struct {
                int bit, channel;
                uint32_t enable;
            } processed[] = {{cimce_chMin, 1, 1u << 3},
                             {cimce_chMax, 2, 1u << 2},
                             {cimce_chMedian, 3, 1u << 1},
                             {cimce_chFiltered, 4, 1u << 0}};
            for (const auto &o : processed)
                if (img->chMask & o.bit) {
                    cd.ceEnables |= o.enable;
                    setThreshold(o.channel);
                    // Loads nine equal coefficients of 0x71, two in each of the first four
                    // registers and one in the fifth.
                    if (o.channel == 4)
                        for (uint32_t k = 0; k < 5; ++k)
                            hw_write32(FILTER_COEFFS0 + 4 * k, k < 4 ? 0x00710071u : 0x71u);
                    dmaChannelToMemory(o.channel, f.address, f.size);
                }
        }
        if (img->chMask & cimce_chSsl) {
            // This channel transfers a quarter of the buffer size given: 307200 bytes become
            // 76800, or 9600 units.
            dmaChannelToMemory(5, f.address, f.size / 4);
            hw_set32(SUBSAMPLE_CONFIG, 6u);
            setThreshold(5);
            if (img->path.sslSrc) {
                hw_clear32(SWAP_CONFIG, 1u << 11);
                hw_set32(SUBSAMPLE_CONFIG, 1u);
            } else {
                hw_set32(SWAP_CONFIG, 1u << 11);
                hw_clear32(SUBSAMPLE_CONFIG, 1u);
            }
        }
        if (img->chMask & cimce_chMem) {
            // Here the buffer is the source and the engine the destination. The channel is only
            // prepared; it is enabled at the very end, because its data sets the engine going.
            hw_write32(IMG_HW_RAM,
                       (uint32_t(f.width - 1) & 0xFFF) | ((uint32_t(f.height - 1) & 0xFFF) << 12));
            dmaChannelDefaults(6);
            uint32_t src = hw_chipAddr(f.address);
            check(src % 8 == 0, "(uint32_t)src % 8 == 0", __LINE__);
            hw_write32(chReg(6, CH_SRC), src);
            hw_write32(chReg(6, CH_DST), enginePort(6));
            hw_write32(chReg(6, CH_SIZE), sizeUnits(6, f.size));
            cd.expectedTC |= 1u << 6;
            setThreshold(6);
            cd.rawChannel = 2;
            memSource = true;
        }
    }
    // Done after the loop, since the image that reads from memory may stand before or after the
    // one that set the subsample bit.
    if (memSource && (hw_read32(SUBSAMPLE_CONFIG) & 2)) {
        hw_clear32(SWAP_CONFIG, 1u << 11);
        hw_set32(SUBSAMPLE_CONFIG, 7u);
    }
    // Written once for the whole request, with the enables gathered from all its images.
    hw_write32(KERNEL_CONFIG, cd.ceEnables);
    if (cd.videoMode) {
        hw_clear32(PHY_CONFIG0, 1u << 6);
    } else {
        // The frame count takes bits 19 to 26: one frame gives 0x00080000, with bit 6 added. In
        // video mode the count set by cimce_startVideoMode is left alone.
        uint32_t phy = hw_read32(PHY_CONFIG0) & ~(0xFFu << 19);
        hw_write32(PHY_CONFIG0, phy | ((uint32_t(req->frameCnt) & 0xFF) << 19) | (1u << 6));
    }
    // Must be set before the interrupts are enabled, or isrDma would throw away an early
    // completion.
    cd.busy = 1;
    static const InterruptChannel cleared[] = {
        intSrc_CIMCE_LM_IRQ,        intSrc_CIMCE_END_CAPTURE_IRQ, intSrc_CIMCE_CH0_XFER_DONE_IRQ,
        intSrc_DMA0_TC_IRQ,         intSrc_CIMCE_FIFO_OFLOW_IRQ,  intSrc_CIMCE_FV_P_EDGE_IRQ,
        intSrc_CIMCE_FV_N_EDGE_IRQ, intSrc_CIMCE_LV_EDGE_IRQ};
    // Drops pending interrupts of an earlier or cancelled capture, which would otherwise fire as
    // soon as their source is enabled.
    for (InterruptChannel s : cleared)
        interrupt_clearPending(s);
    // The line interrupt is enabled only for a positive line; otherwise the match field is set to
    // 0. Just the low 12 bits of the line are used.
    if (req->lineMatch > 0) {
        hw_write32(INTERRUPT_CONTROL,
                   (hw_read32(INTERRUPT_CONTROL) & ~0xFFFu) | (uint32_t(req->lineMatch) & 0xFFF));
        interrupt_enable(intSrc_CIMCE_LM_IRQ);
    } else {
        hw_write32(INTERRUPT_CONTROL, hw_read32(INTERRUPT_CONTROL) & ~0xFFFu);
    }
    // Cleared before the interrupts are enabled, so that a flag set by a quick interrupt is not
    // wiped.
    endSeen = false;
    xferSeen = false;
    static const InterruptChannel enabled[] = {
        intSrc_CIMCE_END_CAPTURE_IRQ, intSrc_CIMCE_CH0_XFER_DONE_IRQ, intSrc_DMA0_TC_IRQ,
        intSrc_CIMCE_FIFO_OFLOW_IRQ,  intSrc_CIMCE_FV_P_EDGE_IRQ,     intSrc_CIMCE_FV_N_EDGE_IRQ,
        intSrc_CIMCE_LV_EDGE_IRQ};
    for (InterruptChannel s : enabled)
        interrupt_enable(s);
    hw_write32(CONTROL_STROBE, 1);
    // The start is the last step: a memory image is started by its DMA channel, a sensor image by
    // the capture strobe.
    if (memSource)
        hw_set32(chReg(6, CH_CTRL), 1);
    else
        hw_write32(CAPTURE_START, 1);
    req->startTime = rtc_now_ms();
    return 0;
}

// Starts the queue head; a refused start completes it with its error and
// takes it off the queue, so that later requests are not held behind it.
int startHead(int startedState) {
    CimceRequestInt *ri = head();
    if (!ri)
        return 0;
    // Set before the start so that cimce_processImageTimeout, which looks for 2, covers the
    // capture from its beginning.
    ri->status = startedState;
    int r = startCapture(ri);
    if (r == 0)
        return 0;
    cd.busy = 0;
    restoreAimer();
    // Moved before the client is called, as the callback may free the request; ri is not used
    // after that.
    list_moveTail(&ri->node, &cd.completed);
    ri->status = 1;
    ri->cimceReq.status = ERR_DEVIO;
    ri->cimceReq.captureTime = rtc_now_ms() - ri->cimceReq.startTime;
    if (ri->cimceReq.cimceComplete)
        ri->cimceReq.cimceComplete(&ri->cimceReq);
    return r;
}

// Ends the head with success, an error or a close. It also runs in interrupt context, so the
// client's completion callback must suit that.
void finishImage(int code) {
    restoreAimer();
    if (code != finishOk) {
        // After a failure, channels may still be running: those are flushed to the scratch buffer
        // first, then every channel is switched off and the FIFOs are reset.
        for (int c = 0; c < dmaChannels; ++c)
            if (hw_read32(chReg(c, CH_CTRL)) & 1)
                flushDMAchannel(c);
        for (int c = 0; c < dmaChannels; ++c)
            hw_clear32(chReg(c, CH_CTRL), 1);
        fifoReset(fifoResetError);
    }
    CimceRequestInt *ri = head();
    // With nothing queued there is no client to tell, and only the engine's state is put right.
    if (!ri) {
        cd.busy = 0;
        return;
    }
    CimceRequest *req = &ri->cimceReq;
    if (req->cimceSync && req->cimceSync(req, 1) != 0)
        log_writeMessage("Failed sync end");
    req->status = code == finishOk ? 0 : ERR_DEVIO;
    // The engine is idle once its head has finished, whatever is queued
    // behind it: the next start comes through the decode task.
    cd.busy = 0;
    ri->status = 1;
    list_moveTail(&ri->node, &cd.completed);
    req->captureTime = rtc_now_ms() - req->startTime;
    if (req->cimceComplete)
        req->cimceComplete(req);
    if (!list_empty(&cd.queue)) {
        // On a close the waiting requests are completed with an error. Otherwise an event asks for
        // the next start, which keeps the long set-up out of the interrupt.
        if (code == finishClose)
            cimce_flushQueue();
        else
            event_post(event_cimceNextCapture, 0, 0);
    }
}

// ---- interrupts ---------------------------------------------------------------------

void isrCimce(InterruptChannel src, void *) {
    uint32_t status = cimce_getStatus_IRQ();
    if (status & cimce_errorBits) {
        cd.ovError = status;
        interrupt_disable(intSrc_CIMCE_FIFO_OFLOW_IRQ);
    }
    // Each source fires once per capture: it switches itself off here and startCapture enables it
    // again.
    interrupt_disable(src);
    switch (src) {
    case intSrc_CIMCE_END_CAPTURE_IRQ:
        endSeen = true;
        // One image has been captured, so the sensor is stopped; the data may still be on its way
        // through the DMA.
        camera_streamOff(nullptr);
        callHandler(uint32_t(src));
        break;
    case intSrc_CIMCE_FIFO_OFLOW_IRQ:
        callHandler(uint32_t(src));
        // If the engine is already idle, the head would be a request that has not started, and it
        // must not be failed for this overflow.
        if (cd.busy)
            finishImage(finishError);
        break;
    case intSrc_CIMCE_CH0_XFER_DONE_IRQ:
        xferSeen = true;
        callHandler(uint32_t(src));
        // The chain is done, so the next DMA interrupt may finish the request.
        cd.nCaptures = 0;
        break;
    default:
        callHandler(uint32_t(src));
        break;
    }
}

void isrDma(InterruptChannel src, void *) {
    if (!cd.busy) { // nothing running (a transfer after a cancel)
        hw_write32(DMA_TC_CLEAR, 0xFF);
        hw_write32(DMA_ERR_CLEAR, 0xFF00FF);
        return;
    }
    // A DMA completion before both the end of capture and the end of transfer means a broken
    // image, so the request fails.
    if (!endSeen || !xferSeen) {
        flushDMAchannel(0);
        finishImage(finishError);
        endSeen = false;
        xferSeen = false;
        return;
    }
    uint32_t tc = hw_read32(DMA_TC_STATUS);
    if (tc == cd.expectedTC) {
        // While chained buffers are outstanding the source stays enabled, to report the next one.
        if (!cd.nCaptures)
            interrupt_disable(src);
        callHandler(uint32_t(src));
    } else {
        char text[48];
        std::snprintf(text, sizeof text, "expected %lu actual %lu\r\n",
                      static_cast<unsigned long>(cd.expectedTC), static_cast<unsigned long>(tc));
        utility_printStrNoCR(text);
    }
    if (hw_read32(DMA_ERR_STATUS) & 0xFF00FF) {
        dmaResetAllDMAChannels();
        finishImage(finishError);
        return;
    }
    // With no chained buffers left the request ends here, and FIFO error bits turn it into a
    // failure. Otherwise only the completion bits are cleared, so that the next buffer's
    // completion shows.
    if (!cd.nCaptures)
        finishImage(hw_read32(STATUS) & cimce_errorBits ? finishError : finishOk);
    else if (tc)
        hw_write32(DMA_TC_CLEAR, 0xFF);
}

} // namespace

// Empties the lists without freeing what they hold, and removes the client's handlers; cimce_open
// must follow before captures can report.
void cimce_init() {
    list_init(&cd.images);
    list_init(&cd.requests);
    list_init(&cd.queue);
    list_init(&cd.completed);
    cd.busy = 0;
    cd.nCaptures = 0;
    cd.videoMode = false;
    std::memset(cd.drv, 0, sizeof cd.drv);
    static const InterruptChannel engine[] = {
        intSrc_CIMCE_END_CAPTURE_IRQ,  intSrc_CIMCE_FV_P_EDGE_IRQ, intSrc_CIMCE_FV_N_EDGE_IRQ,
        intSrc_CIMCE_LV_EDGE_IRQ,      intSrc_CIMCE_LM_IRQ,        intSrc_CIMCE_FIFO_OFLOW_IRQ,
        intSrc_CIMCE_CH0_XFER_DONE_IRQ};
    for (InterruptChannel s : engine)
        interrupt_closeIRQ(s);
    hw_write32(DMA_ENABLE, 1);
    hw_write32(DMA_SYNC, 0);
    hw_write32(PHY_CONFIG0, (hw_read32(PHY_CONFIG0) & ~0x30u) | 0x8u | 0x10u);
    hw_write32(SWAP_CONFIG, (hw_read32(SWAP_CONFIG) & ~0xFFu) | 0x100u);
    hw_clear32(LVALID_OVERRIDE, 1);
    hw_clear32(HW_OVERRIDE, 1);
    // Covers channels 0 to 6, the ones startCapture uses.
    for (int c = 0; c < 7; ++c)
        dmaChannelDefaults(c);
    hw_write32(FIFO_RESET, fifoResetNormal);
    hw_write32(CONTROL_STROBE, 1);
    initialised = true;
}

// One client handler serves all eight sources and tells them apart by the source number it is
// given. DMA completion gets its own interrupt routine, because it alone decides when a request is
// finished.
int cimce_open(CimceHandler handler, void *pData) {
    static const InterruptChannel sources[] = {
        intSrc_DMA0_TC_IRQ,          intSrc_CIMCE_END_CAPTURE_IRQ,  intSrc_CIMCE_FV_P_EDGE_IRQ,
        intSrc_CIMCE_FV_N_EDGE_IRQ,  intSrc_CIMCE_LV_EDGE_IRQ,      intSrc_CIMCE_LM_IRQ,
        intSrc_CIMCE_FIFO_OFLOW_IRQ, intSrc_CIMCE_CH0_XFER_DONE_IRQ};
    for (InterruptChannel s : sources) {
        DrvHandler *h = handlerOf(uint32_t(s));
        h->num = uint32_t(s);
        h->handler = handler;
        h->pData = pData;
        // Each source is a pulse from the engine: edge-triggered.
        interrupt_setTriggerMode(s, 1);
        interrupt_setIsr(s, s == intSrc_DMA0_TC_IRQ ? isrDma : isrCimce, &cd);
    }
    hw_write32(CONTROL_STROBE, 1);
    fifoReset(fifoResetNormal);
    return 0;
}

// Interrupts are detached first, then the head and the waiting requests are completed with an
// error, and only then is their memory freed. Request pointers held by clients are invalid after
// this call. The completion callbacks run inside the critical section.
void cimce_close() {
    os_enterCriticalSection();
    static const InterruptChannel sources[] = {
        intSrc_DMA0_TC_IRQ,          intSrc_CIMCE_END_CAPTURE_IRQ,  intSrc_CIMCE_FV_P_EDGE_IRQ,
        intSrc_CIMCE_FV_N_EDGE_IRQ,  intSrc_CIMCE_LV_EDGE_IRQ,      intSrc_CIMCE_LM_IRQ,
        intSrc_CIMCE_FIFO_OFLOW_IRQ, intSrc_CIMCE_CH0_XFER_DONE_IRQ};
    for (InterruptChannel s : sources)
        interrupt_removeIsr(s);
    finishImage(finishClose);
    os_exitCriticalSection();
    for (list_head *lists[] = {&cd.queue, &cd.completed, &cd.requests}; list_head * l : lists)
        while (!list_empty(l)) {
            CimceRequestInt *ri = list_entry(l->next, CimceRequestInt, node);
            list_del(&ri->node);
            // Images still attached belong to the request and are freed with it; their buffers are
            // the client's and are left alone.
            while (!list_empty(&ri->cimceReq.images)) {
                list_head *n = ri->cimceReq.images.next;
                list_del(n);
                freeWrap(list_entry(n, CimceImageRequest, node));
            }
            freeWrap(ri);
        }
    cimce_init();
}

// Reuses the first free request on the list or allocates a new one, and returns null when memory
// runs out. The request stays on the same list, marked as taken, until it is queued.
CimceRequest *cimce_allocRequest() {
    check(initialised, "init", __LINE__);
    CimceRequestInt *ri = nullptr;
    for (list_head *p = cd.requests.next; p != &cd.requests; p = p->next) {
        CimceRequestInt *r = list_entry(p, CimceRequestInt, node);
        if (r->status == 0) {
            ri = r;
            break;
        }
    }
    if (!ri) {
        ri = static_cast<CimceRequestInt *>(mallocWrap(sizeof *ri));
        if (!ri)
            return nullptr;
        std::memset(ri, 0, sizeof *ri);
        list_init(&ri->node);
        list_addTail(&ri->node, &cd.requests);
    }
    ri->status = 1;
    CimceRequest &r = ri->cimceReq;
    // The fields are reset one by one because the wrapper's node is linked in a list; clearing the
    // whole wrapper would break that list.
    r.cimceMode = r.skipMode = r.trigger = r.lineMatch = 0;
    r.status = 0;
    r.frameCnt = 1;
    r.startTime = r.captureTime = 0;
    r.context = nullptr;
    r.syncData = nullptr;
    r.cimceSync = nullptr;
    r.cimceComplete = nullptr;
    r.enableHardwareTrigger = nullptr;
    list_init(&r.images);
    return &r;
}

// Takes an image from the pool that cimce_freeRequest fills, or allocates one; null means no
// memory. The caller must link it into a request's images for it to be captured and later
// recycled.
CimceImageRequest *cimce_allocImage() {
    check(initialised, "init", __LINE__);
    CimceImageRequest *img;
    if (!list_empty(&cd.images)) {
        list_head *n = cd.images.next;
        list_del(n);
        img = list_entry(n, CimceImageRequest, node);
    } else {
        img = static_cast<CimceImageRequest *>(mallocWrap(sizeof *img));
        if (!img)
            return nullptr;
    }
    std::memset(img, 0, sizeof *img);
    list_init(&img->node);
    return img;
}

// Stores the pointer without copying, so the buffer must outlive the capture. Its address has to
// be a multiple of 8 in the chip's address space, which is checked only at the start.
int cimce_setBuffer(CimceImageRequest *img, uint8_t *buffer, uint32_t size) {
    check(img != nullptr, "img", __LINE__);
    if (!img)
        return ERR_INVAL;
    img->fifo.address = buffer;
    img->fifo.size = size;
    return 0;
}

// Sizes must be multiples of 32: 4096 passes and 4100 is refused. Only each image's own buffer is
// looked at, not those chained to it.
int cimce_verifySize(const CimceRequest *req) {
    check(req != nullptr, "req", __LINE__);
    if (!req)
        return ERR_INVAL;
    for (list_head *p = req->images.next; p != &req->images; p = p->next)
        if (list_entry(p, CimceImageRequest, node)->fifo.size % 32)
            return ERR_INVAL;
    return 0;
}

int cimce_resolveWindow(const Rectangle *imagerWindow, Rectangle *requested) {
    if (requested->width > 0)
        requested->width = imagerWindow->x + imagerWindow->width - requested->x;
    if (requested->height > 0)
        requested->height = imagerWindow->y + imagerWindow->height - requested->y;
    return 0;
}

// Queues the request and starts it if nothing is running or waiting. When that start fails, the
// error is returned, but the completion callback has already been called with the failure too.
int cimce_queueRequest(CimceRequest *req) {
    check(req != nullptr, "req", __LINE__);
    if (!req)
        return ERR_INVAL;
    // A link list holds at most cimce_maxChained buffers after the first.
    for (list_head *p = req->images.next; p != &req->images; p = p->next) {
        int n = 0;
        for (const CimceFifo *f = list_entry(p, CimceImageRequest, node)->fifo.llp; f; f = f->llp)
            if (++n > int(cimce_maxChained))
                return ERR_INVAL;
    }
    CimceRequestInt *ri = wrapperOf(req);
    os_enterCriticalSection();
    // An idle engine with a filled queue is between two captures; the request then waits its turn
    // and does not overtake. Test and insertion share one critical section, so that an interrupt
    // cannot finish a capture between them.
    bool startNow = !cd.busy && list_empty(&cd.queue);
    list_moveTail(&ri->node, &cd.queue);
    os_exitCriticalSection();
    return startNow ? startHead(2) : 0;
}

// Returns 0 with an empty queue, and also when the start fails: the request's own status and
// callback carry that error.
int cimce_doNextCapture() {
    if (cd.busy)
        return ERR_BUSY;
    // A request started here counts as started: the time-out covers it.
    startHead(2);
    return 0;
}

int cimce_processImageTimeout() {
    CimceRequestInt *ri = head();
    if (!ri)
        return ERR_NODATA;
    // A capture may take 100 ms; from 101 ms it has timed out. This only reports it, and stopping
    // the capture is left to the caller.
    if (ri->status == 2 && rtc_now_ms() - ri->cimceReq.startTime > timeout_ms) {
        utility_printStrNoCR("CIMCE Timed out\r\n");
        return ERR_TIMEDOUT;
    }
    if (ri->cimceReq.captureTime > timeout_ms) {
        log_writeMessage("CIMCE Timed out");
        return ERR_TIMEDOUT;
    }
    return 0;
}

// Fails the head and brings engine, DMA and interrupts back to idle. Later requests stay queued,
// and no event is posted for them, so the caller has to go on with cimce_doNextCapture.
void cimce_cancelCapture() {
    os_enterCriticalSection();
    CimceRequestInt *ri = head();
    if (ri) {
        list_moveTail(&ri->node, &cd.completed);
        ri->status = 1;
        ri->cimceReq.status = ERR_DEVIO;
        if (ri->cimceReq.cimceComplete)
            ri->cimceReq.cimceComplete(&ri->cimceReq);
    }
    for (int s = intSrc_CIMCE_END_CAPTURE_IRQ; s <= intSrc_CIMCE_13_IRQ; ++s)
        interrupt_disable(InterruptChannel(s));
    interrupt_disable(intSrc_DMA0_TC_IRQ);
    hw_write32(FIFO_RESET, fifoResetNormal);
    hw_write32(CONTROL_STROBE, 1);
    hw_write32(RESET_STROBE, 1);
    dmaResetAllDMAChannels();
    // After a cancel the engine is idle, and the sensor stops streaming as
    // at the end of a capture, so that the next start finds it ready.
    bool wasBusy = cd.busy != 0;
    cd.busy = 0;
    os_exitCriticalSection();
    if (wasBusy)
        camera_streamOff(nullptr);
    restoreAimer();
}

// Fails the queued requests in order, calling each client. Moving a request to the completed list
// before its callback brings up the next head, which is what lets the loop end.
int cimce_flushQueue() {
    while (CimceRequestInt *ri = head()) {
        list_moveTail(&ri->node, &cd.completed);
        ri->status = 1;
        ri->cimceReq.status = ERR_DEVIO;
        if (ri->cimceReq.cimceComplete)
            ri->cimceReq.cimceComplete(&ri->cimceReq);
    }
    cd.busy = 0;
    restoreAimer();
    return 0;
}

// Recycles the request and its images without releasing memory, so the pointer must not be used
// afterwards. It works from whichever list the request is on, and the buffers remain the client's.
void cimce_freeRequest(CimceRequest *req) {
    check(req != nullptr, "req", __LINE__);
    if (!req)
        return;
    restoreAimer();
    CimceRequestInt *ri = wrapperOf(req);
    os_enterCriticalSection();
    ri->status = 0;
    while (!list_empty(&req->images)) {
        list_head *n = req->images.next;
        list_moveTail(n, &cd.images);
    }
    list_moveTail(&ri->node, &cd.requests);
    os_exitCriticalSection();
}

int cimce_isBusy() {
    return cd.busy;
}
// The STATUS value of the last interrupt that saw an error bit; a later good capture does not
// clear it.
uint32_t cimce_getLastError() {
    return cd.ovError;
}
uint32_t cimce_getCurrentLine() {
    return hw_read32(CURRENT_LINE);
}
// Polls for the wanted frame level at most 2000000 times. It returns in the same way when the
// level never comes, so callers cannot tell the two apart.
void cimce_sync(int level) {
    uint32_t want = level ? 1 : 0;
    for (uint32_t i = 0; i < 2000000; ++i) {
        if ((hw_read32(FRAME_STATUS) & 1) == want)
            return;
        hw_burn(1);
    }
}
void cimce_reset() {
    fifoReset(fifoResetNormal);
    dmaResetAllDMAChannels();
}
void cimce_resetFifos() {
    fifoReset(fifoResetNormal);
}
void cimce_setLineMatch(int line) {
    hw_write32(INTERRUPT_CONTROL,
               (hw_read32(INTERRUPT_CONTROL) & ~0xFFFu) | (uint32_t(line) & 0xFFF));
}
// Writes the count's low 8 bits and clears bit 6; the flag makes startCapture keep both for the
// captures that follow.
void cimce_startVideoMode(int count) {
    uint32_t phy = hw_read32(PHY_CONFIG0) & ~(0xFFu << 19) & ~(1u << 6);
    hw_write32(PHY_CONFIG0, phy | ((uint32_t(count) & 0xFF) << 19));
    cd.videoMode = true;
}
void cimce_stopVideoMode() {
    cd.videoMode = false;
    hw_set32(PHY_CONFIG0, 1u << 6);
}
uint32_t cimce_getStatus_IRQ() {
    irqStatus = hw_read32(STATUS);
    return irqStatus;
}
void cimce_clearStatusBit_IRQ(uint32_t bits) {
    irqStatus &= ~bits;
}
void cimce_clearInterrupts_IRQ(uint32_t bits) {
    irqStatus &= ~bits;
}
// Moves STATUS bits 4 to 10 down to 0 to 6: 0x30 gives 3.
uint32_t cimce_intOverflowStatus() {
    return (hw_read32(STATUS) >> 4) & 0x7F;
}

void cimce_suspend() {
    dmaSuspend.enable = hw_read32(DMA_ENABLE);
    dmaSuspend.sync = hw_read32(DMA_SYNC);
    for (int c = 0; c < dmaChannels; ++c)
        for (uint32_t i = 0; i < 6; ++i)
            dmaSuspend.channel[c][i] = hw_read32(chReg(c, 4 * i));
    for (uint32_t off = 0x0E0; off <= 0x130; off += 4)
        cimceSuspend.config[(off - 0x0E0) / 4] = hw_read32(CIM_BASE + off);
    cimceSuspend.interruptControl = hw_read32(INTERRUPT_CONTROL);
    cimceSuspend.lValidOverride = hw_read32(LVALID_OVERRIDE);
    cimceSuspend.hwOverride = hw_read32(HW_OVERRIDE);
    cimceSuspend.handshake = hw_read32(AHB_HANDSHAKE);
}

// Needs an earlier cimce_suspend, as it writes back whatever was saved there.
void cimce_resume() {
    hw_write32(DMA_ENABLE, dmaSuspend.enable);
    hw_write32(DMA_SYNC, dmaSuspend.sync);
    for (int c = 0; c < dmaChannels; ++c) {
        check(dmaSuspend.channel[c][2] % 8 == 0, "(uint32_t)dmaSuspend.channel[i].srcAddr % 8 == 0",
              __LINE__);
        check(dmaSuspend.channel[c][3] % 8 == 0, "(uint32_t)dmaSuspend.channel[i].dstAddr % 8 == 0",
              __LINE__);
        // The control register, word 0, is written after the other five, because its enable bit
        // may start the channel and the addresses must be right by then.
        for (uint32_t i = 1; i < 6; ++i)
            hw_write32(chReg(c, 4 * i), dmaSuspend.channel[c][i]);
        hw_write32(chReg(c, CH_CTRL), dmaSuspend.channel[c][0]);
    }
    for (uint32_t off = 0x0E0; off <= 0x130; off += 4)
        hw_write32(CIM_BASE + off, cimceSuspend.config[(off - 0x0E0) / 4]);
    hw_write32(INTERRUPT_CONTROL, cimceSuspend.interruptControl);
    hw_write32(LVALID_OVERRIDE, cimceSuspend.lValidOverride);
    hw_write32(HW_OVERRIDE, cimceSuspend.hwOverride);
    hw_write32(AHB_HANDSHAKE, cimceSuspend.handshake);
}

// Leaves the list heads zeroed, so cimce_init must run before any other call that walks a list.
void cimce_testReset() {
    initialised = false;
    targetWasOn = false;
    std::memset(&cd, 0, sizeof cd);
}
