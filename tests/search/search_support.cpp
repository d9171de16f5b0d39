/*
 * Stands between the search code and its locators, so that a test can see what the search asks for
 * and choose what it is told. Most table entries build a LocatorCall from the context and their
 * arguments and pass it to finish, which stores it and lets the test's answer set the result. The
 * walker and searchPass entries keep lines and passes instead, and can run the real code, whose
 * own calls come back through the same table. All entries write to one file-level recorder, which
 * tests reach through recorder(). The fixture creates the library, takes its context and then
 * installs the table with an emptied recorder.
 */
#include "search_support.h"

#include <cstring>

#include "frame/run_walker.h"
#include "frame/search_pass.h"

namespace {

Recorder rec;

// Copies the context's state at the moment of the call, so later changes of locator or polarity
// leave the record as it was. Only the name pointer is kept, so it must outlive the record, as the
// string literals used here do.
LocatorCall base(DecoderContext *ctx, const char *name) {
    LocatorCall c{};
    c.name = name;
    c.locatorId = ctx->linear.locatorId;
    c.polarity = ctx->linear.polarity;
    c.moduleEstimate = ctx->linear.moduleEstimate;
    c.runDirection = ctx->toolbox.scanLine.runDirection;
    c.lineIsColumn = ctx->toolbox.scanLine.lineIsColumn;
    c.searchOptions = ctx->active.activeSearchOptions;
    return c;
}

// The call is stored before answer runs, so an answer that counts calls already sees the current
// one. Once answer is set, fallback is ignored. The answer gets a reference into rec.calls and
// must not clear or extend that vector while using it.
int32_t finish(const LocatorCall &c, int32_t fallback) {
    rec.calls.push_back(c);
    if (rec.answer)
        return rec.answer(rec.calls.back());
    return fallback;
}

int32_t qr(DecoderContext *ctx, FixPoint *cand, int32_t a, int32_t b) {
    LocatorCall c = base(ctx, "lctqts00");
    c.args = {a, b};
    // Three points are read from cand, so it has to hold at least that many.
    c.points.assign(cand, cand + 3);
    return finish(c, -1);
}
int32_t dm(DecoderContext *ctx, BarPairBorder *border) {
    LocatorCall c = base(ctx, "lctddf00");
    c.points = {border->a, border->b};
    c.args = {border->length, border->moduleWidth};
    return finish(c, -1);
}
int32_t ring(DecoderContext *ctx, EdgeProbe *, FixPoint *centre, FixPoint points[3],
             int32_t direction[2], int32_t *size, int32_t x, int32_t y, int32_t dx, int32_t dy,
             int32_t shifted) {
    LocatorCall c = base(ctx, "lctavl00");
    c.args = {x, y, dx, dy, shifted};
    // The outputs are filled before answer is asked, so they are set whatever class it returns,
    // and an answer that changes ringPoints affects only the next call.
    for (int k = 0; k < 3; k++)
        points[k] = rec.ringPoints[k];
    *centre = rec.ringPoints[0];
    direction[0] = rec.ringDirection[0];
    direction[1] = rec.ringDirection[1];
    *size = rec.ringSize;
    return finish(c, -1);
}
int32_t aztecLine(DecoderContext *ctx, EdgeProbe *, int32_t *, int32_t cx, int32_t cy, int32_t bx,
                  int32_t by, int32_t ma, int32_t mb, int32_t inv) {
    LocatorCall c = base(ctx, "lctavf00");
    c.args = {cx, cy, bx, by, ma, mb, inv};
    return finish(c, -1);
}
int32_t aztecRegion(DecoderContext *ctx, EdgeProbe *, FixPoint points[3], int32_t dx, int32_t dy,
                    int32_t size) {
    LocatorCall c = base(ctx, "lctarf00");
    c.args = {dx, dy, size};
    c.points.assign(points, points + 3);
    return finish(c, -1);
}
int32_t maxi(DecoderContext *ctx, FixPoint centre, int32_t size) {
    LocatorCall c = base(ctx, "lctmfo00");
    c.args = {size};
    c.points = {centre};
    return finish(c, -1);
}
int32_t trelmark(DecoderContext *ctx, FixPoint *cand) {
    LocatorCall c = base(ctx, "lctgfd00");
    c.points.assign(cand, cand + 3);
    return finish(c, -1);
}
int32_t gridMatrix(DecoderContext *ctx, FixPoint *cand) {
    LocatorCall c = base(ctx, "lcagfb00");
    c.points = {cand[0]};
    return finish(c, -1);
}
int32_t dotCode(DecoderContext *ctx, int32_t line, int32_t n, int32_t sign) {
    LocatorCall c = base(ctx, "lctddtd0");
    c.args = {line, n, sign};
    return finish(c, -1);
}
int32_t classify(DecoderContext *ctx, FixPoint out[3], int32_t dx, int32_t dy,
                 const PointProbe *probe) {
    LocatorCall c = base(ctx, "cd1vld00");
    c.args = {probe->x, probe->y, dx, dy, probe->pass, probe->length, ctx->search.candidateKind};
    for (int k = 0; k < 3; k++)
        out[k] = rec.classified[k];
    return finish(c, -1);
}
int32_t barLine(DecoderContext *ctx, int32_t a[2], int32_t b[2], const FixPoint *seg,
                int32_t form) {
    LocatorCall c = base(ctx, "uil1gt01");
    c.args = {form};
    c.points = {seg[0], seg[1]};
    // Points carry ten fractional bits, which the shift drops: 307200 becomes pixel 300, and 1023
    // becomes 0.
    a[0] = seg[0].x >> 10;
    a[1] = seg[0].y >> 10;
    b[0] = seg[1].x >> 10;
    b[1] = seg[1].y >> 10;
    return finish(c, 2500);
}
int32_t linePath(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    LocatorCall c = base(ctx, "lct1gt00");
    c.args = {x0, y0, x1, y1};
    return finish(c, -1);
}
int32_t regionPath(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                   int32_t len2, int32_t pass) {
    LocatorCall c = base(ctx, "lctbgt00");
    c.args = {x0, y0, x1, y1, len2, pass};
    return finish(c, -14);
}
int32_t twoLinePrepare(DecoderContext *ctx, const int32_t *a, const int32_t *b, int32_t, int32_t,
                       int32_t) {
    LocatorCall c = base(ctx, "rbs1dpb0");
    c.args = {a[0], a[1], b[0], b[1]};
    return finish(c, -1);
}
int32_t twoLineRead(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t) {
    LocatorCall c = base(ctx, "rbs1dc00");
    c.args = {x0, y0, x1, y1};
    return finish(c, -1);
}
int32_t postDecode(DecoderContext *ctx, int32_t pass) {
    LocatorCall c = base(ctx, "cd1pdp00");
    c.args = {pass};
    return finish(c, -1);
}
int32_t walker(DecoderContext *ctx, int32_t line, int32_t n, int32_t source, int32_t mode) {
    // searchPass stores its record before running the pass, so the last index is the pass this
    // line belongs to: 2 during the third pass, and -1 when a test calls the walker with no pass
    // recorded.
    rec.lines.push_back(LineCall{ctx->toolbox.scanLine.lineIsColumn, line, n, source, mode,
                                 fakeclock_peek(), static_cast<int32_t>(rec.passes.size()) - 1});
    if (rec.realWalker)
        return analyseScanLine(ctx, line, n, source, mode);
    return 0;
}
int32_t searchPass(DecoderContext *ctx, int32_t first) {
    const ImageDesc &im = ctx->settings.image;
    PassCall p{};
    p.first = first;
    p.pixels = im.pixels;
    p.width = im.width;
    p.height = im.height;
    p.lineDelta = im.lineDelta;
    p.window = ctx->settings.searchWindow;
    p.workFlags = ctx->toolbox.workImageFlags;
    p.originX = ctx->toolbox.workOriginX;
    p.originY = ctx->toolbox.workOriginY;
    p.deadline = ctx->time.searchDeadlineMs;
    p.now = fakeclock_peek();
    p.timeLimits = ctx->active.activeTimeLimits;
    p.symbologyMask = ctx->active.activeSymbologyMask;
    p.xOffset = im.xOffset;
    for (int32_t k = 0; k < 7; k++)
        p.polarities[k] = ctx->settings.polarities[k];
    // Keeps up to sampleBytes bytes from each of the first four rows, clipped to the image, one
    // row after another: 3 bytes of a 640 x 480 image give 12. The bytes are copied because
    // p.pixels is only a pointer, whose buffer may hold something else by the time the test looks.
    for (int32_t y = 0; y < 4 && y < im.height && rec.sampleBytes > 0; y++)
        for (int32_t x = 0; x < rec.sampleBytes && x < im.width; x++)
            p.sample.push_back(im.pixels[static_cast<intptr_t>(y) * im.lineDelta + x]);
    rec.passes.push_back(p);
    int32_t rc = 0;
    if (rec.realPass)
        rc = dtcsmo00(ctx, first);
    // Runs even when realPass is off. The result is already in rc, so the callback can change the
    // context for what follows but not this pass's return value.
    if (rec.afterPass)
        rec.afterPass(ctx);
    return rc;
}
int32_t dpm(DecoderContext *ctx) {
    // With the real retries on, the call is recorded directly and not through finish, so answer is
    // not asked and the real function's result is returned. The next two entries work the same
    // way.
    if (rec.realRetries) {
        rec.calls.push_back(base(ctx, "percdp00"));
        return percdp00(ctx);
    }
    return finish(base(ctx, "percdp00"), 0);
}
int32_t reduced(DecoderContext *ctx) {
    if (rec.realRetries) {
        rec.calls.push_back(base(ctx, "percrd01"));
        return percrd01(ctx);
    }
    return finish(base(ctx, "percrd01"), 0);
}
int32_t enhanced(DecoderContext *ctx) {
    if (rec.realRetries) {
        rec.calls.push_back(base(ctx, "perced01"));
        return perced01(ctx);
    }
    return finish(base(ctx, "perced01"), 0);
}
void prefilter(DecoderContext *ctx) {
    finish(base(ctx, "perced00"), 0);
}
// No context is passed in, so base cannot be used and the record's context fields stay zero.
int32_t projection(const uint8_t *, int32_t w, int32_t h, int32_t, int32_t *) {
    LocatorCall c{};
    c.name = "uiiyem00";
    c.args = {w, h};
    rec.calls.push_back(c);
    return rec.answer ? rec.answer(rec.calls.back()) : 0;
}
int32_t halfSizeStep(DecoderContext *ctx) {
    LocatorCall c = base(ctx, "lctddf01");
    // The record holds signed values, so a deadline above 2147483647 shows as negative; cast it
    // back to uint32_t before comparing.
    c.args = {static_cast<int32_t>(ctx->time.searchDeadlineMs),
              static_cast<int32_t>(ctx->toolbox.workImageFlags), ctx->settings.image.width,
              ctx->settings.image.height};
    return finish(c, -1);
}

int32_t hanXin(DecoderContext *ctx, SymbolQuad *quad) {
    LocatorCall c = base(ctx, "hsmldc00");
    c.points.assign(quad->corner, quad->corner + 4);
    return finish(c, -1);
}

// Entries are matched by position to the members of SearchLocators. Several share a signature,
// such as dpm, reduced and enhanced, so swapping them would compile and record calls under the
// wrong name.
const SearchLocators recordingTable = {
    qr,          dm,         ring,         aztecLine,  aztecRegion, maxi,       trelmark,
    gridMatrix,  dotCode,    classify,     barLine,    linePath,    regionPath, twoLinePrepare,
    twoLineRead, postDecode, walker,       searchPass, dpm,         reduced,    enhanced,
    prefilter,   projection, halfSizeStep, hanXin,
};

} // namespace

