// UDI: checks that a result carries a unique device identifier of GS1, HIBCC
// or ICCBBA and writes a readable report, or the DI and PI elements tagged or
// bare, as the configuration string asks.
#include <stdio.h>
#include <string.h>

#include "format/format_job.h"

namespace {

const char kTextSymbologyNotMatch[] = "<ERROR:Symbology_Check_Not_Match> ";
const char kTextSymbologyBits[] = "<ERROR:Config_String-Symbology_Bits> ";
const char kTextNotCarrier[] = "<ERROR:UDI-Not_A_UDI_Data_Carrier> ";
const char kTextNo25s25p[] = "<ERROR:No_25S_25P_in_HIBCC_UDI_ISO_Format> ";
const char kTextIac[] = "<ERROR:Unknown_Issuing_Agency_Code_in_ISO_Format> ";
const char kTextSupplierLic[] = "<ERROR:Supplier_LIC_in_ISO_Format> ";
const char kTextSnTooLong[] = "<ERROR:Serial_Number_Too_Long_in_ISO_Format> ";
const char kTextUnit[] = "<ERROR:Unit_of_Measure> ";
const char kTextJulian[] = "<ERROR:Julian_Date_Format> ";
const char kTextDollar[] = "<ERROR:$_Cases> ";
const char kTextDDPlus[] = "<ERROR:Secondary_Data_formats_$$+> ";
const char kTextDD[] = "<ERROR:Secondary_Data_formats_$$> ";
const char kText14d[] = "<ERROR:14D_Date> ";
const char kText16d[] = "<ERROR:16D_Date> ";
const char kTextSuppDi[] = "<ERROR:Supplemental_DI_Not_S_14D_16D> ";
const char kTextNonHibcc[] = "<ERROR:Non_HIBCC_UDI> ";
const char kTextHibccCheck[] = "<ERROR:HIBCC_Check_Character> ";
const char kTextGtinLength[] = "<ERROR:GS1_UDI_Wrong_GTIN_Length> ";
const char kTextDataBar[] = "<ERROR:GS1_UDI_Wrong_Data_in_GS1_DataBar> ";
const char kTextNo01[] = "<ERROR:GS1-128/DataMatrix_Without_01_at_Beginning> ";
const char kTextAi10[] = "<ERROR:GS1-128/DataMatrix_AI10_Too_Long> ";
const char kTextAi21[] = "<ERROR:GS1-128/DataMatrix_AI21_Too_Long> ";
const char kTextAiOther[] = "<ERROR:GS1-128/DataMatrix_Non_10_17_21_11_AI> ";
const char kTextDiName[] = "<ERROR:ERROR:DI_Name_Wrong> ";
const char kTextNoRs[] = "<ERROR:No_RS_at_End_in_ISO_Format> ";
const char kTextIsoTooLong[] = "<ERROR:Data_Too_long_in_ISO_Format> ";
const char kTextNoDi[] = "<UDI_Success_Output_DI_Only_But_No_DI_Data> ";
const char kTextNoPi[] = "<UDI_Success_Output_PI_Only_But_No_PI_Data> ";
const char kTextElementTooLong[] = "<ERROR:UDI-Element_Too_Long> ";
const char kTextOutputFull[] = "<ERROR:UDI-Output_Too_Long> ";

bool isDigit(int c) {
    return c >= '0' && c <= '9';
}
bool isUpper(int c) {
    return c >= 'A' && c <= 'Z';
}
bool allDigits(const uint8_t *p, int32_t n) {
    for (int32_t i = 0; i < n; i++) {
        if (!isDigit(p[i])) {
            return false;
        }
    }
    return true;
}
// Does not test the characters, so callers that need a true number check them with allDigits
// first. The calls here pass at most four digits, which an int holds easily.
int number(const uint8_t *p, int32_t n) {
    int v = 0;
    for (int32_t i = 0; i < n; i++) {
        v = v * 10 + (p[i] - '0');
    }
    return v;
}
bool leapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// State of one frauiaJob call, handed to each issuer routine. The flag full stays set once a write
// has failed: the writers carry on without a return value, and endDiOnly or endOutput turns the
// flag into a failure at the end.
struct UdiRun {
    FormatJob &job;
    FormatState &ws;
    const uint8_t *d;
    int32_t n;
    StageDirectives dir;
    bool full = false; // the output did not fit
};

// Element texts live in the work state, one NUL-terminated slot per element. An empty slot means
// the element is absent, which is how the output loops decide what to write.
char *field(UdiRun &run, UdiField f) {
    return run.ws.udi[f];
}

// Sets the status, adds the text to the error list and swaps the output for the failure form. The
// result is 0, so "return fail(...)" both reports and ends the routine.
int fail(UdiRun &run, const char *text, int32_t code) {
    fmtStageError(run.ws, run.job.decodeStatus, text, code);
    return fmtStageFailure(run.job, run.ws, run.dir.action);
}

// Copies an element text; false (286) when it is longer than its field.
bool setField(UdiRun &run, UdiField f, const void *src, int32_t length) {
    // One byte of the slot is kept for the NUL, so a length equal to kUdiFieldSize is already too
    // long. Here the error is only recorded; the caller must still produce the failure output with
    // fmtStageFailure.
    if (length < 0 || length >= kUdiFieldSize) {
        fmtStageError(run.ws, run.job.decodeStatus, kTextElementTooLong, FmtStatusBufferFull);
        return false;
    }
    memcpy(field(run, f), src, static_cast<size_t>(length));
    field(run, f)[length] = '\0';
    return true;
}

void put(UdiRun &run, const char *text) {
    if (!fmtOutText(run.job, text)) {
        run.full = true;
    }
}

void putf(UdiRun &run, const char *format, const char *a, const char *b = "", const char *c = "") {
    // Room for three full element texts plus 80 characters of label, as the "UDI DI" report line
    // joins three fields.
    char line[3 * kUdiFieldSize + 80];
    snprintf(line, sizeof(line), format, a, b, c);
    put(run, line);
}

// Writes the DI: modes '1' and '3' tag and value, '4' and '6' the value;
// true when the DI is all that is wanted (modes '1' and '4').
bool outputDI(UdiRun &run, const char *tag, const char *value) {
    const int m = run.dir.mode;
    if (m == '1' || m == '3') {
        // The DI starts the output, so earlier content is dropped. Modes '2' and '5' write nothing
        // here and return false, which sends the caller on to the PI elements.
        run.job.formattedLength = 0;
        // HIBCC secondary data alone has no DI, and its text arrives here empty. Leaving out the
        // bare tag keeps the output length at 0, which endDiOnly needs to see that there was no
        // DI.
        if (!(value[0] == '\0' && strcmp(tag, "(DI)") == 0)) {
            put(run, tag);
            put(run, value);
        }
    } else if (m == '4' || m == '6') {
        run.job.formattedLength = 0;
        put(run, value);
    }
    return m == '1' || m == '4';
}

void outputPI(UdiRun &run, const char *tag, const char *value) {
    const int m = run.dir.mode;
    // The separator goes in front of an element once something has been written, so the output
    // neither starts nor ends with one. In mode '3' with separator ",", a DI and a lot come out as
    // "(DI)X,(PI:LOT)A1".
    if (run.job.formattedLength > 0 &&
        !fmtOut(run.job, run.dir.separator, run.dir.separatorLength)) {
        run.full = true;
    }
    if (m == '2' || m == '3') {
        put(run, tag);
        put(run, value);
    } else if (m == '5' || m == '6') {
        put(run, value);
    }
}

int outputFull(UdiRun &run) {
    // Discards the partial output first, so that a cut-off identifier is not delivered as if it
    // were whole.
    run.job.formattedLength = 0;
    return fail(run, kTextOutputFull, FmtStatusBufferFull);
}

// Ends after the DI in modes '1' and '4'.
int endDiOnly(UdiRun &run) {
    // The overflow test comes first because a DI that did not fit also leaves length 0 and would
    // otherwise be reported as missing.
    if (run.full) {
        return outputFull(run);
    }
    if (run.job.formattedLength == 0) {
        // A missing DI is a success with a notice: the 0 from fail is dropped, and the routine
        // returns 1 with the status and failure text in place.
        fail(run, kTextNoDi, FmtStatusUdiSucessOnlyDiButNoDiData);
    }
    return 1;
}

// Ends after the whole output.
int endOutput(UdiRun &run) {
    if (run.full) {
        return outputFull(run);
    }
    const int m = run.dir.mode;
    // Missing PI data is reported just for the PI modes '2' and '5'. In modes '3' and '6' the DI
    // may stand alone without a notice.
    if (run.job.formattedLength == 0 && (m == '2' || m == '5')) {
        fail(run, kTextNoPi, FmtStatusUdiSucessOnlyPiButNoPiData);
    }
    return 1;
}

// ---- Dates ----

// "YYYY-MM-DD" (with ":HH" when hour is given) from two-digit year, month and
// day texts.
void dateText(char *out, const uint8_t *yy, const uint8_t *mm, const uint8_t *dd,
              const uint8_t *hh = nullptr) {
    // The year, month and day come as separate pointers because the formats order them
    // differently; "MMDDYY" passes v + 4, v and v + 2. faiyte00 supplies the four-digit year,
    // while month and day are copied as they stand.
    char y2[3] = {static_cast<char>(yy[0]), static_cast<char>(yy[1]), 0};
    char y4[5];
    faiyte00(y4, y2);
    char m[3] = {static_cast<char>(mm[0]), static_cast<char>(mm[1]), 0};
    char d[3] = {static_cast<char>(dd[0]), static_cast<char>(dd[1]), 0};
    if (hh != nullptr) {
        char h[3] = {static_cast<char>(hh[0]), static_cast<char>(hh[1]), 0};
        snprintf(out, kUdiFieldSize, "%s-%s-%s:%s", y4, m, d, h);
    } else {
        snprintf(out, kUdiFieldSize, "%s-%s-%s", y4, m, d);
    }
}

// A four-digit year and a day of the year; the raw digits when the day lies
// outside the year.
void dayOfYearText(char *out, int year, int day, const uint8_t *raw, int32_t rawLength,
                   const uint8_t *hh) {
    const int days = leapYear(year) ? 366 : 365;
    // This range test also bounds the loop below: a day within the year is used up by December at
    // the latest, so month cannot pass 11.
    if (day < 1 || day > days) {
        memcpy(out, raw, static_cast<size_t>(rawLength));
        out[rawLength] = '\0';
        return;
    }
    static const int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 0;
    // Takes off whole months until the day fits. Day 60 of 2024 becomes 29 after January and fits
    // February's 29 days, giving 2024-02-29; in 2023 it goes on to 1 and gives 2023-03-01.
    while (true) {
        int length = monthDays[month] + (month == 1 && leapYear(year) ? 1 : 0);
        if (day <= length) {
            break;
        }
        day -= length;
        month++;
    }
    if (hh != nullptr) {
        snprintf(out, kUdiFieldSize, "%04d-%02d-%02d:%c%c", year, month + 1, day, hh[0], hh[1]);
    } else {
        snprintf(out, kUdiFieldSize, "%04d-%02d-%02d", year, month + 1, day);
    }
}

int widenYear(const uint8_t *yy) {
    char y2[3] = {static_cast<char>(yy[0]), static_cast<char>(yy[1]), 0};
    char y4[5];
    faiyte00(y4, y2);
    // faiyte00 writes the year as text, so its four digits are read back as a number for the leap
    // year rule.
    return number(reinterpret_cast<const uint8_t *>(y4), 4);
}

// YYJJJ with an optional hour.
void julianText(char *out, const uint8_t *p, const uint8_t *hh) {
    // The raw text for an impossible day is 7 characters long with an hour and 5 without. This
    // relies on the hour digits directly following the day digits, as they do in the one call that
    // passes an hour.
    dayOfYearText(out, widenYear(p), number(p + 2, 3), p, hh != nullptr ? 7 : 5, hh);
}

// MMYY: the last day of the month; the raw digits for a month outside 1-12.
void monthYearText(char *out, const uint8_t *p) {
    const int month = number(p, 2);
    // The first digit is '0' or '1' when this is called, so "00" and "13" to "19" are the months
    // that end up here and are kept as four raw digits.
    if (month < 1 || month > 12) {
        memcpy(out, p, 4);
        out[4] = '\0';
        return;
    }
    const int year = widenYear(p + 2);
    static const int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The source gives no day, so the month's last one is used: month 02 gives day 29 if the
    // widened year is a leap year and day 28 if not.
    const int day = monthDays[month - 1] + (month == 2 && leapYear(year) ? 1 : 0);
    snprintf(out, kUdiFieldSize, "%04d-%02d-%02d", year, month, day);
}

// ---- GS1 ----

int gs1Issuer(UdiRun &run, bool diOnly, bool databar) {
    // Handles three shapes of data. With diOnly alone it is a bare article number, with databar
    // too it is exactly "01" and 14 digits, and with neither it is "01" and the GTIN followed by
    // further application identifiers. The first two end after the DI.
    const uint8_t *d = run.d;
    const int32_t n = run.n;
    char gtin[15];
    int32_t p = 0;
    if (diOnly && !databar) {
        // UPC, EAN (padded to 14 digits) and ITF-14.
        const int32_t pad = n < 14 ? 14 - n : 0;
        memset(gtin, '0', static_cast<size_t>(pad));
        if (n > 0) {
            memcpy(gtin + pad, d, static_cast<size_t>(n < 14 ? n : 14));
        }
        gtin[14] = '\0';
        p = n;
    } else {
        if (databar && n != 16) {
            return fail(run, kTextDataBar, FmtStatusUdiGs1WrongDataInDatabar);
        }
        if (n < 2 || d[0] != '0' || d[1] != '1') {
            return fail(run, kTextNo01, FmtStatusUdiGs1Dm128No01Begin);
        }
        // 16 is the two characters of "01" plus the 14 of the GTIN. The prefix is tested before
        // the length, so short data without "01" is reported as lacking "01".
        if (n < 16) {
            return fail(run, kTextGtinLength, FmtStatusUdiGs1WrongGtinLen);
        }
        memcpy(gtin, d + 2, 14);
        gtin[14] = '\0';
        p = 16;
        // The GTIN has a fixed length and needs no terminator, but a group separator after it is
        // accepted and skipped.
        if (p < n && d[p] == kIsoGs) {
            p++;
        }
    }
    if (run.dir.mode == '0') {
        put(run, "FDA UDI/GS1-UDI:\r\n");
        put(run, "Device Identifier(DI)\r\n");
        put(run, " Global Trade Item Number(01): ");
        put(run, gtin);
    } else if (outputDI(run, "(DI:GTIN)", gtin)) {
        return endDiOnly(run);
    }
    if (diOnly) {
        return endOutput(run);
    }
    // Each turn reads one application identifier and its value and writes it at once, so the PI
    // elements appear in the order of the data. A later error replaces what has been written,
    // since fail produces new output.
    bool firstPi = true;
    while (p < n) {
        if (n - p < 2) {
            return fail(run, kTextAiOther, FmtStatusUdiGs1Dm128No10_17_21_11);
        }
        const int ai = (d[p] - '0') * 10 + (d[p + 1] - '0');
        // The digit tests are needed beside the list of values: '0' followed by ':' also computes
        // to 10, since ':' lies just after '9'.
        if (!isDigit(d[p]) || !isDigit(d[p + 1]) ||
            (ai != 10 && ai != 11 && ai != 17 && ai != 21)) {
            return fail(run, kTextAiOther, FmtStatusUdiGs1Dm128No10_17_21_11);
        }
        p += 2;
        char value[kUdiFieldSize];
        // Dates are six fixed digits in the order year, month, day, so their end is known by count
        // and not by a separator.
        if (ai == 11 || ai == 17) {
            if (n - p < 6) {
                return fail(run, kTextAiOther, FmtStatusUdiGs1Dm128No10_17_21_11);
            }
            dateText(value, d + p, d + p + 2, d + p + 4);
            p += 6;
        } else {
            // Lot and serial number vary in length and run to the next group separator or the end
            // of the data.
            int32_t q = p;
            while (q < n && d[q] != kIsoGs) {
                q++;
            }
            if (q == n && q - p > 20) {
                return ai == 10 ? fail(run, kTextAi10, FmtStatusUdiGs1Dm128Ai10TooLong)
                                : fail(run, kTextAi21, FmtStatusUdiGs1Dm128Ai21TooLong);
            }
            if (q - p >= kUdiFieldSize) {
                fmtStageError(run.ws, run.job.decodeStatus, kTextElementTooLong,
                              FmtStatusBufferFull);
                return fmtStageFailure(run.job, run.ws, run.dir.action);
            }
            memcpy(value, d + p, static_cast<size_t>(q - p));
            value[q - p] = '\0';
            p = q;
        }
        // Steps over the separator that ended a lot or serial number; one after a fixed-length
        // date is accepted as well.
        if (p < n && d[p] == kIsoGs) {
            p++;
        }
        if (run.dir.mode == '0') {
            if (firstPi) {
                put(run, "\r\nProduction Identifier(PI)");
            }
            static const char *const labels[4] = {
                "\r\n Batch/Lot Number(10): ", "\r\n Manufacturing/Production Date(11): ",
                "\r\n Expiration Date(17): ", "\r\n Serial Number(21): "};
            put(run, labels[ai == 10 ? 0 : ai == 11 ? 1 : ai == 17 ? 2 : 3]);
            put(run, value);
        } else {
            static const char *const tags[4] = {"(PI:LOT)", "(PI:MFG)", "(PI:EXP)", "(PI:SN)"};
            outputPI(run, tags[ai == 10 ? 0 : ai == 11 ? 1 : ai == 17 ? 2 : 3], value);
        }
        firstPi = false;
    }
    return endOutput(run);
}

// ---- HIBCC ----

int hibccValue(int c) {
    // Values are 0 to 9 for digits, 10 to 35 for letters and 36 to 42 for the special characters
    // in their listed order, so '%' is 42. The table in hibccCharacter must keep the same order,
    // or check characters no longer agree.
    if (isDigit(c)) {
        return c - '0';
    }
    if (isUpper(c)) {
        return c - 'A' + 10;
    }
    static const char specials[] = "-. $/+%";
    // strchr also finds the terminating NUL of its string, so without this test a zero byte would
    // get the value 43.
    const char *s = c != 0 ? strchr(specials, c) : nullptr;
    return s != nullptr ? 36 + static_cast<int>(s - specials) : -1;
}

// The table has 43 entries, so v must lie in 0 to 42; hibccCheck ensures this with its modulo.
int hibccCharacter(int v) {
    static const char table[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
    return table[v];
}

// The check character of t[0..length-2]: modulo 43 of the sum of the values.
int hibccCheck(const uint8_t *t, int32_t length) {
    int32_t sum = 0;
    // Stops before the last character, which is the check character itself. For "+A123X1" the sum
    // is 41 + 10 + 1 + 2 + 3 + 33 + 1 = 91, and 91 mod 43 = 5, so the full text is "+A123X15".
    for (int32_t i = 0; i + 1 < length; i++) {
        sum += hibccValue(t[i]);
    }
    sum %= 43;
    // Characters outside the set count as -1, so the sum can be negative, and % keeps that sign in
    // C++. Adding 43 brings the index back into the table.
    if (sum < 0) {
        sum += 43;
    }
    return hibccCharacter(sum);
}

// End of a field: the next '/' or the region's end.
int32_t fieldEnd(const uint8_t *t, int32_t p, int32_t e) {
    while (p < e && t[p] != '/') {
        p++;
    }
    return p;
}

// A date of the "$$" forms at q (format digit first, or MMYY), then the lot or
// serial number up to '/'. 0 with the failure output, or the position after.
int32_t dateAndValue(UdiRun &run, const uint8_t *t, int32_t q, int32_t e, UdiField valueField,
                     bool &failed) {
    // Set to failure at the start, so the early returns need not touch it; it is cleared once the
    // date and the value are both stored.
    failed = true;
    // The target field also tells the two forms apart: serial numbers come from "$$+" and lots
    // from "$$", each with its own error text and code.
    const bool serial = valueField == UdiSerial;
    const char *badText = serial ? kTextDDPlus : kTextDD;
    const int32_t badCode = serial ? FmtStatusUdi2ndDataFmtDDPlus : FmtStatusUdi2ndDataFmtDD;
    if (q >= e) {
        fail(run, kTextNonHibcc, FmtStatusUdiNonHibcc);
        return 0;
    }
    const int f = t[q];
    // The first digit picks the date layout and so how many digits follow. '0' and '1' are no
    // format digit but the first digit of the month in MMYY, so start stays at q and the digit is
    // read again as data.
    int32_t digits = 0;
    int32_t start = q + 1;
    switch (f) {
    case '0':
    case '1':
        digits = 4;
        start = q;
        break;
    case '2':
    case '3':
        digits = 6;
        break;
    case '4':
        digits = 8;
        break;
    case '5':
        digits = 5;
        break;
    case '6':
        digits = 7;
        break;
    // Format '7' means no date: zero digits pass the checks below, the expiry field is not
    // written, and the lot or serial number starts right after the '7'.
    case '7':
        digits = 0;
        break;
    default:
        fail(run, badText, badCode);
        return 0;
    }
    if (e - start < digits) {
        fail(run, kTextNonHibcc, FmtStatusUdiNonHibcc);
        return 0;
    }
    if (!allDigits(t + start, digits)) {
        fail(run, badText, badCode);
        return 0;
    }
    char *out = field(run, UdiExpiry);
    const uint8_t *v = t + start;
    // Layouts by format digit: '2' is MMDDYY, '3' YYMMDD, '4' YYMMDDHH, '5' YYJJJ and '6' YYJJJHH.
    // For example "2013125" is format '2' with month 01, day 31 and year 25.
    switch (f) {
    case '0':
    case '1':
        monthYearText(out, v);
        break;
    case '2':
        dateText(out, v + 4, v, v + 2);
        break;
    case '3':
        dateText(out, v, v + 2, v + 4);
        break;
    case '4':
        dateText(out, v, v + 2, v + 4, v + 6);
        break;
    case '5':
        julianText(out, v, nullptr);
        break;
    case '6':
        julianText(out, v, v + 5);
        break;
    default:
        break;
    }
    // Whatever follows the date up to '/' is the value. It may be empty, in which case the field
    // stays empty and no element is written for it.
    q = start + digits;
    const int32_t end = fieldEnd(t, q, e);
    if (!setField(run, valueField, t + q, end - q)) {
        fmtStageFailure(run.job, run.ws, run.dir.action);
        return 0;
    }
    failed = false;
    return end;
}

// Secondary data in t[p..e): dates, lot, serial, quantity and supplemental
// fields. False after the failure output.
bool hibccSecondary(UdiRun &run, const uint8_t *t, int32_t p, int32_t e) {
    bool failed = false;
    if (p >= e) {
        fail(run, kTextNonHibcc, FmtStatusUdiNonHibcc);
        return false;
    }
    // The first character decides the form: a digit starts a YYJJJ date with the lot right behind
    // it, and '$' starts one of the dollar forms. The main part must leave p on a '/' or at e for
    // the supplemental loop.
    if (isDigit(t[p])) {
        if (e - p < 5) {
            fail(run, kTextNonHibcc, FmtStatusUdiNonHibcc);
            return false;
        }
        if (!allDigits(t + p, 5)) {
            fail(run, kTextJulian, FmtStatusUdiJulianDateFmt);
            return false;
        }
        julianText(field(run, UdiExpiry), t + p, nullptr);
        p += 5;
        const int32_t end = fieldEnd(t, p, e);
        if (!setField(run, UdiLot, t + p, end - p)) {
            fmtStageFailure(run.job, run.ws, run.dir.action);
            return false;
        }
        p = end;
    } else if (t[p] == '$') {
        // -1 stands for a position past the region and matches none of the cases below, so
        // truncated data ends in an error branch without reading further.
        const int c1 = p + 1 < e ? t[p + 1] : -1;
        if (c1 == '$') {
            const int c2 = p + 2 < e ? t[p + 2] : -1;
            if (c2 == '+') {
                const int c3 = p + 3 < e ? t[p + 3] : -1;
                if (c3 < '0' || c3 > '7') {
                    fail(run, kTextDDPlus, FmtStatusUdi2ndDataFmtDDPlus);
                    return false;
                }
                p = dateAndValue(run, t, p + 3, e, UdiSerial, failed);
            } else if (c2 == '8' || c2 == '9') {
                // After "$$8" come two quantity digits and after "$$9" five; then the usual date
                // form and the lot follow. In "$$8243250131AB" the quantity is 24, the date
                // 2025-01-31 in format '3' if 25 widens to 2025, and the lot "AB".
                const int32_t qn = c2 == '8' ? 2 : 5;
                if (e - (p + 3) < qn) {
                    fail(run, kTextNonHibcc, FmtStatusUdiNonHibcc);
                    return false;
                }
                if (!allDigits(t + p + 3, qn)) {
                    fail(run, kTextDD, FmtStatusUdi2ndDataFmtDD);
                    return false;
                }
                setField(run, UdiQuantity, t + p + 3, qn);
                p = dateAndValue(run, t, p + 3 + qn, e, UdiLot, failed);
            } else if (c2 >= '0' && c2 <= '7') {
                p = dateAndValue(run, t, p + 2, e, UdiLot, failed);
            } else {
                fail(run, kTextDD, FmtStatusUdi2ndDataFmtDD);
                return false;
            }
            if (failed) {
                return false;
            }
        } else if (c1 == '+' || isDigit(c1) || isUpper(c1)) {
            const UdiField f = c1 == '+' ? UdiSerial : UdiLot;
            // In "$+" the plus is a marker and is skipped, whereas after a single '$' the next
            // character already belongs to the lot.
            const int32_t start = c1 == '+' ? p + 2 : p + 1;
            const int32_t end = fieldEnd(t, start, e);
            if (!setField(run, f, t + start, end - start)) {
                fmtStageFailure(run.job, run.ws, run.dir.action);
                return false;
            }
            p = end;
        } else {
            fail(run, kTextDollar, FmtStatusUdiDollarSignCases);
            return false;
        }
    } else {
        fail(run, kTextNonHibcc, FmtStatusUdiNonHibcc);
        return false;
    }
    // Supplemental fields, each after a '/'.
    while (p < e && t[p] == '/') {
        const int32_t start = p + 1;
        const int32_t end = fieldEnd(t, start, e);
        const int32_t length = end - start;
        const uint8_t *s = t + start;
        p = end;
        // A leading 'S' marks a serial number, which replaces one read from the main part. The
        // marker itself is not stored.
        if (length >= 1 && s[0] == 'S') {
            if (!setField(run, UdiSerial, s + 1, length - 1)) {
                fmtStageFailure(run.job, run.ws, run.dir.action);
                return false;
            }
        } else if (length >= 3 && s[0] == '1' && (s[1] == '4' || s[1] == '6') && s[2] == 'D') {
            const bool expiry = s[1] == '4';
            // The length 11 is the three characters of "14D" or "16D" plus eight digits YYYYMMDD,
            // so "14D20250131" becomes the expiry 2025-01-31. The four-digit year needs no
            // widening.
            if (length != 11 || !allDigits(s + 3, 8)) {
                if (expiry) {
                    fail(run, kText14d, FmtStatusUdi14dDate);
                } else {
                    fail(run, kText16d, FmtStatusUdi16dDate);
                }
                return false;
            }
            snprintf(field(run, expiry ? UdiExpiry : UdiMfg), kUdiFieldSize, "%.4s-%.2s-%.2s",
                     reinterpret_cast<const char *>(s + 3), reinterpret_cast<const char *>(s + 7),
                     reinterpret_cast<const char *>(s + 9));
        } else if (length >= 3 && s[0] == '1' && s[2] == 'D') {
            fail(run, kTextSuppDi, FmtStatusUdiSuppDiNoS14d16d);
            return false;
        } else {
            UdiField f = UdiSupp1;
            // Finds the first free of the three supplemental slots, which relies on UdiSupp1 to
            // UdiSupp3 being consecutive. An empty supplemental field leaves its slot empty, so
            // the next one takes it; a fourth filled field is an error.
            while (f <= UdiSupp3 && field(run, f)[0] != '\0') {
                f = static_cast<UdiField>(f + 1);
            }
            if (f > UdiSupp3 || !setField(run, f, s, length)) {
                // setField has recorded its own error when the text was too long, so just the lack
                // of a slot still needs one.
                if (f > UdiSupp3) {
                    fmtStageError(run.ws, run.job.decodeStatus, kTextElementTooLong,
                                  FmtStatusBufferFull);
                }
                fmtStageFailure(run.job, run.ws, run.dir.action);
                return false;
            }
        }
    }
    return true;
}

// An 8-digit YYYYMMDD as YYYY-MM-DD; other values as they are.
void isoDateText(char *out, const char *v) {
    if (strlen(v) == 8 && allDigits(reinterpret_cast<const uint8_t *>(v), 8)) {
        snprintf(out, kUdiFieldSize, "%.4s-%.2s-%.2s", v, v + 4, v + 6);
    } else {
        snprintf(out, kUdiFieldSize, "%s", v);
    }
}

// HIBCC in the ISO/IEC 15434 form.
int hibccIso(UdiRun &run) {
    const uint8_t *d = run.d;
    const int32_t n = run.n;
    // The last two bytes are the closing RS and EOT, and the first element starts at 7, behind the
    // header that isoForm has checked.
    const int32_t end = n - 2;
    int32_t pos = 7;
    char name[kIsoNameSize];
    char value[kIsoValueMax + 1];
    int32_t length = 0;
    int32_t status = 0;
    // Reads an identifier into name and its data into value, with pos carried along by reference.
    // A result of 0 means that the failure output has been produced, so the caller just returns.
    auto readElement = [&]() -> int {
        if (!fmtsgd00(d, n, pos, name, status)) {
            return fail(run, kTextDiName, FmtStatusIsoDiNameWrong);
        }
        if (!fmtsgi00(d, n, pos, value, length, status)) {
            return status == FmtStatusIsoNoRsAtEnd ? fail(run, kTextNoRs, FmtStatusIsoNoRsAtEnd)
                                                   : fail(run, kTextIsoTooLong, status);
        }
        return 1;
    };
    if (pos >= end) {
        return fail(run, kTextNo25s25p, FmtStatusUdiNo25s25pHibccIsoFmt);
    }
    if (!readElement()) {
        return 0;
    }
    // The first element must be the DI, as serial number "25S" or part number "25P"; later
    // elements are treated as PI.
    const bool serial = strcmp(name, "25S") == 0;
    if (!serial && strcmp(name, "25P") != 0) {
        return fail(run, kTextNo25s25p, FmtStatusUdiNo25s25pHibccIsoFmt);
    }
    const bool report = run.dir.mode == '0';
    if (report) {
        put(run, "FDA UDI/HIBCC-UDI:\r\n");
        put(run, "ISO/IEC 15434(PASSED)\r\n");
        put(run, "Device Identifier(DI)\r\n");
    }
    if (length >= 2 && value[0] == 'L' && value[1] == 'H') {
        if (report) {
            put(run, "  Issuing Agency Code(IAC): HIBCC (LH)\r\n");
        }
    } else if (length >= 2 && value[0] == 'R' && value[1] == 'H') {
        if (report) {
            put(run, "  Issuing Agency Code(IAC): EHIBCC (RH)\r\n");
        }
    } else {
        run.job.formattedLength = 0;
        return fail(run, kTextIac, FmtStatusUdiUnknIacInIsoFmt);
    }
    // The value is built from the agency code in two characters, the LIC in four and then the
    // number. In "LHA123PN7" the LIC is "A123" and the number "PN7", starting at index 6.
    const uint8_t *lic = reinterpret_cast<const uint8_t *>(value + 2);
    if (length < 6 || !isUpper(lic[0]) || !allDigits(lic + 1, 3)) {
        run.job.formattedLength = 0;
        return fail(run, kTextSupplierLic, FmtStatusUdiSupplierLicInIsoFmt);
    }
    // 6 is the agency code plus the LIC, so the limit of 32 applies to the number alone, for
    // serial and part numbers alike.
    if (length - 6 > 32) {
        run.job.formattedLength = 0;
        return fail(run, kTextSnTooLong, FmtStatusUdiSnTooLongInIsoFmt);
    }
    if (report) {
        char licText[5];
        memcpy(licText, lic, 4);
        licText[4] = '\0';
        putf(run, "  Supplier LIC: %s\r\n", licText);
        putf(run, serial ? "  Serial Number: %s\r\n" : "  Part Number: %s\r\n", value + 6);
        putf(run, "  UDI DI: %s\r\n", value);
    } else if (outputDI(run, "(DI)", value)) {
        return endDiOnly(run);
    }
    bool firstPi = true;
    while (pos < end) {
        if (!readElement()) {
            return 0;
        }
        char text[kUdiFieldSize];
        const bool mfg = strcmp(name, "16D") == 0;
        const bool exp = strcmp(name, "14D") == 0;
        if (report) {
            if (firstPi) {
                put(run, "Production Identifier(PI)\r\n");
            }
            // The two date identifiers are reformatted and get fixed names. Other identifiers pass
            // through with their own name as label or tag, so a new one needs no change here.
            if (mfg || exp) {
                isoDateText(text, value);
                putf(run, mfg ? "  Manufacturing Date(%s): %s\r\n" : "  Exp Date(%s): %s\r\n", name,
                     text);
            } else {
                putf(run, "  %s: %s\r\n", name, value);
            }
        } else if (mfg || exp) {
            isoDateText(text, value);
            outputPI(run, mfg ? "(PI:MFG)" : "(PI:EXP)", text);
        } else {
            char tag[kIsoNameSize + 6];
            snprintf(tag, sizeof(tag), "(PI:%s)", name);
            outputPI(run, tag, value);
        }
        firstPi = false;
    }
    return endOutput(run);
}

bool isoForm(const uint8_t *d, int32_t n) {
    // The length test must come first: 9 is the seven header bytes plus the two closing ones, so
    // the fixed reads stay within the data and the two parts cannot overlap.
    return n >= 9 && memcmp(d, "[)>", 3) == 0 && d[3] == kIsoRs && d[4] == '0' && d[5] == '6' &&
           d[6] == kIsoGs && d[n - 2] == kIsoRs && d[n - 1] == kIsoEot;
}

int hibccIssuer(UdiRun &run, bool code39) {
    if (isoForm(run.d, run.n)) {
        return hibccIso(run);
    }
    const uint8_t *t = run.d;
    int32_t len = run.n;
    // Code 39 data may arrive with its start and stop asterisks. They are no part of the HIBCC
    // text and would spoil the check sum, so both are cut off.
    if (code39 && len >= 3 && t[0] == '*' && t[1] == '+' && t[len - 1] == '*') {
        t++;
        len -= 2;
    }
    // Drops trailing control characters such as CR and LF, which would otherwise be taken for the
    // check character. A space is kept, because it is a possible check character with the value
    // 38.
    while (len > 0 && (t[len - 1] < 0x20 || t[len - 1] > 0x7E)) {
        len--;
    }
    if (len < 2 || t[0] != '+') {
        return fail(run, kTextNonHibcc, FmtStatusUdiNonHibcc);
    }
    int link = 0;
    int unit = 0;
    if (isUpper(t[1])) {
        // The search starts behind '+' and the four LIC characters and stops before the last
        // position, because '/' can itself be the check character, with the value 40.
        int32_t slash = 5;
        while (slash < len - 1 && t[slash] != '/') {
            slash++;
        }
        const bool secondary = slash < len - 1;
        // '+', the LIC, at least one character of product number, the unit of
        // measure and the check character (or the '/').
        const int32_t productEnd = secondary ? slash - 1 : len - 2;
        if (productEnd < 6) {
            return fail(run, kTextNonHibcc, FmtStatusUdiNonHibcc);
        }
        setField(run, UdiLic, t + 1, 4);
        if (!setField(run, UdiProduct, t + 5, productEnd - 5)) {
            return fmtStageFailure(run.job, run.ws, run.dir.action);
        }
        unit = t[productEnd];
        if (!isDigit(unit)) {
            return fail(run, kTextUnit, FmtStatusUdiUnitOfMeasure);
        }
        field(run, UdiUnit)[0] = static_cast<char>(unit);
        field(run, UdiUnit)[1] = '\0';
        // The region ends before the check character. Joined data has no link character, so link
        // stays 0 and the report leaves out its line.
        if (secondary && !hibccSecondary(run, t, slash + 1, len - 1)) {
            return 0;
        }
    } else if (t[1] == '$' || isDigit(t[1])) {
        // '+', the secondary data, the link and the check character.
        if (len < 4) {
            return fail(run, kTextNonHibcc, FmtStatusUdiNonHibcc);
        }
        // Secondary data on its own ends in a link and a check character, so the region handed on
        // stops two short of the end. No LIC is stored, which later marks the result as having no
        // DI.
        link = t[len - 2];
        if (!hibccSecondary(run, t, 1, len - 2)) {
            return 0;
        }
    } else {
        return fail(run, kTextNonHibcc, FmtStatusUdiNonHibcc);
    }
    const int check = t[len - 1];
    // Checked after the fields have been parsed, so a format error is reported in preference to a
    // wrong check character. The sum includes the leading '+', the '/' and, where present, the
    // link.
    if (hibccCheck(t, len) != check) {
        return fail(run, kTextHibccCheck, FmtStatusUdiNonHibcc);
    }

    // Sets the output order, whatever the order in the data. The arrays lines and tags below run
    // parallel to this one, so a change must be made in all three.
    static const UdiField piFields[8] = {UdiExpiry,   UdiMfg,   UdiLot,   UdiSerial,
                                         UdiQuantity, UdiSupp1, UdiSupp2, UdiSupp3};
    const bool hasLic = field(run, UdiLic)[0] != '\0';
    if (run.dir.mode == '0') {
        put(run, "FDA UDI/HIBCC-UDI:\r\n");
        if (hasLic) {
            char unitText[2] = {static_cast<char>(unit), 0};
            put(run, "Device Identifier(DI)\r\n");
            putf(run, "  Labeler Identification Code(LIC): %s\r\n", field(run, UdiLic));
            putf(run, "  Product/Catalog ID: %s\r\n", field(run, UdiProduct));
            putf(run, "  Unit of Measure: %s\r\n", unitText);
            putf(run, "  UDI DI: %s%s%s \r\n", field(run, UdiLic), field(run, UdiProduct),
                 unitText);
        }
        static const char *const lines[8] = {
            "  Expiration Date: %s\r\n",   "  Manufacturing Date: %s\r\n",
            "  Lot Number: %s\r\n",        "  Serial Number: %s\r\n",
            "  Quanlity: %s\r\n",          "  Supplemental Data: %s\r\n",
            "  Supplemental Data: %s\r\n", "  Supplemental Data: %s\r\n"};
        bool firstPi = true;
        for (int i = 0; i < 8; i++) {
            if (field(run, piFields[i])[0] == '\0') {
                continue;
            }
            if (firstPi) {
                put(run, "Production Identifier(PI)\r\n");
                firstPi = false;
            }
            putf(run, lines[i], field(run, piFields[i]));
        }
        char c[2] = {static_cast<char>(link), 0};
        if (link != 0) {
            putf(run, "  Link Character: %s\r\n", c);
        }
        c[0] = static_cast<char>(check);
        putf(run, "  Check Character(PASSED): %s", c);
        return endOutput(run);
    }
    char di[kUdiFieldSize * 3];
    // Without primary data the three fields are empty and so is di, which makes outputDI write
    // nothing.
    snprintf(di, sizeof(di), "%s%s%s", field(run, UdiLic), field(run, UdiProduct),
             field(run, UdiUnit));
    if (outputDI(run, "(DI)", di)) {
        return endDiOnly(run);
    }
    static const char *const tags[8] = {"(PI:EXP)", "(PI:MFG)",   "(PI:LOT)",   "(PI:SN)",
                                        "(PI:QTY)", "(PI:SUPPL)", "(PI:SUPPL)", "(PI:SUPPL)"};
    for (int i = 0; i < 8; i++) {
        if (field(run, piFields[i])[0] != '\0') {
            outputPI(run, tags[i], field(run, piFields[i]));
        }
    }
    return endOutput(run);
}

// ---- ICCBBA ----

bool iccbbaChar(int c) {
    return isDigit(c) || isUpper(c);
}

// A century digit, year and day of year as a date.
void iccbbaDate(char *out, const uint8_t *v) {
    // The first digit gives the century: below '6' it is 2000, otherwise 1900. "025060" is the
    // year 2025 and day 60, so 2025-03-01; a day outside the year leaves the six raw digits.
    const int year = (v[0] < '6' ? 2000 : 1900) + number(v + 1, 2);
    dayOfYearText(out, year, number(v + 3, 3), v, 6, nullptr);
}

// One data structure at p; the position after it, or -1 after the failure
// output.
int32_t iccbbaStructure(UdiRun &run, int32_t p) {
    const uint8_t *d = run.d;
    const int32_t n = run.n;
    // The length tests compare what remains after the identifier, and the position returned adds
    // the identifier back: for the product code it is 2 + 16 = 18.
    const int32_t left = n - p;
    if (left >= 2 && d[p] == '=' && d[p + 1] == '/') {
        if (left - 2 < 16) {
            fail(run, "<ERROR:ICCBBA_PPIC_LENGTH_TOO_SHORT> ", FmtStatusUdiIccbbaPpicLenTooShort);
            return -1;
        }
        const uint8_t *v = d + p + 2;
        for (int i = 0; i < 5; i++) {
            if (!iccbbaChar(v[i]) || v[i] == 'O') {
                fail(run, "<ERROR:ICCBBA_PPIC_1_5> ", FmtStatusUdiIccbbaPpic1_5);
                return -1;
            }
        }
        for (int i = 5; i < 16; i++) {
            if (!iccbbaChar(v[i])) {
                fail(run, "<ERROR:ICCBBA_PPIC_6_16> ", FmtStatusUdiIccbbaPpic6_16);
                return -1;
            }
        }
        setField(run, UdiPpic, v, 16);
        return p + 18;
    }
    if (left >= 2 && d[p] == '=' && d[p + 1] == ',') {
        if (left - 2 < 6) {
            fail(run, "<ERROR:ICCBBA_SERIAL_NUMBER_LENGTH_TOO_SHORT> ",
                 FmtStatusUdiIccbbaSnLenTooShort);
            return -1;
        }
        const uint8_t *v = d + p + 2;
        for (int i = 0; i < 6; i++) {
            if (!iccbbaChar(v[i])) {
                fail(run, "<ERROR:ICCBBA_SERIAL_NUMBER> ", FmtStatusUdiIccbbaSn);
                return -1;
            }
        }
        // The all-zero serial number passes the character test, so it has to be refused
        // separately.
        if (memcmp(v, "000000", 6) == 0) {
            fail(run, "<ERROR:ICCBBA_SERIAL_NUMBER_000000> ", FmtStatusUdiIccbbaSn000000);
            return -1;
        }
        setField(run, UdiSerial, v, 6);
        return p + 8;
    }
    if (left >= 2 && d[p] == '=' && (d[p + 1] == '>' || d[p + 1] == '}')) {
        const bool expiry = d[p + 1] == '>';
        if (left - 2 < 6) {
            if (expiry) {
                fail(run, "<ERROR:ICCBBA_EXPIRATION_DATE_LENGTH_TOO_SHORT> ",
                     FmtStatusUdiIccbbaExpDateTooShort);
            } else {
                fail(run, "<ERROR:ICCBBA_MANUFACTURING_DATE_LENGTH_TOO_SHORT> ",
                     FmtStatusUdiIccbbaMfgDateTooShort);
            }
            return -1;
        }
        if (!allDigits(d + p + 2, 6)) {
            if (expiry) {
                fail(run, "<ERROR:ICCBBA_EXPIRATION_DATE> ", FmtStatusUdiIccbbaExpDate);
            } else {
                fail(run, "<ERROR:ICCBBA_MANUFACTURING_DATE> ", FmtStatusUdiIccbbaMfgDate);
            }
            return -1;
        }
        iccbbaDate(field(run, expiry ? UdiExpiry : UdiMfg), d + p + 2);
        return p + 8;
    }
    // Takes what is left of the '=' forms, so it must stay behind the tests for "=/", "=,", "=>"
    // and "=}". An unknown identifier starting with '=' therefore ends as a donation number error.
    if (left >= 2 && d[p] == '=') {
        // Donation identification number: one to three letters (not 'O') or
        // digits, the first not '0', ten digits and two flag characters,
        // running to the next data structure.
        int32_t end = p + 1;
        while (end < n && d[end] != '=' && d[end] != '&') {
            end++;
        }
        const uint8_t *v = d + p + 1;
        const int32_t length = end - p - 1;
        // The ten digits and two flags take 12 characters, and the rest is the head: a length of
        // 15 gives 3. Testing head >= 1 first makes sure that v[0] belongs to this structure.
        const int32_t head = length - 12;
        bool ok = head >= 1 && head <= 3 && v[0] != '0';
        for (int32_t i = 0; ok && i < head; i++) {
            ok = iccbbaChar(v[i]) && v[i] != 'O';
        }
        // Evaluated just when the head was valid, as a negative head would move the start before
        // the field.
        ok = ok && allDigits(v + head, 10);
        for (int32_t i = head + 10; ok && i < length; i++) {
            const int c = v[i];
            ok = isDigit(c) || (c >= 'A' && c <= 'H') || c == 'P' || (c >= 'R' && c <= 'Y');
        }
        if (!ok) {
            fail(run, "<ERROR:ICCBBA_DONATION_ID_CODE> ", FmtStatusUdiIccbbaDonationIdCode);
            return -1;
        }
        setField(run, UdiDin, v, length);
        return end;
    }
    if (left >= 3 && d[p] == '&' && d[p + 1] == ',' && d[p + 2] == '1') {
        if (left - 3 < 18) {
            fail(run, "<ERROR:ICCBBA_LOT_BATCH_LENGTH_TOO_SHORT> ",
                 FmtStatusUdiIccbbaLotBatTooShort);
            return -1;
        }
        for (int i = 0; i < 18; i++) {
            if (!iccbbaChar(d[p + 3 + i])) {
                fail(run, "<ERROR:ICCBBA_LOT_BATCH> ", FmtStatusUdiIccbbaLotBat);
                return -1;
            }
        }
        setField(run, UdiLot, d + p + 3, 18);
        // Three identifier characters plus the 18 of the lot.
        return p + 21;
    }
    // Reached when no known identifier starts here, including when a compound header announces
    // more structures than the data holds.
    fail(run, "<ERROR:ICCBBA_POSSIBLE_LENGTH_TOO_LONG> ", FmtStatusUdiIccbbaPossibleTooLong);
    return -1;
}

int iccbbaIssuer(UdiRun &run) {
    const uint8_t *d = run.d;
    const int32_t n = run.n;
    int32_t p = 0;
    int structures = 1;
    // A compound message starts with a seven-character header, "=+", '0', the number of structures
    // and three digits. "=+03" followed by three digits thus announces 3 structures, beginning at
    // index 7; without the header exactly one is expected.
    if (n >= 2 && d[0] == '=' && d[1] == '+') {
        if (n < 7 || d[2] != '0' || d[3] < '0' || d[3] > '6' || !allDigits(d + 4, 3)) {
            return fail(run, "<ERROR:INVALID_ICCBBA_COMPOUND_NUMBER> ",
                        FmtStatusUdiInvIccbbaCompoundNum);
        }
        structures = d[3] - '0';
        p = 7;
    }
    for (int i = 0; i < structures; i++) {
        p = iccbbaStructure(run, p);
        if (p < 0) {
            return 0;
        }
    }
    // The structures must use up the data exactly; characters left over are an error even if those
    // before them were valid.
    if (p != n) {
        return fail(run, "<ERROR:ICCBBA_POSSIBLE_LENGTH_TOO_LONG> ",
                    FmtStatusUdiIccbbaPossibleTooLong);
    }
    // The product code is the DI, so data without it fails however good its other elements are.
    // Just the status code is set here, with no text added.
    if (field(run, UdiPpic)[0] == '\0') {
        run.job.decodeStatus = FmtStatusUdiIccbbaNoDi;
        return fmtStageFailure(run.job, run.ws, run.dir.action);
    }
    static const UdiField piFields[5] = {UdiDin, UdiExpiry, UdiMfg, UdiLot, UdiSerial};
    if (run.dir.mode == '0') {
        put(run, "FDA UDI/ICCBBA-UDI:\r\n");
        put(run, "Device Identifier(DI)\r\n");
        putf(run, "  Processor Product Identification Code(PPIC): %s\r\n", field(run, UdiPpic));
        static const char *const lines[5] = {
            "  Donation Identification Number: %s\r\n", "  Expiration Date: %s\r\n",
            "  Manufacturing Date: %s\r\n", "  Lot Number: %s\r\n", "  Serial Number: %s\r\n"};
        bool firstPi = true;
        for (int i = 0; i < 5; i++) {
            if (field(run, piFields[i])[0] == '\0') {
                continue;
            }
            if (firstPi) {
                put(run, "Production Identifier(PI)\r\n");
                firstPi = false;
            }
            putf(run, lines[i], field(run, piFields[i]));
        }
        return endOutput(run);
    }
    if (outputDI(run, "(DI)", field(run, UdiPpic))) {
        return endDiOnly(run);
    }
    static const char *const tags[5] = {"(PI:DID)", "(PI:EXP)", "(PI:MFG)", "(PI:LOT)", "(PI:SN)"};
    for (int i = 0; i < 5; i++) {
        if (field(run, piFields[i])[0] != '\0') {
            outputPI(run, tags[i], field(run, piFields[i]));
        }
    }
    return endOutput(run);
}

bool iccbbaStart(const uint8_t *d, int32_t n) {
    if (n < 2 || d[0] != '=') {
        return false;
    }
    const int c = d[1];
    // Lowercase letters are let in although the structures refuse them, so such data is reported
    // as an ICCBBA error instead of falling through to HIBCC.
    return c == '+' || c == '/' || c == ',' || c == '>' || c == '}' || isUpper(c) ||
           (c >= 'a' && c <= 'z') || isDigit(c);
}

} // namespace

int frauiaJob(FormatJob &job, FormatState &ws) {
    UdiRun run{job, ws, job.data, job.dataLength < 0 ? 0 : job.dataLength, {}};
    // Cleared before the configuration is read, so the early return below leaves an empty output.
    job.formattedLength = 0;
    int32_t lastIndex = -1;
    const int r = faiytg00(job.config, ws.scratch, kFormatConfigMax, lastIndex, job.decodeStatus);
    if (r == 0) {
        return 0;
    }
    fmtErrorClear(ws);
    // Fields from an earlier result must go, since a non-empty slot counts as an element that was
    // found.
    memset(ws.udi, 0, sizeof(ws.udi));
    // With the result 2 the configuration text to use is in the scratch buffer; otherwise it is
    // read where it stands.
    const uint8_t *base = r == 2 ? ws.scratch : reinterpret_cast<const uint8_t *>(job.config);
    int32_t segStart = 0;
    int longSelector = 0;
    const int m = faiyhc00(segStart, CfgText{base, lastIndex}, lastIndex, job.decodeStatus,
                           longSelector, job.symbology, job.symbologyEx);
    if (m == 0) {
        fmtStageError(ws, job.decodeStatus, kTextSymbologyBits);
        return fmtStageFailure(job, ws, run.dir.action);
    }
    // A symbology mismatch does not return yet: the directives are still read, so that the failure
    // output follows the configured action. The test of errorTextLength below then ends the call.
    if (m == 2) {
        fmtStageError(ws, job.decodeStatus, kTextSymbologyNotMatch);
    }
    // The directives follow the symbology selector, which takes 32 characters in its long form and
    // 12 in the short one.
    fmtReadStageDirectives(CfgText{base, lastIndex}, segStart + (longSelector ? 32 : 12), run.dir,
                           ws, job.decodeStatus);
    if (ws.errorTextLength != 0) {
        return fmtStageFailure(job, ws, run.dir.action);
    }

    const uint32_t sym = job.symbology;
    // Removes the bits of the composite components, so a UPC or EAN code with a composite part is
    // still recognised by its linear bit.
    const uint32_t linear = sym & ~0x380u;
    const int mod = job.aimModifier;
    const int32_t n = run.n;
    const bool upcEan = linear == (1u << 15) || linear == (1u << 16) || linear == (1u << 17) ||
                        linear == (1u << 18);
    // Bits 19 to 23 are the DataBar kinds. The second test allows bits 5 to 9 beside them, the
    // PDF417 and composite parts, and rules out other symbologies.
    const uint32_t databarBits = 0xF80000u;
    const bool databar = (sym & databarBits) != 0 && (sym & ~(databarBits | 0x3E0u)) == 0;
    const bool starts01 = n >= 2 && run.d[0] == '0' && run.d[1] == '1';
    const bool code128 = sym == (1u << 13);
    const bool dataMatrix = sym == (1u << 1);
    if (upcEan && n < 15) {
        return gs1Issuer(run, true, false);
    }
    // DataBar without a composite part is held to exactly "01" and a GTIN. With one, the next test
    // sends it down the path that also reads production identifiers.
    if (databar && (sym & 0x3E0u) == 0 && starts01) {
        return gs1Issuer(run, true, true);
    }
    if (databar && starts01) {
        return gs1Issuer(run, false, false);
    }
    // Modifier '1' of Code 128 and '2' of Data Matrix mark GS1 data, so the content is read as
    // application identifiers.
    if ((code128 && mod == '1') || (dataMatrix && mod == '2')) {
        return gs1Issuer(run, false, false);
    }
    if (sym == (1u << 11) && n == 14) {
        return gs1Issuer(run, true, false);
    }
    // ICCBBA and HIBCC share these carriers and modifiers, so the start of the data decides. This
    // test must come before the next one, which would claim the same codes for HIBCC.
    if (((code128 && mod == '0') || (dataMatrix && mod == '1')) && iccbbaStart(run.d, n)) {
        return iccbbaIssuer(run);
    }
    if ((code128 && mod == '0') || (dataMatrix && mod == '1') || sym == (1u << 10) ||
        sym == (1u << 3) || (sym == (1u << 2) && mod == '1')) {
        return hibccIssuer(run, sym == (1u << 10));
    }
    return fail(run, kTextNotCarrier, FmtStatusUdiNoDataCarrier);
}
