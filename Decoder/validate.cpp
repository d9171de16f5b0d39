/*
 * Holds two separate stages that meet only in the `valid` flag of a result. validate_decode first
 * compares the image centre with the symbol's corners, then compares the text with the one last
 * accepted, and stores the text and its time only when both checks pass. select_select works later
 * on a whole list and keeps nothing between calls: it clears `valid` on entries it drops, and
 * returns how many are left. The settings, the stand flag and the last result are plain file-level
 * variables without a lock here.
 */
#include "Decoder/validate.h"

#include <cstdio>
#include <cstring>

#include "Norvane/configMgr/configMgr.h"
#include "Norvane/log/log.h"
#include "kxerrors.h"
#include "utils/utility.h"

// The macro itself neither returns nor skips, so the code after each use has to cope with the bad
// case as well.
#define VALIDATE_ASSERT(c)                                                                         \
    do {                                                                                           \
        if (!(c))                                                                                  \
            log_assertionFailure(#c, "validate", __LINE__, false);                                 \
    } while (0)

namespace {

// With these defaults both checks let everything through: a tolerance of 1000 or more skips the
// target check, and the block time adds up to 0 ms.
struct Settings {
    int32_t targetTolerance = 1600;
    int32_t enableBlockDuplicates = 0;
    int32_t duplicateBlockTime_ms = 0;
    int32_t defaultBlockTime = 0;
    int32_t inStandDupBlockTime = 500;
};
Settings settings;
// Picks which of the two delays is added to the block time; it has no effect while
// enableBlockDuplicates is 0.
bool useStand = false;
uint32_t moduleID = 0;

// The last accepted result.
uint16_t lastLength = 0;
uint32_t lastTime = 0;
// Holds lastLength bytes without a terminating 0; the length alone says how much of it counts.
char last[decoder_maxResultStringLength];

int64_t squared(int64_t v) {
    return v * v;
}

// Whether the point lies inside the quadrilateral: a horizontal ray from
// it crosses an odd number of edges (each edge half-open in y).
bool inside(Point c, const Point *q) {
    // Horizontal edges fail both tests below, so the division never sees b.y == a.y. A corner
    // exactly at the ray's height counts for only one of two edges that pass through it, which
    // keeps the parity right.
    bool in = false;
    for (int i = 0, j = 3; i < 4; j = i++) {
        const Point &a = q[i], &b = q[j];
        if ((a.y <= c.y && c.y < b.y) || (b.y <= c.y && c.y < a.y)) {
            int64_t x = a.x + int64_t(c.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (c.x < x)
                in = !in;
        }
    }
    return in;
}

// The tolerance works as a percentage of the distance from the symbol's centre to its nearer side.
// From 1000 up everything passes; at 0 or below the image centre must lie inside the symbol.
bool checkTargetTolerance(Decoder_DecodeBuffer *d, int32_t width, int32_t height) {
    int32_t tolerance = settings.targetTolerance;
    if (tolerance >= 1000)
        return true;
    Point c = {width / 2, height / 2};
    if (inside(c, d->bounds))
        return true;
    if (tolerance <= 0)
        return false;
    int32_t d0 = validate_pointLineDistanceSquared(d->center, d->bounds[0], d->bounds[1]);
    int32_t d1 = validate_pointLineDistanceSquared(d->center, d->bounds[1], d->bounds[2]);
    // Two adjacent sides are enough to find the shorter half-extent of a roughly parallel shape. A
    // side whose two corners coincide yields 0x7FFFFFFF, so the other side wins.
    int64_t m = d0 < d1 ? d0 : d1;
    // tolerance^2 * m / 10000, divided early for large products as the
    // reader always has (in 64 bits here, so that nothing overflows).
    int64_t limit = int64_t(tolerance) * m <= 2147483
                        ? int64_t(tolerance) * (int64_t(tolerance) * m) / 10000
                        : int64_t(tolerance) * (int64_t(tolerance) * m / 10000);
    // The image centre lies outside here, so it must be closer to some side than the limit. With
    // tolerance 50 and m = 10000 (100 pixels), the limit is 50 * 500000 / 10000 = 2500, which is
    // 50 pixels squared.
    for (int i = 0; i < 4; ++i) {
        if (validate_pointLineDistanceSquared(c, d->bounds[i], d->bounds[(i + 1) % 4]) < limit)
            return true;
    }
    return false;
}

} // namespace

// Projects p onto the line as a fraction t of a-b and clamps t, so that beyond an end the distance
// is to that end. For a = (0,0), b = (10,0), p = (14,3), t is 1.4, becomes 1, and the result is 16
// + 9 = 25. The equality test also prevents a division by zero.
int32_t validate_pointLineDistanceSquared(Point p, Point a, Point b) {
    if (a.x == b.x && a.y == b.y)
        return 0x7FFFFFFF;
    float dx = float(b.x - a.x), dy = float(b.y - a.y);
    float t = (float(p.x - a.x) * dx + float(p.y - a.y) * dy) / (dx * dx + dy * dy);
    if (t < 0)
        t = 0;
    if (t > 1)
        t = 1;
    int64_t nx = a.x + int64_t(t * dx), ny = a.y + int64_t(t * dy);
    int64_t s = squared(p.x - nx) + squared(p.y - ny);
    // Saturates instead of wrapping, so a very distant point cannot turn into a small or negative
    // distance.
    return s > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(s);
}

uint32_t validate_moduleID() {
    return configMgr_handleModuleID(&moduleID);
}

// Values are cut to 32 bits and stored without a range check; the next check uses them. An unknown
// index changes nothing.
int validate_setParam(int index, intptr_t value) {
    int32_t v = int32_t(value);
    switch (index) {
    case validateParam_targetTolerance:
        settings.targetTolerance = v;
        return 0;
    case validateParam_enableBlockDuplicates:
        settings.enableBlockDuplicates = v;
        return 0;
    case validateParam_duplicateBlockTime:
        settings.duplicateBlockTime_ms = v;
        return 0;
    case validateParam_defaultBlockTime:
        settings.defaultBlockTime = v;
        return 0;
    case validateParam_inStandDuplicateBlockDelay:
        settings.inStandDupBlockTime = v;
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

// On ERR_NOTSUPP *value is left unwritten.
int validate_getParam(int index, intptr_t *value) {
    switch (index) {
    case validateParam_targetTolerance:
        *value = settings.targetTolerance;
        return 0;
    case validateParam_enableBlockDuplicates:
        *value = settings.enableBlockDuplicates;
        return 0;
    case validateParam_duplicateBlockTime:
        *value = settings.duplicateBlockTime_ms;
        return 0;
    case validateParam_defaultBlockTime:
        *value = settings.defaultBlockTime;
        return 0;
    case validateParam_inStandDuplicateBlockDelay:
        *value = settings.inStandDupBlockTime;
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

// Leaves the last accepted text and time alone, so calling it does not affect duplicate blocking.
bool validate_barcodeInRoi(Decoder_DecodeBuffer *decode, int32_t width, int32_t height) {
    VALIDATE_ASSERT(decode);
    if (!decode)
        return false;
    decode->valid = checkTargetTolerance(decode, width, height);
    return decode->valid;
}

bool validate_decode(Decoder_DecodeBuffer *decode, int32_t width, int32_t height, bool *duplicate) {
    *duplicate = false;
    if (!validate_barcodeInRoi(decode, width, height))
        return false;
    // The default time applies even with duplicate blocking switched off; the switch only adds the
    // second delay. A total of 0 blocks nothing, since no unsigned difference is below 0.
    uint32_t block = uint32_t(settings.defaultBlockTime);
    if (settings.enableBlockDuplicates)
        block += uint32_t(useStand ? settings.inStandDupBlockTime : settings.duplicateBlockTime_ms);
    int length = decode->stringLength;
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFF00 to 0x64 gives 356
    // ms. Equal lengths come first and keep memcmp within `last`, as lastLength was bounded when
    // stored.
    if (length == lastLength && decode->time_ms - lastTime < block &&
        std::memcmp(decode->string, last, size_t(length)) == 0) {
        // The stored time is not renewed, so the window runs from the accepted result: with 500
        // ms, a repeat at 499 is blocked and one at 500 passes, however many came between.
        decode->valid = false;
        *duplicate = true;
        return false;
    }
    // A length that does not fit is stored as an empty text, so the copy stays within `last`; the
    // result is still accepted.
    VALIDATE_ASSERT(length >= 0 && length < int(sizeof last));
    if (length < 0 || length >= int(sizeof last))
        length = 0;
    lastLength = uint16_t(length);
    lastTime = decode->time_ms;
    std::memcpy(last, decode->string, size_t(length));
    return true;
}

void validate_useStandDupBlock(bool inStand) {
    useStand = inStand;
}

// The order matters: repeats go first, then unpaired composite elements, and merging joins only
// what survived both. `valid` is lowered with each entry dropped, so it stays equal to the number
// of valid entries.
int select_select(Decoder_Decodes *decodes, int allowDuplicates, int compositeCodesEnabled,
                  int requireBothElements, int mergeSelected) {
    VALIDATE_ASSERT(decodes);
    if (!decodes)
        return 0;
    int count = decodes->count;
    Decoder_DecodeBuffer *e = decodes->decodeBuffer;
    int valid = 0;
    for (int i = 0; i < count; ++i) {
        bool allValid = e[i].valid;
        VALIDATE_ASSERT(allValid);
        valid += allValid ? 1 : 0;
    }
    if (!allowDuplicates) {
        // Going from the back drops the later copy and keeps the earliest: in A, B, A the third
        // entry goes. Only the text is compared, not the symbology.
        for (int i = count - 1; i >= 1; --i) {
            if (!e[i].valid)
                continue;
            for (int j = i - 1; j >= 0; --j) {
                if (e[j].valid && e[j].stringLength == e[i].stringLength &&
                    std::memcmp(e[j].string, e[i].string, size_t(e[i].stringLength)) == 0) {
                    e[i].valid = false;
                    utility_printStrNoCR("select: Removed ");
                    utility_printStrNoCR(e[i].string);
                    utility_printStrNoCR("\r\n");
                    --valid;
                    // Without this break an entry with several earlier copies would be subtracted
                    // from the count more than once.
                    break;
                }
            }
        }
    }
    if (compositeCodesEnabled) {
        for (int i = 0; i < count; ++i) {
            int mark = e[i].composite & decoder_anyComposite;
            // With requireBothElements at 0, an entry carrying the 1D mark is passed over and
            // stays valid.
            if (!e[i].valid || !mark || (!requireBothElements && (mark & decoder_1dComposite)))
                continue;
            char line[48];
            std::snprintf(line, sizeof line, "select: found first composite element (%d) ", mark);
            utility_printStrNoCR(line);
            utility_printStrNoCR(e[i].string);
            utility_printStrNoCR("\r\n");
            // Only the direct neighbour can be the partner, so the order of the list counts.
            if (i + 1 < count && e[i + 1].valid && (e[i + 1].composite & decoder_anyComposite)) {
                utility_printStrNoCR("select: found composite pair\n");
                // Steps over the partner, which would otherwise be judged as the first element of
                // another pair.
                ++i;
            } else {
                e[i].valid = false;
                utility_printStrNoCR("select: removed unpaired composite element\n");
                --valid;
            }
        }
    }
    if (mergeSelected) {
        // The separator is the second byte of the setting: 0x2C01 gives 0x2C, a comma, while 1 to
        // 255 give a 0 byte.
        char separator = mergeSelected > 255 ? char((mergeSelected >> 8) & 0xFF) : 0;
        for (int i = 0; i < count; ++i) {
            if (!e[i].valid)
                continue;
            for (int j = i + 1; j < count; ++j) {
                if (!e[j].valid)
                    continue;
                // When the next text does not fit, this entry is finished; the outer loop then
                // starts a new merge from the entries left.
                if (e[i].stringLength + e[j].stringLength > decoder_maxResultStringLength - 1)
                    break;
                // The separator goes in front of the appended text (a 0
                // byte too), within the 7,100-byte buffer.
                int at = e[i].stringLength;
                if (at + 1 + e[j].stringLength >= decoder_maxResultBufferSize)
                    break;
                e[i].string[at] = separator;
                std::memcpy(e[i].string + at + 1, e[j].string, size_t(e[j].stringLength));
                // "AB" and "CD" with a comma become "AB,CD": the separator at index 2, length 2 +
                // 1 + 2 = 5, the closing 0 at index 5.
                e[i].stringLength = at + 1 + e[j].stringLength;
                e[i].string[e[i].stringLength] = 0;
                // A merged text from different symbologies no longer has a single one to report.
                if (e[i].symbology != e[j].symbology)
                    e[i].symbology = symbol_Unknown;
                e[j].valid = false;
                utility_printStrNoCR("select: merged\n");
                --valid;
            }
        }
    }
    return valid;
}

// The bytes in `last` may stay: with lastLength at 0 no non-empty text can match them.
void validate_testReset() {
    settings = Settings{};
    useStand = false;
    lastLength = 0;
    lastTime = 0;
    moduleID = 0;
}
