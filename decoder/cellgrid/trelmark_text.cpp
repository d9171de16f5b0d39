// Trelmark payload text: the data codewords of Standard and CSI mode turned
// into bytes, with letter pairs under a caps lock and a one-shot shift.
#include "cellgrid/trelmark.h"
#include "frame/context.h"
#include "frame/settings.h"

namespace {

// Two entry points walk their codeword arrays once, in order, sort each value by range and hand it
// to a TextState, which appends bytes straight into the context's result data. Both modes share
// the state's methods but number the kinds of codeword differently. Caps lock and shift carry over
// from one codeword to the next, so the order matters. The finish step must come last, since it
// writes the terminator, length and symbology.
constexpr uint8_t kRecordSeparator = 30;
constexpr uint8_t kGroupSeparator = 29;

struct TextState {
    uint8_t *out;
    int32_t length;
    bool capsLock; // U
    bool shift;    // H: the next letter's case inverted once
    bool csi;

    void put(int32_t b) {
        // The last byte of the buffer stays free for the terminator that finish writes; output
        // beyond that is dropped without an error.
        if (length < RESULT_DATA_SIZE - 1)
            out[length++] = static_cast<uint8_t>(b);
    }
    // The character of a 5-bit half of a pair; letters in the case given.
    void putHalf(int32_t v, bool upper) {
        if (v < 26)
            put((upper ? 'A' : 'a') + v);
        else if (v == 26)
            put('.');
        else if (v == 27)
            put('/');
        else if (v == 28)
            put(csi ? '|' : 28);
        else
            put(v);
    }
    void pair(int32_t v) {
        // Both halves run from 0 to 31: 232 gives 7 and 8, which is "hi" with the lock off.
        const int32_t hi = v / 32, lo = v % 32;
        // A control in the low half acts after the letter, so the high half is written in the old
        // case before 30 arms the shift or 31 flips the lock.
        if (lo == 30 || lo == 31) {
            putHalf(hi, capsLock != shift);
            shift = lo == 30;
            if (lo == 31)
                capsLock = !capsLock;
        } else if (hi == 30) {
            // The inversion covers this one letter and leaves the lock alone: 960 gives "A" with
            // the lock off.
            putHalf(lo, !capsLock);
            shift = false;
        } else if (hi == 31) {
            capsLock = !capsLock;
            putHalf(lo, capsLock);
            shift = false;
        } else {
            // A pending shift reaches just the first letter; lock and shift together cancel out.
            putHalf(hi, capsLock != shift);
            putHalf(lo, capsLock);
            shift = false;
        }
    }
    void single(int32_t c) {
        if (capsLock != shift && c >= 'a' && c <= 'z')
            c -= 'a' - 'A';
        put(c);
        shift = false;
    }
    void digits(int32_t v) {
        put('0' + v / 10);
        put('0' + v % 10);
        shift = false;
    }
    void bytes(int32_t first, int32_t second) {
        put(first);
        if (second >= 0)
            put(second);
        shift = false;
    }
    void wqz() {
        put(kRecordSeparator);
        put('w');
        put('q');
        put('z');
        put('/');
        shift = false;
    }
};

void finish(DecoderContext *ctx, const TextState &t, bool csi) {
    DecodeResult &res = ctx->result;
    res.data[t.length] = 0;
    // The data can contain zero bytes, so the length, not the terminator, marks its end.
    res.dataLength = t.length;
    res.symbology = SYM_TRELMARK;
    res.symbologyEx = 0;
    (void)csi;
    res.aimSymbology = 'X';
    res.aimModifier = 'G';
}

} // namespace

void getTrelmarkDataStandard(DecoderContext *ctx, const int32_t *codewords, int32_t count) {
    TextState t{ctx->result.data, 0, false, false, false};
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = codewords[i];
        // Subtracting an offset turns each range into its payload: 1031 gives the digits 07, 1252
        // a group separator and byte 1, 1506 byte 128. 1505 writes nothing and keeps a pending
        // shift. Values outside the ranges become a record separator.
        if (v >= 0 && v <= 1023)
            t.pair(v);
        else if (v >= 1024 && v <= 1123)
            t.digits(v - 1024);
        else if (v >= 1124 && v <= 1251)
            t.single(v - 1124);
        else if (v >= 1252 && v <= 1504)
            t.bytes(kGroupSeparator, v - 1251);
        else if (v == 1505)
            continue;
        else if (v >= 1506 && v <= 1633)
            t.bytes(v - 1378, -1);
        else if (v >= 1634 && v <= 1786)
            t.wqz();
        else
            t.bytes(kRecordSeparator, -1);
    }
    finish(ctx, t, false);
}

void getTrelmarkDataCsi(DecoderContext *ctx, const int32_t *codewords, int32_t count) {
    TextState t{ctx->result.data, 0, false, false, true};
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = codewords[i];
        // Here 7 gives the digits 07, 384 byte 128, and pairs start at 512. 100 is skipped with
        // the shift kept.
        if (v >= 0 && v <= 99)
            t.digits(v);
        else if (v == 100)
            continue;
        else if (v == 101 || v == 102)
            t.bytes(kRecordSeparator, -1);
        else if (v >= 103 && v <= 230)
            t.single(v - 103);
        else if (v >= 231 && v <= 383)
            t.wqz();
        else if (v >= 384 && v <= 511)
            t.bytes(v - 256, -1);
        else if (v >= 512 && v <= 1535)
            t.pair(v - 512);
        else if (v >= 1536 && v <= 1788)
            t.bytes(kGroupSeparator, v - 1535);
        else
            t.bytes(kRecordSeparator, -1);
    }
    finish(ctx, t, true);
}
