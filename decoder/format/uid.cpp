// DoD UID: builds the unique item identifier (UII) of a Data Matrix result
// holding an ISO/IEC 15434 message of format 06, 12 or 05, and writes a
// report or the UII alone.
#include <stdio.h>
#include <string.h>

#include "format/format_job.h"

namespace {

const char kTextSymbologyNotMatch[] = "<ERROR:Symbology_Check_Not_Match> ";
const char kTextSymbologyBits[] = "<ERROR:Config_String-Symbology_Bits> ";
const char kTextToNumber[] = "<ERROR:Config_String-A_String_To_A_Number> ";
const char kTextWrongSymbology[] = "<ERROR:UID_Wrong_Symbology> ";
const char kTextOutputFull[] = "<ERROR:UID-Output_Too_Long> ";

// Values 1 and 2 are printed as they are by writeTagged and writeReport, so they must stay equal
// to the construct number. The other two have texts of their own there.
enum Construct { Construct1 = 1, Construct2 = 2, Construct1_2 = 3, ConstructIuid = 4 };

// State of one fraudaJob call, handed to every helper. It holds references to the caller's job and
// workspace, and the initializer in fraudaJob depends on the order of the first three members.
struct UidRun {
    FormatJob &job;
    FormatState &ws;
    StageDirectives dir;
    // 6 and 12 select their own branches; any other value that is not negative is handled as
    // format 05.
    int32_t format = 0;
    int construct = 0;
    // One byte beyond kUidMax for the terminator. Zero filled, so it is a valid empty string
    // before the first addToUii.
    char uii[kUidMax + 1] = {};
    int32_t uiiLength = 0;
    // Set by error(). The builders return nothing, so fraudaJob learns of a failure only from this
    // flag.
    bool failed = false;
};

// Exact, case-sensitive search in message order. If a name occurs twice the first element wins; -1
// means it is absent.
int find(const UidRun &run, const char *name) {
    const IsoElementList &l = run.ws.iso;
    for (int32_t i = 0; i < l.count; i++) {
        if (strcmp(l.names[i], name) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The index must come from a successful find(); -1 must be ruled out first, as there is no check
// here.
const char *valueOf(const UidRun &run, int index) {
    return run.ws.iso.values[index];
}

// Appends text to the UII: digits, A to Z, '-' and '/' remain, lower case
// becomes upper case, other characters are dropped; cut at kUidMax.
void addToUii(UidRun &run, const char *text) {
    for (const char *p = text; *p != '\0'; p++) {
        int c = static_cast<uint8_t>(*p);
        if (c >= 'a' && c <= 'z') {
            c -= 'a' - 'A';
        }
        const bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '-' || c == '/';
        if (keep && run.uiiLength < kUidMax) {
            run.uii[run.uiiLength++] = static_cast<char>(c);
        }
    }
    // uiiLength never exceeds kUidMax, so the terminator always fits. Successive calls append: "ab
    // 1" and then "-2" give "AB1-2".
    run.uii[run.uiiLength] = '\0';
}

// Records the error but does not stop the builder, so each caller has to return or finish right
// after it.
void error(UidRun &run, const char *text, int32_t code) {
    fmtStageError(run.ws, run.job.decodeStatus, text, code);
    run.failed = true;
}

struct Enterprise {
    const char *name;
    const char *prefix;
    int32_t withoutPart;
    int32_t withoutSerial;
    const char *textPart;
    const char *textSerial;
};

// Looks first for an element that already holds a whole identifier, and composes one from
// enterprise, part and serial only when there is none. A message with both "25S" and "17V"
// therefore uses "25S".
void buildFormat06(UidRun &run) {
    const char *const direct[4] = {"18S", "25S", "22S", "I"};
    // Parallel to direct: the same index gives the construct for the name.
    const int constructs[4] = {Construct1, Construct1_2, ConstructIuid, ConstructIuid};
    for (int i = 0; i < 4; i++) {
        const int at = find(run, direct[i]);
        if (at >= 0) {
            run.construct = constructs[i];
            // Only "18S" needs the "D" in front; the other three values are taken without a
            // prefix.
            if (i == 0) {
                addToUii(run, "D");
            }
            addToUii(run, valueOf(run, at));
            return;
        }
    }
    // Row order is the priority. The first enterprise name present decides, and if its part or
    // serial is missing the run fails without trying later rows.
    static const Enterprise enterprises[5] = {
        {"17V", "D", FmtStatusUid17vWithout1p1t, FmtStatusUid17v1p1tWithoutS,
         "<ERROR:UID_17V_Without_1P/1T> ", "<ERROR:UID_17V_1P/1T_Without_S> "},
        {"12V", "UN", FmtStatusUid12vWithout1p1t, FmtStatusUid12v1p1tWithoutS,
         "<ERROR:UID_12V_Without_1P/1T> ", "<ERROR:UID_12V_1P/1T_Without_S> "},
        {"18V", "", FmtStatusUid18vWithout1p1t, FmtStatusUid18v1p1tWithoutS,
         "<ERROR:UID_18V_Without_1P/1T> ", "<ERROR:UID_18V_1P/1T_Without_S> "},
        {"7L", "LD", FmtStatusUid7lWithout1p1t, FmtStatusUid7l1p1tWithoutS,
         "<ERROR:UID_7L_Without_1P/1T> ", "<ERROR:UID_7L_1P/1T_Without_S> "},
        {"3V", "", FmtStatusUid3vWithout1p1t, FmtStatusUid3v1p1tWithoutS,
         "<ERROR:UID_3V_Without_1P/1T> ", "<ERROR:UID_3V_1P/1T_Without_S> "},
    };
    for (const Enterprise &e : enterprises) {
        const int at = find(run, e.name);
        if (at < 0) {
            continue;
        }
        // "1P" is preferred; "1T" counts only when "1P" is absent.
        int part = find(run, "1P");
        if (part < 0) {
            part = find(run, "1T");
        }
        if (part < 0) {
            error(run, e.textPart, e.withoutPart);
            return;
        }
        const int serial = find(run, "S");
        if (serial < 0) {
            error(run, e.textSerial, e.withoutSerial);
            return;
        }
        // The pieces are joined without a separator: 17V "1AB23", 1P "X-5" and S "007" give
        // "D1AB23X-5007".
        run.construct = Construct2;
        addToUii(run, e.prefix);
        addToUii(run, valueOf(run, at));
        addToUii(run, valueOf(run, part));
        addToUii(run, valueOf(run, serial));
        return;
    }
    error(run, "<ERROR:UID_Without_17V/12V/18V/7V/3V> ", FmtStatusUidWithout17v12v18v7v3v);
}

// Tries three sources in turn: a complete identifier, enterprise plus serial, then enterprise plus
// part or lot plus sequence. Each later source is reached only when the earlier one is not
// available.
void buildFormat12(UidRun &run) {
    const char *const direct[3] = {"UID", "USN", "UST"};
    for (int i = 0; i < 3; i++) {
        const int at = find(run, direct[i]);
        if (at >= 0) {
            // "UID" is taken as it stands, while "USN" and "UST" get the "D" prefix and count as
            // construct 1.
            run.construct = i == 0 ? Construct1_2 : Construct1;
            if (i != 0) {
                addToUii(run, "D");
            }
            addToUii(run, valueOf(run, at));
            return;
        }
    }
    const char *const names[5] = {"MFR", "SPL", "CAG", "DUN", "EUC"};
    int which = -1;
    int at = -1;
    // The loop ends once at is set, and which keeps the index of that name: a match on "CAG"
    // leaves which at 2. The tests below rely on these positions, so reordering names breaks them.
    for (int i = 0; i < 5 && at < 0; i++) {
        at = find(run, names[i]);
        which = i;
    }
    if (at < 0) {
        error(run, "<ERROR:UID_Without_MFR/SPL/CAG/DUN/EUC> ", FmtStatusUidWithoutMfrSplCagDunEuc);
        return;
    }
    // "DUN" gets "UN", "EUC" gets nothing, and the first three names get "D".
    const char *prefix = which == 3 ? "UN" : which == 4 ? "" : "D";
    // Construct 1: the enterprise and its serial number.
    if (which != 4) {
        // "SPL" pairs with "UCN", the others with "SER". Without that serial the code goes on to
        // construct 2; "EUC" goes there directly.
        const int serial = find(run, which == 1 ? "UCN" : "SER");
        if (serial >= 0) {
            run.construct = Construct1;
            addToUii(run, prefix);
            addToUii(run, valueOf(run, at));
            addToUii(run, valueOf(run, serial));
            return;
        }
    }
    // Construct 2: the enterprise, a part or lot number and a serial number.
    const int seq = find(run, "SEQ");
    // "PNO" takes precedence over "LTN". When "PNO" is present without "SEQ" the run fails, even
    // if "LTN" exists too.
    int original = find(run, "PNO");
    if (original >= 0) {
        if (seq < 0) {
            // "LOT" only chooses which error is reported; its value never enters the UII. "BII"
            // plays the same part below.
            if (find(run, "LOT") >= 0) {
                error(run, "<ERROR:UID_PNO_LOT_Without_SEQ> ", FmtStatusUidPnoLotWithoutSeq);
            } else {
                error(run, "<ERROR:UID_PNO_Without_SEQ/LOT> ", FmtStatusUidPnoWithoutSeqLot);
            }
            return;
        }
    } else {
        original = find(run, "LTN");
        if (original < 0) {
            error(run, "<ERROR:UID_Without_PNO/LTN> ", FmtStatusUidWithoutPnoLtn);
            return;
        }
        if (seq < 0) {
            if (find(run, "BII") >= 0) {
                error(run, "<ERROR:UID_LTN_BILL_Without_SEQ> ", FmtStatusUidLtnBillWithoutSeq);
            } else {
                error(run, "<ERROR:UID_LTN_Without_SEQ/BILL> ", FmtStatusUidLtnWithoutSeqBill);
            }
            return;
        }
    }
    // All three indexes are known to be valid here. MFR "1AB23", PNO "77" and SEQ "5" give
    // "D1AB23775".
    run.construct = Construct2;
    addToUii(run, prefix);
    addToUii(run, valueOf(run, at));
    addToUii(run, valueOf(run, original));
    addToUii(run, valueOf(run, seq));
}

// The first of the three names found, in this order, supplies the whole UII without a prefix.
void buildFormat05(UidRun &run) {
    const char *const ais[3] = {"8002", "8003", "8004"};
    for (const char *ai : ais) {
        const int at = find(run, ai);
        if (at >= 0) {
            run.construct = ConstructIuid;
            addToUii(run, valueOf(run, at));
            return;
        }
    }
    error(run, "<ERROR:UID_AI_Without_8002/8003/8004> ", FmtStatusUidAiWithout8002_4);
}

// The first "30P", "49P", "PNR" or "240" element, written "(%s)%s"; false
// when there is none.
bool additionalElement(UidRun &run) {
    // The walk follows message order, so with "49P" ahead of "30P" the former is written. False
    // also results when fmtOutText fails, and callers cannot tell the two cases apart.
    const IsoElementList &l = run.ws.iso;
    for (int32_t i = 0; i < l.count; i++) {
        const char *name = l.names[i];
        const bool wanted = run.format == 6 ? strcmp(name, "30P") == 0 || strcmp(name, "49P") == 0
                            : run.format == 12 ? strcmp(name, "PNR") == 0
                                               : strcmp(name, "240") == 0;
        if (wanted) {
            char text[kIsoNameSize + kIsoValueMax + 4];
            snprintf(text, sizeof(text), "(%s)%s", name, l.values[i]);
            return fmtOutText(run.job, text);
        }
    }
    return false;
}

// Construct1_2 and ConstructIuid need their own branches, since %d would print them as 3 and 4.
// Construct 2 with "D1AB23775" gives "(UII-#2)D1AB23775".
bool writeTagged(UidRun &run) {
    char text[kUidMax + 32];
    if (run.construct == Construct1_2) {
        snprintf(text, sizeof(text), "(UII-#1_2)%s", run.uii);
    } else if (run.construct == ConstructIuid) {
        snprintf(text, sizeof(text), "(UII-IUID)%s", run.uii);
    } else {
        snprintf(text, sizeof(text), "(UII-#%d)%s", run.construct, run.uii);
    }
    return fmtOutText(run.job, text);
}

// After the first failed write ok stays false and the remaining writes are skipped. The text
// already written is left for fraudaJob to discard.
bool writeReport(UidRun &run) {
    FormatJob &job = run.job;
    char line[kIsoNameSize + kIsoValueMax + kUidMax + 40];
    bool ok = fmtOutText(job, "DoD UID Validation:\r\n");
    snprintf(line, sizeof(line), "  UII: %s\r\n", run.uii);
    ok = ok && fmtOutText(job, line);
    if (run.construct == Construct1_2) {
        ok = ok && fmtOutText(job, "  Serialization: Construct 1_2\r\n");
    } else if (run.construct == ConstructIuid) {
        ok = ok && fmtOutText(job, "  Serialization: IUID\r\n");
    } else {
        snprintf(line, sizeof(line), "  Serialization: Construct %d\r\n", run.construct);
        ok = ok && fmtOutText(job, line);
    }
    const char *qualifier = run.format == 6 ? "DI" : run.format == 12 ? "TEI" : "AI";
    snprintf(line, sizeof(line), "  Data Qualifier: %s\r\n", qualifier);
    ok = ok && fmtOutText(job, line);
    ok = ok && fmtOutText(job, "  Data Elements:\r\n");
    const IsoElementList &l = run.ws.iso;
    // Elements are listed with their parsed values, not filtered by addToUii, so they can differ
    // from the UII in case and punctuation.
    for (int32_t i = 0; ok && i < l.count; i++) {
        snprintf(line, sizeof(line), "    (%s)%s\r\n", l.names[i], l.values[i]);
        ok = fmtOutText(job, line);
    }
    return ok;
}

} // namespace

// Reads the configuration, checks the symbology, parses the message, builds the UII and writes it
// in the configured mode. Returns 1 when output was produced, 0 when faiytg00 yields 0, and
// otherwise the result of fmtStageFailure.
int fraudaJob(FormatJob &job, FormatState &ws) {
    UidRun run{job, ws, {}};
    const int32_t n = job.dataLength < 0 ? 0 : job.dataLength;
    job.formattedLength = 0;
    // Empties the element list so that find() cannot meet elements of an earlier job.
    ws.iso.count = 0;
    int32_t lastIndex = -1;
    const int r = faiytg00(job.config, ws.scratch, kFormatConfigMax, lastIndex, job.decodeStatus);
    if (r == 0) {
        return 0;
    }
    fmtErrorClear(ws);
    // When r is 2 the configuration text is read from ws.scratch, so that buffer must stay
    // unchanged until the directives have been read.
    const uint8_t *base = r == 2 ? ws.scratch : reinterpret_cast<const uint8_t *>(job.config);
    int32_t segStart = 0;
    int longSelector = 0;
    const int m = faiyhc00(segStart, CfgText{base, lastIndex}, lastIndex, job.decodeStatus,
                           longSelector, job.symbology, job.symbologyEx);
    // The directives are not read yet, so the action passed on is still the initial one.
    if (m == 0) {
        fmtStageError(ws, job.decodeStatus, kTextSymbologyBits);
        return fmtStageFailure(job, ws, run.dir.action);
    }
    // A mismatch does not return at once. It is only recorded, like a number error below, so that
    // the directives are read first and the failure uses the configured action.
    if (m == 2) {
        fmtStageError(ws, job.decodeStatus, kTextSymbologyNotMatch);
    }
    const CfgText seg{base, lastIndex};
    uint32_t options = 0;
    int32_t pos = segStart;
    if (!faiytn00(options, seg, pos, 2, 16, job.decodeStatus)) {
        fmtStageError(ws, job.decodeStatus, kTextToNumber);
    }
    fmtReadStageDirectives(seg, segStart + (longSelector ? 32 : 12), run.dir, ws, job.decodeStatus);
    // Catches whatever was recorded since fmtErrorClear.
    if (ws.errorTextLength != 0) {
        return fmtStageFailure(job, ws, run.dir.action);
    }
    // Tested for equality, not as a mask: a value with further bits set is rejected as well.
    if (job.symbology != (1u << 1)) {
        fmtStageError(ws, job.decodeStatus, kTextWrongSymbology, FmtStatusUidWrongSymbology);
        return fmtStageFailure(job, ws, run.dir.action);
    }
    run.format = fmtsci00(job.data, n, ws, job.decodeStatus);
    if (run.format < 0) {
        return fmtStageFailure(job, ws, run.dir.action);
    }
    // The parser has to succeed before the builder runs, as the builder reads ws.iso. On failure
    // the current decodeStatus is passed back as the code, which keeps the parser's status.
    if (run.format == 6) {
        if (!fmtsvd00(&ws.iso, job.data, n, job.decodeStatus)) {
            error(run, "<ERROR:formatISO_validateDI> ", job.decodeStatus);
        } else {
            buildFormat06(run);
        }
    } else if (run.format == 12) {
        if (!fmtsvt00(&ws.iso, job.data, n, job.decodeStatus)) {
            error(run, "<ERROR:formatISO_validateTEI> ", job.decodeStatus);
        } else {
            buildFormat12(run);
        }
    } else {
        if (!fmtsva00(&ws.iso, job.data, n, job.decodeStatus)) {
            error(run, "<ERROR:formatISO_validateAI> ", job.decodeStatus);
        } else {
            buildFormat05(run);
        }
    }
    if (run.failed) {
        // The fallback: the additional element alone, the failure status kept.
        if ((options & 1u) != 0 && additionalElement(run) && run.dir.mode != '1' &&
            run.dir.mode != '2') {
            return 1;
        }
        // additionalElement runs before the mode is tested, so in modes '1' and '2' its text may
        // already be in the output and has to be dropped.
        job.formattedLength = 0;
        return fmtStageFailure(job, ws, run.dir.action);
    }
    bool ok = true;
    if (run.dir.mode == '2') {
        ok = fmtOutText(job, run.uii);
    } else if (run.dir.mode == '1') {
        ok = writeTagged(run);
    } else if (run.dir.mode == '3') {
        ok = writeTagged(run);
        // Length to return to when no additional element follows, so that no separator is left at
        // the end. With 17 tagged characters and a separator of one, the length goes to 18 and
        // back to 17.
        const int32_t tagged = job.formattedLength;
        ok = ok && fmtOut(job, run.dir.separator, run.dir.separatorLength);
        if (ok && !additionalElement(run)) {
            job.formattedLength = tagged;
        }
    } else {
        ok = writeReport(run);
    }
    if (!ok) {
        // Drops partly written text, so a failed run does not deliver a truncated identifier or
        // report.
        job.formattedLength = 0;
        fmtStageError(ws, job.decodeStatus, kTextOutputFull, FmtStatusBufferFull);
        return fmtStageFailure(job, ws, run.dir.action);
    }
    return 1;
}
