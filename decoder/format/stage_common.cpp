// Output, error texts and the "^" and "#" directives shared by the UDI and
// UID stages.
#include <string.h>

#include "format/format_job.h"

namespace {

const char kTextResultAction[] = "<ERROR:Config_String-Result_Actions_Out_Of_Range> ";
const char kTextSeparatorTooLong[] = "<ERROR:Config_String-Separator_Too_Long> ";
const char kTextSeparatorError[] = "<ERROR:Config_String_Separator_error> ";
const char kTextToNumber[] = "<ERROR:Config_String-A_String_To_A_Number> ";

bool isDigit(int c) {
    return c >= '0' && c <= '9';
}

// The separator after its '#', running to the segment's end.
void readSeparator(const CfgText &seg, int32_t pos, StageDirectives &d, FormatState &ws,
                   int32_t &status) {
    // The three flags let the scan run on to the segment's end, so one call can report several
    // kinds of error, and each kind at most once.
    bool tooLong = false;
    bool single = false;
    bool badEscape = false;
    d.separatorLength = 0;
    while (pos <= seg.last) {
        const int c = cfgAt(seg, pos);
        const int next = cfgAt(seg, pos + 1);
        int byte = c;
        // A doubled '/', '|', '^' or '#' stands for one such byte: "##" stores a single '#'. This
        // test must precede the next two, which take the same characters alone as an error or as
        // the start of a hex pair.
        if ((c == '/' || c == '|' || c == '^' || c == '#') && next == c) {
            pos += 2;
        } else if (c == '|' || c == '^' || c == '!' || c == '#') {
            single = true;
            pos++;
            continue;
        } else if (c == '/') {
            const int hi = fmt_hexDigit(next);
            const int lo = fmt_hexDigit(cfgAt(seg, pos + 2));
            if (hi < 0 || lo < 0) {
                badEscape = true;
                pos++;
                continue;
            }
            // "/0D" gives 0 * 16 + 13 = 13, a carriage return, and uses up three characters.
            byte = hi * 16 + lo;
            pos += 3;
        } else {
            pos++;
        }
        if (d.separatorLength == static_cast<int32_t>(sizeof(d.separator))) {
            tooLong = true;
            continue;
        }
        d.separator[d.separatorLength++] = static_cast<uint8_t>(byte);
    }
    if (single) {
        fmtStageError(ws, status, kTextSeparatorError, FmtStatusCfgStrSeparator);
    }
    if (tooLong) {
        fmtStageError(ws, status, kTextSeparatorTooLong, FmtStatusCfgStrSeparatorTooLong);
    }
    if (badEscape) {
        fmtStageError(ws, status, kTextToNumber);
    }
}

} // namespace

bool fmtOut(FormatJob &job, const void *bytes, int32_t length) {
    // Comparing with the room left, instead of adding length to formattedLength, keeps a huge
    // length from overflowing the sum. A refused write leaves the output as it was.
    if (length < 0 || length > job.formattedCapacity - job.formattedLength) {
        return false;
    }
    if (length > 0) {
        memcpy(job.formattedData + job.formattedLength, bytes, static_cast<size_t>(length));
        job.formattedLength += length;
    }
    return true;
}

bool fmtOutText(FormatJob &job, const char *text) {
    return fmtOut(job, text, static_cast<int32_t>(strlen(text)));
}

void fmtStageError(FormatState &ws, int32_t &status, const char *text) {
    if (!fmtErrorAppend(ws, text)) {
        status = FmtStatusBufferFull;
    }
}

void fmtStageError(FormatState &ws, int32_t &status, const char *text, int32_t code) {
    // The code goes in first so that a failed append can still replace it with
    // FmtStatusBufferFull.
    status = code;
    fmtStageError(ws, status, text);
}

// Replaces whatever output was written so far with the failure form for the action and returns 0,
// so callers can return its result directly.
int fmtStageFailure(FormatJob &job, FormatState &ws, int action) {
    int32_t length = 0;
    if (!faiytp00(job.formattedData, length, job.formattedCapacity, job.data,
                  job.dataLength < 0 ? 0 : job.dataLength, ws.errorText, action)) {
        job.decodeStatus = FmtStatusBufferFull;
    }
    job.formattedLength = length;
    return 0;
}

void fmtReadStageDirectives(const CfgText &seg, int32_t pos, StageDirectives &d, FormatState &ws,
                            int32_t &status) {
    // "^2^B#," sets mode '2', action 'B' and the separator ",". A later '^' overrides an earlier
    // one of its kind, but directives after '#' are taken as separator text.
    while (pos <= seg.last) {
        const int c = cfgAt(seg, pos);
        if (c == '^') {
            const int v = cfgAt(seg, pos + 1);
            if (isDigit(v)) {
                d.mode = v;
                pos += 2;
            } else if (v >= 'A' && v <= 'J') {
                d.action = v;
                pos += 2;
            } else {
                fmtStageError(ws, status, kTextResultAction, FmtStatusCfgStrResActOutRange);
                pos++;
            }
        } else if (c == '#') {
            readSeparator(seg, pos + 1, d, ws, status);
            return;
        } else {
            pos++;
        }
    }
}
