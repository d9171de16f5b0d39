// Reader information.
#include "Norvane/readerInfo/readerInfo.h"

#include <cstdio>
#include <cstring>

#include "Decoder/decoder.h"
#include "Norvane/cmd/cmd.h"
#include "Norvane/configMgr/configMgr.h"
#include "Norvane/event/event.h"
#include "Norvane/storage/flashMgr.h"
#include "common/io/ioCommon.h"
#include "drivers/eFuse/efuse_hv3310.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

namespace {

constexpr uint8_t versionMajor = 1, versionMinor = 11;
// The build number is kept twice, as text for the version strings and as a number for the record
// and the getter, so both must change together.
constexpr const char *versionBuild = "7";
constexpr uint8_t versionBuildInt = 7;
constexpr const char *versionOption = "";
constexpr const char *modelName = "KX4270DPM";
constexpr const char *partNumber = "K427001";
constexpr const char *modelTypeCode = "4270";
constexpr const char *lensType = "02";
// Room for 12 characters and the terminator; snprintf cuts a longer version text.
constexpr uint32_t versionStringSize = 13;
// The model name's nine characters and the terminator fill this exactly, so a longer name needs a
// larger size or it is cut.
constexpr uint32_t modelSize = 10;

ReaderInfo readerInfo;
// True once readSerial has found a stored entry; from then on setSerial refuses a different
// number.
bool isSerialSet = false;
bool initDone = false;
uint32_t moduleID = 0;
char firmwareString[128];
char iString[96];
char buildDate[9];
char buildTime[5];
char buildInfo[17];
const char emptyText[] = "";

// Copies the terminator too. The caller owns the copy; null means no memory. The text itself must
// not be null.
char *copyText(const char *text) {
    size_t n = std::strlen(text) + 1;
    char *copy = static_cast<char *>(mallocWrap(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

// Takes the pointer by reference and clears it, so a second call on the same field does nothing.
void freeText(char *&text) {
    if (text)
        freeWrap(text);
    text = nullptr;
}

// Replaces a heap text with a copy of text: 0, or ERR_NOMEM.
int replaceText(char *&field, const char *text) {
    // The copy is made before the old text is freed: on ERR_NOMEM the field keeps its old text,
    // and text may even point into the field being replaced.
    char *copy = copyText(text);
    if (!copy)
        return ERR_NOMEM;
    // A pointer to the old text, taken from readerInfo_getParam or from a copied record, is valid
    // only up to here.
    freeText(field);
    field = copy;
    return 0;
}

// The compiler's build date ("Mmm dd yyyy") and time ("hh:mm:ss") as
// YYYYMMDD and HHMM.
void buildStamp() {
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char *d = __DATE__;
    unsigned month = 1;
    for (unsigned m = 0; m < 12; ++m) {
        // Each name takes three letters, so month m starts at 3 * m: "Mar" matches at offset 6
        // with m = 2 and gives month 3.
        if (std::memcmp(d, months + 3 * m, 3) == 0)
            month = m + 1;
    }
    // The compiler pads a day below 10 with a blank, which must become a zero: " 5" gives "05".
    char day0 = d[4] == ' ' ? '0' : d[4];
    std::memcpy(buildDate, d + 7, 4);
    buildDate[4] = char('0' + month / 10);
    buildDate[5] = char('0' + month % 10);
    buildDate[6] = day0;
    buildDate[7] = d[5];
    buildDate[8] = 0;
    const char *t = __TIME__;
    // Takes two characters from each start and skips the first colon: "09:41:07" gives "0941".
    std::snprintf(buildTime, sizeof buildTime, "%.2s%.2s", t, t + 3);
}

// Fills the record's serial number from the store. Both branches leave a terminated text, and only
// a found entry sets isSerialSet.
void readSerial() {
    char buffer[sizeof readerInfo.serialNumber] = {};
    int n = flashMgr_read(flashType_serialNumber, reinterpret_cast<uint8_t *>(buffer),
                          sizeof buffer - 1);
    if (n > 0) {
        isSerialSet = true;
        // setSerial stores the terminator as well, so a serial number of 15 characters is an entry
        // of 16 bytes, of which only 15 are asked for here. The terminator is therefore put back,
        // at index 15 at the latest, even if the store answers a larger count.
        buffer[n < int(sizeof buffer) ? n : int(sizeof buffer) - 1] = 0;
        std::memcpy(readerInfo.serialNumber, buffer, sizeof buffer);
    } else {
        // No entry and a read error end alike: ten zeros are shown, and the rest of the field is
        // cleared first so that the text ends after them.
        std::memset(readerInfo.serialNumber, 0, sizeof readerInfo.serialNumber);
        std::memset(readerInfo.serialNumber, '0', 10);
    }
}

// The legacy identification text: 49 characters and the decoder version.
void buildIString() {
    // The serial number is padded with blanks or cut to ten characters, and the hardware revision
    // gives only its last digit (12 shows as 2), so the columns after them never move. The text is
    // a snapshot: it must be built again when the serial number changes.
    std::snprintf(iString, sizeof iString, "%s%-10.10s%c%s%c%s%s%s%s\t%s", "00000427none",
                  readerInfo.serialNumber, 'A', "04270001", char('0' + readerInfo.hwRevision % 10),
                  "001", "1", "00000000000", "0",
                  readerInfo.decoderVersion ? readerInfo.decoderVersion : "");
}

void writeText(uintptr_t *out, const char *text) {
    *out = reinterpret_cast<uintptr_t>(text);
}

// A text value of a setter: null for no text or the no-value word.
const char *textOf(uintptr_t value) {
    if (value == 0 || value == configMgr_noValue)
        return nullptr;
    return reinterpret_cast<const char *>(value);
}

// The no-value word or a small negative number (never a text pointer).
bool negative(uintptr_t value) {
    // Catches a negative 32-bit number that was widened without its sign, from -1024 to -1: -19
    // arrives as 0xFFFFFFED and is above the limit 0xFFFFFC00. A value with upper bits set counts
    // as a pointer unless it is the no-value word.
    return value == configMgr_noValue ||
           ((uint64_t(value) >> 32) == 0 && uint32_t(value) >= 0xFFFFFC00u);
}

// Writes the serial number to the store at most once, then refreshes what is derived from it. The
// record is not touched unless the store took the write.
int setSerial(uintptr_t value) {
    const char *text = textOf(value);
    if (!text)
        return ERR_INVAL;
    // Ten zeros are what a reader without a serial number shows: no serial.
    if (!isSerialSet && std::strcmp(text, "0000000000") == 0)
        return ERR_INVAL;
    if (isSerialSet) {
        // The replay of the stored serial number at start-up is no second one.
        if (configMgr_isOpening() &&
            std::strncmp(text, readerInfo.serialNumber, readerInfo_maxSerialLength) == 0)
            return 0;
        return ERR_LOCKED;
    }
    char serial[readerInfo_maxSerialLength + 1];
    // A text longer than 15 characters is cut, not refused. The replay test above compares just as
    // many characters, so it still matches the cut number.
    std::snprintf(serial, sizeof serial, "%s", text);
    int r = flashMgr_write(flashType_serialNumber, reinterpret_cast<const uint8_t *>(serial),
                           uint32_t(std::strlen(serial) + 1));
    if (r < 0)
        return r;
    // Reading back sets isSerialSet, which locks the number, and updates the record. It has to
    // come before buildIString, which takes the number from the record.
    readSerial();
    buildIString();
    return 0;
}

int setModel(uintptr_t value) {
    // Zero, the no-value word and small negative numbers mean that no model was given; they leave
    // the model as it is and count as success.
    if (value == 0 || negative(value))
        return 0;
    const char *text = reinterpret_cast<const char *>(value);
    // A text that is too long is refused here, not cut as a serial number is.
    if (std::strcmp(text, "0") == 0 || std::strlen(text) > readerInfo_maxModelLength)
        return ERR_INVAL;
    // An unchanged model keeps its memory, so pointers already handed out stay valid.
    if (readerInfo.baseModel && std::strcmp(text, readerInfo.baseModel) == 0)
        return 0;
    return replaceText(readerInfo.baseModel, text);
}

} // namespace

// Packs eight bit groups of 7, 7, 5, 2, 2, 2, 2 and 1 bits without gaps into 28 bits. With hi = 0
// and lo = 0x01020304 the groups give 0x800000, 0xC000, 0x400 and 0x80, together 0x80C480. The
// other bits are dropped, so chips that differ only there (bit 7, for example) get the same
// identifier.
uint32_t readerInfo_idFromChip(uint64_t chipId) {
    uint32_t lo = uint32_t(chipId), hi = uint32_t(chipId >> 32);
    uint32_t id = (lo & 0x7Fu) << 21;
    id |= ((lo >> 8) & 0x7Fu) << 14;
    id |= ((lo >> 16) & 0x1Fu) << 9;
    id |= ((lo >> 24) & 0x3u) << 7;
    id |= (hi & 0x3u) << 5;
    id |= ((hi >> 8) & 0x3u) << 3;
    id |= ((hi >> 16) & 0x3u) << 1;
    id |= (hi >> 24) & 0x1u;
    return id;
}

void readerInfo_init() {
    if (initDone)
        return;
    // Heap pointers in the record are overwritten here without being freed. readerInfo_testReset
    // frees them before it lets this run again.
    readerInfo = ReaderInfo{};
    readerInfo.major = versionMajor;
    readerInfo.minor = versionMinor;
    readerInfo.build = versionBuild;
    readerInfo.buildInt = versionBuildInt;
    readerInfo.option = versionOption;
    readerInfo.optionInt = 0;
    // Without memory the pointer stays null, and readerInfo_getParam answers the empty text for
    // it.
    readerInfo.versionString = static_cast<char *>(mallocWrap(versionStringSize));
    if (readerInfo.versionString) {
        // The option and the dot before it are added only if there is an option; firmwareString
        // below prints that dot in either case.
        if (versionOption[0])
            std::snprintf(readerInfo.versionString, versionStringSize, "%d.%d.%s.%s", versionMajor,
                          versionMinor, versionBuild, versionOption);
        else
            std::snprintf(readerInfo.versionString, versionStringSize, "%d.%d.%s", versionMajor,
                          versionMinor, versionBuild);
    }
    std::snprintf(firmwareString, sizeof firmwareString, "%d.%d.%s.%s", versionMajor, versionMinor,
                  versionBuild, versionOption);
    // Has to run before buildInfo is put together from the two texts.
    buildStamp();
    readerInfo.date = buildDate;
    readerInfo.time = buildTime;
    uint8_t version = eFuse_getVersion();
    // The high nibble is the major and the low nibble the minor number: 0x21 shows as "2.1". The
    // longest text, "15.15", fits the eight bytes.
    std::snprintf(readerInfo.revStr, sizeof readerInfo.revStr, "%d.%d", version >> 4,
                  version & 0xF);
    readSerial();
    readerInfo.chipSN = eFuse_getId();
    // The mask limits the number to 56 bits, which is 14 digits. Without it the %014llX could give
    // 16 digits, one too many for the 16-byte field with its terminator.
    std::snprintf(readerInfo.chipSNString, sizeof readerInfo.chipSNString, "%014llX",
                  static_cast<unsigned long long>(readerInfo.chipSN & 0x00FFFFFFFFFFFFFFull));
    readerInfo.id = readerInfo_idFromChip(readerInfo.chipSN);
    readerInfo.decoderVersion = decoder_getRevision();
    readerInfo.partNo = partNumber;
    readerInfo.hwRevision = uint8_t(io_getHardwareRevision());
    readerInfo.baseModel = static_cast<char *>(mallocWrap(modelSize));
    if (readerInfo.baseModel)
        std::snprintf(readerInfo.baseModel, modelSize, "%s", modelName);
    readerInfo.modelType = modelTypeCode;
    std::snprintf(buildInfo, sizeof buildInfo, "%s:%s", buildDate, buildTime);
    // The record gets a heap copy because the setter frees this text. buildInfo itself stays
    // unchanged, as the text a reset goes back to.
    readerInfo.infoString = copyText(buildInfo);
    // Needs the serial number, hardware revision and decoder version, so it follows all three.
    buildIString();
    utility_printStrNoCR("Build date:time = ");
    utility_printStr(buildInfo);
    // Set last, so that readerInfo_getID takes the identifier from the record only when it is
    // complete.
    initDone = true;
}

// The copy is shallow: its text pointers lead to this module's own texts. The caller must not free
// them, and a later set of such a text makes the copied pointer stale. A null info is accepted and
// does nothing.
int readerInfo_info(ReaderInfo *info) {
    if (info)
        *info = readerInfo;
    return 0;
}

uint32_t readerInfo_getID() {
    // Before start-up has finished the identifier is worked out from the eFuse by the same
    // packing, so callers get the same value early or late.
    return initDone ? readerInfo.id : readerInfo_idFromChip(eFuse_getId());
}

const char *readerInfo_getSerialNum() {
    return readerInfo.serialNumber;
}
const char *readerInfo_getFirmwareString() {
    return firmwareString;
}
uint8_t readerInfo_getVersionMajor() {
    return versionMajor;
}
uint8_t readerInfo_getVersionMinor() {
    return versionMinor;
}
uint8_t readerInfo_getVersionBuildInt() {
    return versionBuildInt;
}
uint8_t readerInfo_getVersionOptionInt() {
    return 0;
}
const char *readerInfo_getRadioVersionStr() {
    return nullptr;
}
const char *readerInfo_getRadioBLVersionStr() {
    return nullptr;
}
const char *readerInfo_getRadioSDVersionStr() {
    return nullptr;
}
void readerInfo_setKeypadHwRev(uint32_t) {}
void readerInfo_setLcdManufacturer(uint32_t) {}
void readerInfo_setKeypadString(const char *) {}

uint32_t readerInfo_moduleID() {
    return configMgr_handleModuleID(&moduleID);
}

// Writes a number or a text pointer to out, which must not be null. Callers must not free the
// texts.
int readerInfo_getParam(int index, uintptr_t *out) {
    switch (index) {
    case readerInfoParam_chipRev:
        writeText(out, readerInfo.revStr);
        return 0;
    case readerInfoParam_chipSN:
        writeText(out, readerInfo.chipSNString);
        return 0;
    case readerInfoParam_serialNum:
        writeText(out, readerInfo.serialNumber);
        return 0;
    case readerInfoParam_majorVer:
        *out = versionMajor;
        return 0;
    case readerInfoParam_minorVer:
        *out = versionMinor;
        return 0;
    case readerInfoParam_buildVer:
        writeText(out, versionBuild);
        return 0;
    case readerInfoParam_optionVer:
        writeText(out, versionOption);
        return 0;
    case readerInfoParam_decodeVer:
        writeText(out, readerInfo.decoderVersion ? readerInfo.decoderVersion : emptyText);
        return 0;
    case readerInfoParam_versionStr:
        writeText(out, readerInfo.versionString ? readerInfo.versionString : emptyText);
        return 0;
    case readerInfoParam_bootloaderVersionStr:
        // With no boot-loader version known, out keeps what the caller put there and the answer is
        // still 0, so the caller should preset it.
        if (readerInfo.blVersionString)
            writeText(out, readerInfo.blVersionString);
        return 0;
    case readerInfoParam_readerID:
        *out = readerInfo.id;
        return 0;
    case readerInfoParam_hwRevision:
        *out = readerInfo.hwRevision;
        return 0;
    case readerInfoParam_model:
        if (!readerInfo.baseModel)
            return ERR_RANGE;
        writeText(out, readerInfo.baseModel);
        return 0;
    case readerInfoParam_modelType:
        if (!readerInfo.modelType)
            return ERR_RANGE;
        writeText(out, readerInfo.modelType);
        return 0;
    case readerInfoParam_infoStr:
        writeText(out, readerInfo.infoString ? readerInfo.infoString : emptyText);
        return 0;
    case readerInfoParam_fwType:
        writeText(out, readerInfo.partNo ? readerInfo.partNo : emptyText);
        return 0;
    case readerInfoParam_deployDate:
        // Without a deploy date this answers a null pointer, not an empty text; the pcaSerialNum
        // row does the same.
        writeText(out, readerInfo.deployDate);
        return 0;
    case readerInfoParam_lensType:
        writeText(out, lensType);
        return 0;
    case readerInfoParam_numberOfFields:
        return 0;
    case readerInfoParam_legacyIStr:
        writeText(out, iString);
        return 0;
    case readerInfoParam_pcaSerialNum:
        writeText(out, readerInfo.pcaSerialNum);
        return 0;
    case readerInfoParam_cameraOrientation:
        *out = 1;
        return 0;
    // Also reached by rows that can only be set, such as enterISP, and by the keypad and display
    // rows.
    default:
        return ERR_NOTSUPP;
    }
}

int readerInfo_setParam(int index, uintptr_t value) {
    // Refuses rows 18 to 21, row 23 and everything above 24. The other read-only rows, such as the
    // version numbers, pass this test and end in the default case, which ignores the value and
    // answers 0.
    if (index < 0 || index > readerInfoParam_pcaSerialNum ||
        (index >= readerInfoParam_lensType && index <= readerInfoParam_keypadString) ||
        index == readerInfoParam_legacyIStr)
        return ERR_NOTSUPP;
    switch (index) {
    case readerInfoParam_serialNum:
        // The start-up default (no value) reaches every row: nothing to do.
        if (configMgr_isOpening() && !textOf(value))
            return 0;
        return setSerial(value);
    case readerInfoParam_bootloaderVersionStr: {
        const char *text = textOf(value);
        if (!text || negative(value))
            return 0;
        // The empty default (a reset) forgets the version.
        if (!text[0]) {
            freeText(readerInfo.blVersionString);
            return 0;
        }
        return replaceText(readerInfo.blVersionString, text);
    }
    case readerInfoParam_enterISP:
        // Posted only outside start-up; otherwise a value replayed while the settings open would
        // post the event at each start.
        if (!configMgr_isOpening())
            event_post(event_enterISP, 0, 0);
        return 0;
    case readerInfoParam_model:
        return setModel(value);
    case readerInfoParam_infoStr:
        if (value == 0)
            return replaceText(readerInfo.infoString, "");
        // The no-value default leaves the text at start-up; a reset brings
        // back the build date and time.
        if (value == configMgr_noValue && !configMgr_isOpening())
            return replaceText(readerInfo.infoString, buildInfo);
        if (negative(value))
            return 0;
        return replaceText(readerInfo.infoString, reinterpret_cast<const char *>(value));
    case readerInfoParam_deployDate:
    case readerInfoParam_pcaSerialNum: {
        // A reference to the pointer itself, so that freeing and replacing below change the record
        // and not a local copy.
        char *&field =
            index == readerInfoParam_deployDate ? readerInfo.deployDate : readerInfo.pcaSerialNum;
        if (value == configMgr_noValue && !configMgr_isOpening()) {
            freeText(field); // a reset: no text again
            return 0;
        }
        if (value == 0 || negative(value))
            return 0;
        return replaceText(field, reinterpret_cast<const char *>(value));
    }
    default:
        return 0;
    }
}

// Sends the version through the command path instead of writing the record: the row's command text
// is fetched, turned into a set command with the version as its input, and processed like a
// received command. If the text cannot be fetched, nothing is set.
void readerInfo_setBootloaderVersion(const char *version) {
    if (!version || !version[0]) {
        utility_printStr("Attempted to set Bootloader Version with an Invalid Version String");
        return;
    }
    uint8_t cmd[configMgr_maxParamBufLength + 1];
    if (!configMgr_getParamStr(readerInfo_moduleID(), readerInfoParam_bootloaderVersionStr, cmd))
        return;
    configMgr_modifyAction(cmd, Set_S);
    configMgr_modifyParamInput(cmd, version);
    cmd_processCommand(reinterpret_cast<char *>(cmd),
                       int(std::strlen(reinterpret_cast<char *>(cmd))), 0, nullptr);
}

void readerInfo_testReset() {
    // The texts are freed before the record is cleared, since clearing it loses the pointers. The
    // module number and the fixed text buffers stay; readerInfo_init fills the buffers again.
    freeText(readerInfo.versionString);
    freeText(readerInfo.blVersionString);
    freeText(readerInfo.infoString);
    freeText(readerInfo.deployDate);
    freeText(readerInfo.pcaSerialNum);
    freeText(readerInfo.baseModel);
    readerInfo = ReaderInfo{};
    isSerialSet = false;
    initDone = false;
}