int32_t Recorder::count(const char *name) const {
    int32_t n = 0;
    for (const auto &c : calls)
        n += std::strcmp(c.name, name) == 0 ? 1 : 0;
    return n;
}

// The pointer leads into calls and is invalid once another call is recorded or the vector is
// cleared.
const LocatorCall *Recorder::first(const char *name) const {
    for (const auto &c : calls)
        if (std::strcmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

Recorder &recorder() {
    return rec;
}

void installRecordingLocators() {
    // Also drops the hooks and restores the default switches, so a test sets answer, realPass and
    // the like after this call.
    rec = Recorder{};
    search_setLocatorsForTests(&recordingTable);
}

void SearchTest::SetUp() {
    kxd_resetLibraryForTests();
    fakeclock_setAutoAdvance(0);
    fakeclock_set(1000);
    // A failure here leaves SetUp with ctx still null; the test body is then skipped, but TearDown
    // still runs.
    ASSERT_EQ(KXD_Create(), 1);
    ctx = kxd_context();
    installRecordingLocators();
}

void SearchTest::TearDown() {
    search_setLocatorsForTests(nullptr);
    kxd_resetLibraryForTests();
}

// Stores the pointer without copying, so the buffer must hold width * height bytes and outlive its
// use by the search. The settings and the toolbox's full image are set together to keep them in
// agreement.
void SearchTest::describe(uint8_t *pixels, int32_t width, int32_t height) {
    ImageDesc &im = ctx->settings.image;
    im.pixels = pixels;
    im.width = width;
    im.height = height;
    im.lineDelta = width;
    ctx->toolbox.fullImagePixels = pixels;
    ctx->toolbox.fullImageWidth = width;
    ctx->toolbox.fullImageHeight = height;
    ctx->toolbox.fullImageLineDelta = width;
}

// Call after changing ctx->settings, since the recorded options, masks and time limits are read
// from ctx->active.
void SearchTest::freezeSettings() {
    kxd_freezeSettings(ctx);
}
