// The result formatting stages work on a FormatJob: a view of the current
// result (data, symbology words, AIM modifier, prefix, meta values), the output
// buffer and the stage's configuration string. The context entry points fill a
// job from the DecoderContext, run the stage and copy the scalars back, so the
// stages themselves can run on plain buffers.
#pragma once

#include <stdint.h>

#include "format/format_state.h"

// Value of a hexadecimal digit character, -1 for any other character.
inline int fmt_hexDigit(int c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// DecodeStatus codes set by the formatting stages.
enum FormatStatusCode : int32_t {
    FmtStatusDecodeSuccess = 100,
    FmtStatusConfigurationCode = 101,
    FmtStatusMSSucessActionNoData = 200,
    FmtStatusCfgStrStrtoNum = 201,
    FmtStatusCfgStrSubStrOrLenZero = 202,
    FmtStatusCfgStrNotExist = 203,
    FmtStatusCfgStrTooShort = 204,
    FmtStatusCfgStrNumSegment = 205,
    FmtStatusCfgStrSegmentLen = 206,
    FmtStatusCfgStrResActFmt = 207,
    FmtStatusCfgStrMatchStringWildcard = 208,
    FmtStatusCfgStrMatchOver500Loc = 210,
    FmtStatusCfgStrAiListNoEnd = 211,
    FmtStatusCfgStrResActOutRange = 212,
    FmtStatusCfgStrSeparatorTooLong = 213,
    FmtStatusCfgStrDateFmt = 214,
    FmtStatusCfgStrNoValidAi = 216,
    FmtStatusMSSymbologyNotMatch = 217,
    FmtStatusMSDataLengthNotMatch = 218,
    FmtStatusMSDataNotMatch = 219,
    FmtStatusGS1ProgramAiIssues = 220,
    FmtStatusGS1NotDataCarrier = 221,
    FmtStatusGS1NoValidAI = 222,
    FmtStatusGS1PartialValidAI = 223,
    FmtStatusGS1DataAiNotMatchWithConfigAi = 224,
    FmtStatusUdiNoDataCarrier = 225,
    FmtStatusUdiNo25s25pHibccIsoFmt = 226,
    FmtStatusUdiUnknIacInIsoFmt = 227,
    FmtStatusUdiSupplierLicInIsoFmt = 228,
    FmtStatusUdiSnTooLongInIsoFmt = 229,
    FmtStatusUdiUnitOfMeasure = 230,
    FmtStatusUdiJulianDateFmt = 231,
    FmtStatusUdiDollarSignCases = 232,
    FmtStatusUdi2ndDataFmtDDPlus = 233,
    FmtStatusUdi2ndDataFmtDD = 234,
    FmtStatusUdi14dDate = 235,
    FmtStatusUdi16dDate = 236,
    FmtStatusUdiSuppDiNoS14d16d = 237,
    FmtStatusUdiNonHibcc = 238,
    FmtStatusUdiGs1WrongGtinLen = 239,
    FmtStatusUdiGs1WrongDataInDatabar = 240,
    FmtStatusUdiGs1Dm128No01Begin = 241,
    FmtStatusUdiGs1Dm128Ai10TooLong = 242,
    FmtStatusUdiGs1Dm128Ai21TooLong = 243,
    FmtStatusUdiGs1Dm128No10_17_21_11 = 244,
    FmtStatusUdiInvIccbbaCompoundNum = 245,
    FmtStatusUdiIccbbaPpicLenTooShort = 246,
    FmtStatusUdiIccbbaPpic1_5 = 247,
    FmtStatusUdiIccbbaPpic6_16 = 248,
    FmtStatusUdiIccbbaSnLenTooShort = 249,
    FmtStatusUdiIccbbaSn = 250,
    FmtStatusUdiIccbbaSn000000 = 251,
    FmtStatusUdiIccbbaExpDateTooShort = 252,
    FmtStatusUdiIccbbaExpDate = 253,
    FmtStatusUdiIccbbaMfgDateTooShort = 254,
    FmtStatusUdiIccbbaMfgDate = 255,
    FmtStatusUdiIccbbaDonationIdCode = 256,
    FmtStatusUdiIccbbaLotBatTooShort = 257,
    FmtStatusUdiIccbbaLotBat = 258,
    FmtStatusUdiIccbbaPossibleTooLong = 259,
    FmtStatusUdiIccbbaNoDi = 260,
    FmtStatusIso15434MsgTrailer = 261,
    FmtStatusIso15434FmtTrailer = 262,
    FmtStatusIso15434DataElmSeparator = 263,
    FmtStatusIso15434FmtId00_99 = 264,
    FmtStatusIso15434FmtIdWrong = 265,
    FmtStatusIso15434MsgHeader = 266,
    FmtStatusIsoDiNameWrong = 267,
    FmtStatusIsoAiNameWrong = 268,
    FmtStatusIsoDiNotSupported = 269,
    FmtStatusIsoNoRsAtEnd = 270,
    FmtStatusIsoDataTooLong = 271,
    FmtStatusIsoAiCharSet82 = 272,
    FmtStatusIsoDataNonAlphaNumericP = 273,
    FmtStatusIsoDataNonAlphaNumeric = 274,
    FmtStatusIsoDataNonNumeric = 275,
    FmtStatusIsoVaryLenWithoutGs = 276,
    FmtStatusConditionCharacters = 277,
    FmtStatusCfgStrConditionCharacters = 278,
    FmtStatusDataFormatInfoItemNoData = 279,
    FmtStatusMSSymbologyDefineOverflow = 280,
    FmtStatusCfgStrSeparator = 281,
    FmtStatusUdiSucessOnlyDiButNoDiData = 282,
    FmtStatusUdiSucessOnlyPiButNoPiData = 283,
    FmtStatusGS1OtherError = 284,
    FmtStatusGS1AI01CheckDigit = 285,
    // A buffer of the formatting stages would overflow (output, element lists,
    // pattern texts, resolved configuration string, positioned prefix). Taken
    // from the unused codes between the GS1 and the UID statuses.
    FmtStatusBufferFull = 286,
    FmtStatusUidWithout17v12v18v7v3v = 290,
    FmtStatusUid17vWithout1p1t = 291,
    FmtStatusUid17v1p1tWithoutS = 292,
    FmtStatusUid12vWithout1p1t = 293,
    FmtStatusUid12v1p1tWithoutS = 294,
    FmtStatusUid18vWithout1p1t = 295,
    FmtStatusUid18v1p1tWithoutS = 296,
    FmtStatusUid7lWithout1p1t = 297,
    FmtStatusUid7l1p1tWithoutS = 298,
    FmtStatusUid3vWithout1p1t = 299,
    FmtStatusUid3v1p1tWithoutS = 300,
    FmtStatusUidWithoutMfrSplCagDunEuc = 301,
    FmtStatusUidWithoutPnoLtn = 302,
    FmtStatusUidLtnWithoutSeqBill = 303,
    FmtStatusUidLtnBillWithoutSeq = 304,
    FmtStatusUidPnoWithoutSeqLot = 305,
    FmtStatusUidPnoLotWithoutSeq = 306,
    FmtStatusUidAiWithout8002_4 = 307,
    FmtStatusUidWrongSymbology = 308,
};

// Values of the result that the format template can print.
struct FormatMeta {
    int32_t quality;    // result property 407
    int32_t decodeTime; // 411
    int32_t auxWord1;   // 408, corrected errors
    int32_t auxWord2;   // 409, corrected erasures
    int32_t moduleSize; // tenths of a pixel, -1 when not known
    int32_t corners[8]; // x0 y0 x1 y1 x2 y2 x3 y3
    int32_t width;      // tenths of a pixel
    int32_t height;
};

struct FormatJob {
    // The result.
    const uint8_t *data;
    int32_t dataLength;
    uint32_t symbology;
    uint32_t symbologyEx;
    int32_t aimModifier;    // may be rewritten ('0' for a composite)
    char *identifierPrefix; // kFormatPrefixMax bytes
    int32_t identifierPrefixLength;
    FormatMeta meta;
    // Settings (active copies).
    uint32_t transmitOptions;
    uint32_t resultFormatMode;
    const char *config; // the stage's configuration string, null when none
    // Output.
    uint8_t *formattedData;
    int32_t formattedCapacity;
    int32_t formattedLength;
    int32_t decodeStatus;
};

// Transmit-option bits read here.
inline constexpr uint32_t kTxUpceAsUpca = 0x2;
inline constexpr uint32_t kTxUpcaAsEan13 = 0x8;
inline constexpr uint32_t kTxEan8AsEan13 = 0x10;
inline constexpr uint32_t kTxPrefixAim = 0x10000;
inline constexpr uint32_t kTxPrefixVerifone = 0x80000;
inline constexpr uint32_t kTxPrefixGilbarco = 0x100000;
inline constexpr uint32_t kTxPrefixNcr = 0x200000;
inline constexpr uint32_t kTxPrefixWincnix = 0x400000;
inline constexpr uint32_t kTxPrefixNcr2 = 0x800000;
inline constexpr uint32_t kTxPrefixPos = 0xf80000;
inline constexpr uint32_t kTxPrefixAny = 0xf90000;

// ---- Symbology names and identifier prefixes ----
int cdnrgsJob(FormatJob &job, char *name); // name holds 23 bytes
int cdnrgoJob(FormatJob &job);

// ---- Configuration-string helpers ----
// A configuration text with its last valid position; reads outside 0..last
// see no character.
struct CfgText {
    const uint8_t *p;
    int32_t last;
};
inline int cfgAt(const CfgText &t, int32_t i) {
    return (i >= 0 && i <= t.last) ? t.p[i] : -1;
}

int faiyhz00(int32_t position, const CfgText &text, int32_t count);
uint32_t faiytt00(int32_t &position, const CfgText &text, int32_t width, int base);
int faiytn00(uint32_t &value, const CfgText &text, int32_t &position, int32_t width, int base,
             int32_t &status);
// Resolves "\x" escapes of a NUL-terminated string into buffer (capacity
// bytes). 0 on failure (status set), 1 when the text has no escape, 2 when the
// resolved copy was written; lastIndex is the last position of the text used.
int faiytg00(const char *text, uint8_t *buffer, int32_t capacity, int32_t &lastIndex,
             int32_t &status);
int getSymValue(const uint8_t *selector, uint32_t &mask, int first, int end);
int faiyhc00(int32_t &segmentStart, const CfgText &text, int32_t &lastIndex, int32_t &status,
             int &longSelector, uint32_t symbology, uint32_t symbologyEx);
int faiyhx00(int32_t segmentStart, const CfgText &text, int32_t &lastIndex, int32_t &status,
             int &longSelector, int segmentIndex, uint32_t symbology, uint32_t symbologyEx);
// Number of segments in the segment table (0 with the status set when the
// count is unreadable or outside 1 to 64).
int cfgSegmentCount(const CfgText &text, int32_t &status);
// Prefix modes 'B' and 'C'; returns 0 when the configured text and the data do
// not fit (then the data alone is written when it fits).
int faiytp00(uint8_t *output, int32_t &outputLength, int32_t capacity, const uint8_t *data,
             int32_t dataLength, const char *configured, int mode);
int faiyte00(char *output, const char *year);
int faiyts00(int32_t &first, int32_t &last, int32_t &count, int32_t &position, const CfgText &text,
             int32_t dataLength, int strict);
int parseRangeNumber(int32_t &value, int32_t &position, const CfgText &text, int terminator);

// Error-text buffer of the stages: appends a whole text or nothing; false when
// it does not fit.
void fmtErrorClear(FormatState &ws);
bool fmtErrorAppend(FormatState &ws, const char *text);

// ---- Stages ----
int fradtfJob(FormatJob &job, FormatState &ws); // format template
int frag1aJob(FormatJob &job, FormatState &ws); // GS1 element strings
int framthJob(FormatJob &job, FormatState &ws); // data-match rules
int frauiaJob(FormatJob &job, FormatState &ws); // UDI
int fmtsaaJob(FormatJob &job, FormatState &ws); // ISO/IEC 15434 (mode from resultFormatMode)
int fraudaJob(FormatJob &job, FormatState &ws); // UID
// ID documents (configuration string 803): 0 nothing produced, else 1 to 6.
int frapstJob(FormatJob &job, FormatState &ws);

// ---- Output and directives shared by the UDI and UID stages ----
// Appends to the formatted output; false, with nothing written, when it does
// not fit.
bool fmtOut(FormatJob &job, const void *bytes, int32_t length);
bool fmtOutText(FormatJob &job, const char *text);

// The "^" and "#" directives of a UDI or UID segment.
struct StageDirectives {
    int mode = '0';   // output mode digit
    int action = 'A'; // result action letter for failures
    uint8_t separator[10] = {};
    int32_t separatorLength = 0;
};
// Reads the directives of seg from pos to seg.last; errors append their texts
// to ws and set status.
void fmtReadStageDirectives(const CfgText &seg, int32_t pos, StageDirectives &d, FormatState &ws,
                            int32_t &status);
// Appends an error text; a full error buffer sets FmtStatusBufferFull.
void fmtStageError(FormatState &ws, int32_t &status, const char *text);
void fmtStageError(FormatState &ws, int32_t &status, const char *text, int32_t code);
// The failure output (result action on error text and data); returns 0.
int fmtStageFailure(FormatJob &job, FormatState &ws, int action);

// ---- ISO/IEC 15434 message checks ----
inline constexpr uint8_t kIsoRs = 0x1E;
inline constexpr uint8_t kIsoGs = 0x1D;
inline constexpr uint8_t kIsoEot = 0x04;
// The envelope: 5, 6 or 12 (format 05, 06, 12 or DD), or -1 with its text
// appended and status set.
int fmtsci00(const uint8_t *data, int32_t length, FormatState &ws, int32_t &status);
// Elements of formats 06, 05 and 12 from position 7 to the trailer; list
// (may be null) collects them. 1, or 0 with status set.
int fmtsvd00(IsoElementList *list, const uint8_t *data, int32_t length, int32_t &status);
int fmtsva00(IsoElementList *list, const uint8_t *data, int32_t length, int32_t &status);
int fmtsvt00(IsoElementList *list, const uint8_t *data, int32_t length, int32_t &status);
// A data identifier at pos (an upper-case letter after up to three digits)
// into name (kIsoNameSize bytes); 1, or 0 with 267.
int fmtsgd00(const uint8_t *data, int32_t length, int32_t &pos, char *name, int32_t &status);
// Row of name in the data-identifier list, or -1 with 269.
int fmtscd00(const char *name, int32_t &status);
// A value up to the next GS or RS into value (kIsoValueMax + 1 bytes), pos
// moved past the separator; 1, or 0 with 270 or 271.
int fmtsgi00(const uint8_t *data, int32_t length, int32_t &pos, char *value, int32_t &valueLength,
             int32_t &status);
// A value against the two format codes of its row; 1, or 0 with 271-275.
int fmtscs00(const char *value, int32_t length, const int32_t *codes, int32_t &status);

// Appends src[first..last] to output in the given mode (1 hex "<%02X>", 2
// upper case, 3 lower case, other unchanged). False, with nothing written,
// when it would pass capacity.
bool processControlBits(uint8_t *output, int32_t &outputLength, int32_t capacity,
                        const uint8_t *src, int32_t first, int32_t last, int mode);

// GS1 date formatting: appends the date and ends the text with a NUL (output
// must have room for 12 more bytes).
void frag1l00(char *output, int32_t &position, const char *year4, const char *year2,
              const char *month, const char *day, int separator, int order);
