/*
 * Builds test frames with zint, runs them through the decoder, and can replace the decoding
 * library's search with a scripted one. The __wrap_ functions sit between the decoder and the
 * library: registered callbacks are remembered, and while a FakeSearch is installed the operate
 * call plays its results through them. During such a callback, property reads are answered from
 * the result being delivered. Without a FakeSearch, calls reach the real library.
 */
#include "adapter_support.h"

#include <cstring>
#include <stdexcept>

#include "common/os/osCommon.h"
#include "image_io.h"
#include "kxd.h"
#include "modules.h"
#include "support/temp_dir.h"

extern "C" {
// With the GNU linker's --wrap option, calls to KXD_Operate land in __wrap_KXD_Operate, and the
// __real_ name reaches the library's own function.
int __real_KXD_Operate(int handle);
int __real_KXD_SetCB(int handle, int id, KXD_Callback function);
int __real_KXD_Get(int handle, int id, void *buffer);
}

namespace adaptertest {
namespace {
FakeSearch *fake = nullptr;
// Non-null only while a result's callback runs; __wrap_KXD_Get uses it to choose between scripted
// and real answers.
const FakeResult *delivering = nullptr;
KXD_Callback callbacks[3];
int32_t stopSet = 0;

void putInt(void *buffer, int32_t v) {
    std::memcpy(buffer, &v, sizeof v);
}
} // namespace

void useFakeSearch(FakeSearch *search) {
    fake = search;
}

bool zintPngAvailable() {
#ifdef KX_ZINT_PNG
    return true;
#else
    return false;
#endif
}

// Places the symbol's top left corner at (x, y) on an even grey field and cuts off what passes the
// right or bottom edge. Without zint the plain field comes back and w and h stay unwritten.
GreyImage zintFrame(const std::vector<std::string> &zintArgs, int x, int y, int *w, int *h) {
    GreyImage frame;
    frame.width = 1280;
    frame.height = 960;
    frame.pixels.assign(size_t(1280) * 960, 200);
    if (!zintPngAvailable())
        return frame;
    TempDir dir("kx_adapter");
    std::vector<std::string> argv = {"zint"};
    argv.insert(argv.end(), zintArgs.begin(), zintArgs.end());
    argv.push_back("-o");
    argv.push_back(dir.file("s.png"));
    std::string out, errText;
    if (toolkit_run_command(argv, out, errText) != 0)
        throw std::runtime_error("zint failed: " + errText);
    GreyImage symbol;
    std::string err;
    if (!image_load(dir.file("s.png"), symbol, err))
        throw std::runtime_error(err);
    for (int r = 0; r < symbol.height && y + r < frame.height; ++r)
        for (int c = 0; c < symbol.width && x + c < frame.width; ++c)
            frame.at(x + c, y + r) = symbol.at(c, r);
    if (w)
        *w = symbol.width;
    if (h)
        *h = symbol.height;
    return frame;
}

int decodeFrame(const GreyImage &frame, Decoder_Decodes &out, uint32_t maxNewDecodes) {
    std::memset(&out, 0, sizeof out);
    bool any = false;
    DecodeParams p{};
    p.pixels = frame.pixels.data();
    p.lineDelta = frame.width;
    p.width = frame.width;
    p.height = frame.height;
    p.field = decoder_foi0AndFoi1;
    p.result = &out;
    p.maxNewDecodes = maxNewDecodes;
    p.anySymbolWasDecoded = &any;
    return decoder_vidazeRazu(decoder_open(), &p);
}

int32_t libraryInt(int id) {
    int32_t v = 0;
    KXD_Get(decoder_open(), id, &v);
    return v;
}

std::string libraryText(int id) {
    // The library stores a pointer for text properties, so the buffer is pointer-sized and a null
    // result becomes "(null)".
    intptr_t p = 0;
    KXD_Get(decoder_open(), id, &p);
    return p ? reinterpret_cast<const char *>(p) : "(null)";
}

uint32_t nowMs() {
    return rtc_now_ms();
}

} // namespace adaptertest

using namespace adaptertest;

extern "C" int __wrap_KXD_SetCB(int handle, int id, KXD_Callback function) {
    // Ids 10 to 12 map to slots 0 to 2. They are kept even with no fake installed, so one
    // installed later finds them.
    if (id >= 10 && id <= 12)
        callbacks[id - 10] = function;
    return __real_KXD_SetCB(handle, id, function);
}

extern "C" int __wrap_KXD_Operate(int handle) {
    if (!fake)
        return __real_KXD_Operate(handle);
    ++fake->operateCalls;
    // A stop left from an earlier run would otherwise end this one after its first result.
    stopSet = 0;
    for (const FakeResult &r : fake->results) {
        delivering = &r;
        callbacks[0](handle);
        delivering = nullptr;
        if (stopSet)
            return 0;
    }
    // A stop set during the first round still counts that round, leaving rounds at 1; maxTicks
    // bounds a search that is never stopped.
    for (fake->rounds = 0; fake->rounds < fake->maxTicks && !stopSet; ++fake->rounds) {
        callbacks[2](handle);
        callbacks[1](handle);
    }
    return 0;
}

extern "C" int __wrap_KXD_Get(int handle, int id, void *buffer) {
    const FakeResult *r = delivering;
    // Answered outside a delivery too, since the tick callbacks run with no current result.
    if (fake && id == 301) {
        putInt(buffer, stopSet);
        return 0;
    }
    if (!r)
        return __real_KXD_Get(handle, id, buffer);
    switch (id) {
    case 400:
        std::memcpy(buffer, r->corners, sizeof r->corners);
        return 0;
    case 401: {
        // Midpoint of two corners: x values 100 and 300 give 200.
        int32_t c[2] = {(r->corners[0] + r->corners[4]) / 2, (r->corners[1] + r->corners[5]) / 2};
        std::memcpy(buffer, c, sizeof c);
        return 0;
    }
    case 402:
        putInt(buffer, int32_t(r->symbology));
        return 0;
    case 412:
        putInt(buffer, int32_t(r->symbologyEx));
        return 0;
    case 403:
        putInt(buffer, int32_t(r->raw.size()));
        return 0;
    case 404:
        // No terminator is added; the buffer must hold the length reported under id 403.
        std::memcpy(buffer, r->raw.data(), r->raw.size());
        return 0;
    case 438:
        putInt(buffer, int32_t(r->formatted.size()));
        return 0;
    case 437:
        std::memcpy(buffer, r->formatted.data(), r->formatted.size());
        return 0;
    case 420:
        putInt(buffer, r->status);
        return 0;
    case 407:
        putInt(buffer, r->quality);
        return 0;
    case 499:
        putInt(buffer, r->focusQuality);
        return 0;
    case 428:
        putInt(buffer, r->saPosition);
        return 0;
    case 429:
        putInt(buffer, r->saCount);
        return 0;
    case 430:
        putInt(buffer, r->saParity);
        return 0;
    default:
        return __real_KXD_Get(handle, id, buffer);
    }
}

// The stop property as the stand-in search sees it.
extern "C" int __real_KXD_SetInt(int handle, int id, int32_t value);
extern "C" int __wrap_KXD_SetInt(int handle, int id, int32_t value) {
    // Noted here to end the scripted loops, then still passed to the library.
    if (id == 301)
        stopSet = value;
    return __real_KXD_SetInt(handle, id, value);
}
