// File commands: transfers from the host, firmware packages, application
// images, configuration scripts, listings and erasures.
#include "Norvane/storage/fileCommands.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "Norvane/configMgr/configMgr.h"
#include "Norvane/configMgr/configOwners.h"
#include "Norvane/configMgr/configResponse.h"
#include "Norvane/crc/crc.h"
#include "Norvane/crypt/crypt.h"
#include "Norvane/event/event.h"
#include "Norvane/feedback/feedback.h"
#include "Norvane/indicate/indicate.h"
#include "Norvane/log/log.h"
#include "Norvane/power/power.h"
#include "Norvane/protocol/image.h"
#include "Norvane/protocol/protocol.h"
#include "Norvane/storage/appPartition.h"
#include "Norvane/storage/fileSystem.h"
#include "Norvane/storage/flashMgr.h"
#include "common/controls/controls.h"
#include "common/decodeTask/decodeTask.h"
#include "common/main/main.h"
#include "drivers/spiFlash/spiFlash.h"
#include "drivers/wdt/wdt_hv3310.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

// Has a file type of its own, so saveFileByType stores it where it refuses other .kxccs names.
const char postUpgradeFileName[] = ".postUpgrade.kxccs";

namespace {

// The do-while makes the macro a single statement, so it can stand in an if without braces. It
// logs the failed condition and contains no return.
#define FILECMD_ASSERT(cond, text)                                                                 \
    do {                                                                                           \
        if (!(cond))                                                                               \
            log_assertionFailure(text, "fileCommands", __LINE__, true);                            \
    } while (0)

// The file system's region of the serial flash.
constexpr uint32_t fsRegionStart = 0x400000;
// The region ends at 0x1000000. Start and size must agree with partitions[2] of the application
// partitions, or a clear would reach into a stored image.
constexpr uint32_t fsRegionBytes = 0xC00000;

// These texts are the keys by which indications are started and halted. The erase and delta ones
// must match those in appPartition.cpp, which uses the same two.
const char eraseIndication[] = "fileDLErase";
const char successIndication[] = "fileDLSuccees";
const char deltaIndication[] = "fwuDeltaDownload";

// Owns its name, a separate allocation that is freed before the entry.
struct RadioFile {
    char *name;
    list_head node;
};

// What the host has told about the coming transfer. fileCommands_setParam fills the fields one
// call at a time and fileCommands_saveFile checks the received bytes against them, so the
// parameters have to arrive before the data.
struct State {
    bool init = false;
    uint32_t moduleID = 0;
    int fileTransferFormat = -1;
    int fileTransferSize = 0;
    // Appears only in update-log lines; the firmware upgrade call is not given it.
    int fileTransferBaseAddress = 0;
    // Wider than the 16-bit CRC so that -1 can mean never told, while 0 to 0xFFFF are all real
    // values.
    int fileTransferCrc = -1;
    int doReboot = 0;
    // This name and the next are copies owned here; setText replaces and frees them.
    char *fileTransferFileName = nullptr;
    char *fileCrcFileName = nullptr;
    uint32_t battUpgradeThreshold = 0;
    bool containedRadioFile = false;
    // A null next pointer marks a list that list_init has not yet set up; walking such a list
    // would follow the null.
    list_head kxvfwPayloadList{nullptr, nullptr};
    list_head radioFiles{nullptr, nullptr};
};
State st;

// The update log, formatted.
void updateLog(const char *format, ...) __attribute__((format(printf, 1, 2)));
void updateLog(const char *format, ...) {
    // Longer text is cut at 191 characters; vsnprintf still ends it with a zero.
    char line[192];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    log_writeUpdateStat(line);
}

void consoleLine(const char *format, ...) __attribute__((format(printf, 1, 2)));
void consoleLine(const char *format, ...) {
    char line[192];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    utility_printStrNoCR(line);
}

// Package fields are big-endian, unlike the little-endian partition header.
uint16_t be16(const uint8_t *p) {
    return uint16_t(p[0] << 8 | p[1]);
}

uint32_t be32(const uint8_t *p) {
    // The bytes are widened before the shift, since a top byte of 0x80 or more would otherwise be
    // shifted into the sign bit of an int.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// A value that carries a text: the all-ones word (also as 32 bits) is no
// value.
bool noText(uintptr_t value) {
    return value == configMgr_noValue || value == uintptr_t(0xFFFFFFFFu);
}

int32_t asNumber(uintptr_t value) {
    // Keeps the low 32 bits, so the all-ones word becomes -1, the value that means not told.
    return int32_t(uint32_t(value));
}

bool endsWithKind(const char *name, FileType kind) {
    // A null name is simply of no kind, so callers may ask before the host has named a file.
    return name && getFileType(name) == kind;
}

bool isUpgradeName(const char *name) {
    return endsWithKind(name, fileType_kxvfw) || endsWithKind(name, fileType_kxcaz);
}

// The payloads are not freed: entries point into the package buffer, which belongs to the caller.
// The list must have been initialised.
void freePayloadList() {
    while (!list_empty(&st.kxvfwPayloadList)) {
        list_head *n = st.kxvfwPayloadList.next;
        list_del(n);
        freeWrap(list_entry(n, PayLoadEntry, node));
    }
}

void freeRadioFiles() {
    while (!list_empty(&st.radioFiles)) {
        list_head *n = st.radioFiles.next;
        list_del(n);
        RadioFile *f = list_entry(n, RadioFile, node);
        freeWrap(f->name);
        freeWrap(f);
    }
}

// Reads four bytes without a length, so callers first make sure of a whole header. Expected are
// 'V', 'F', 0x00, 0x01.
int validateKxvfwFile(const uint8_t *header) {
    if (header[0] != 'V' || header[1] != 'F') {
        updateLog("Invalid KXVFW SOF %c%c", std::isprint(header[0]) ? header[0] : '?',
                  std::isprint(header[1]) ? header[1] : '?');
        return ERR_INVAL;
    }
    if (header[2] != 0x00 || header[3] != 0x01) {
        updateLog("Invalid KXVFW File Format: %2X%2X\r\n", header[2], header[3]);
        return ERR_INVAL;
    }
    updateLog("Valid KXVFW File\r\n");
    return 0;
}

// The chip's major revision: the first digit of the reader information's
// chip revision text (0 while it has none).
int chipMajorRevision() {
    uintptr_t v = 0;
    if (!owner_readerInfo.getParam || owner_readerInfo.getParam(0, &v) != 0 || v == 0 || noText(v))
        return 0;
    const char *text = reinterpret_cast<const char *>(v);
    // Only the first character counts, so a text starting with "12" gives 1.
    return std::isdigit(uint8_t(text[0])) ? text[0] - '0' : 0;
}

// The header names the highest chip revision the package supports: a byte of 2 is refused on a
// revision 3 chip, while 3 and above pass. An unknown revision is 0, which no byte is below, so
// then the product check alone decides.
int validateHardware(const uint8_t *header, uint32_t size) {
    int current = chipMajorRevision();
    if (header[kxvfwHeader_maxChipRevByte] < current) {
        updateLog("Invalid Chip Revision, Incoming: %u, Current: %d\r\n",
                  header[kxvfwHeader_maxChipRevByte], current);
        return ERR_INVAL;
    }
    if (main_upgradeValidation(header, fileType_kxvfw, size) != 0) {
        updateLog("Failed product specific validation\r\n");
        return ERR_INVAL;
    }
    updateLog("Valid KXVFW Hardware, Sensor: %u, Max Chip Rev: %u\r\n",
              header[kxvfwHeader_sensorByte], header[kxvfwHeader_maxChipRevByte]);
    return 0;
}

// The payload table into the entry list, each entry and its payload
// bounded by the table: 0, or ERR_INVAL for an entry or payload that runs
// past it (the list is then empty). *types: a bit per payload type 0-4.
int parsePayloadTable(const uint8_t *table, uint32_t size, uint32_t *types) {
    *types = 0;
    uint32_t at = 0;
    // Entries lie one after another, an entry header followed by its payload. The position never
    // passes size, because a payload is checked against the room left, so the subtraction below
    // cannot wrap.
    while (at < size) {
        if (size - at < kxvfwPte_headerLen_B) {
            freePayloadList();
            return ERR_INVAL;
        }
        const uint8_t *e = table + at;
        uint16_t id = be16(e + kxvfwPte_id_offset);
        uint16_t flags = be16(e + kxvfwPte_flags_offset);
        uint32_t load = be32(e + kxvfwPte_loadAddress_offset);
        uint32_t length = be32(e + kxvfwPte_length_offset);
        uint16_t checksum = be16(e + kxvfwPte_checksum_offset);
        uint32_t offset = be32(e + kxvfwPte_fileOffset_offset);
        // This pattern ends the table, and what follows it is not read. It has to be tested before
        // the length check, which would refuse its zero length as an error.
        if (id == 0 && flags == 0 && length == 0 && checksum == 0 && load == 0xFFFFFFFFu)
            break;
        uint32_t payloadAt = at + kxvfwPte_headerLen_B;
        uint32_t room = size - payloadAt;
        // The offset is compared first so that room - offset cannot wrap. With room 100 and offset
        // 40, a length of 60 is accepted and 61 refused. Refusing length 0 guarantees the type
        // byte that is read below and in the store.
        if (length == 0 || offset > room || length > room - offset) {
            freePayloadList();
            return ERR_INVAL;
        }
        auto *entry = static_cast<PayLoadEntry *>(callocWrap(1, sizeof(PayLoadEntry)));
        if (!entry) {
            freePayloadList();
            return ERR_NOMEM;
        }
        entry->id = id;
        entry->flags = flags;
        entry->loadAddress = load;
        entry->length_16BPadded = length;
        entry->checksum = checksum;
        entry->offset = offset;
        // Points into the caller's buffer, which must outlive the list.
        entry->payload = table + payloadAt + offset;
        list_addTail(&entry->node, &st.kxvfwPayloadList);
        // Type 4 sets bit 0x10. Higher types stay in the list but set no bit.
        if (entry->payload[0] <= 4)
            *types |= 1u << entry->payload[0];
        at = payloadAt + offset + length;
    }
    return 0;
}

// A named payload (types 1-4): the path's end within the payload, or 0.
uint32_t pathEnd(const PayLoadEntry *e) {
    // The path starts at byte 2, after the type byte and one more, so fewer than three bytes leave
    // no room for it.
    if (e->length_16BPadded < 3)
        return 0;
    const void *nul = std::memchr(e->payload + 2, 0, e->length_16BPadded - 2);
    // The index counts from the start of the payload: the path "a/b" takes bytes 2 to 4 and gives
    // 5. As a path cannot end before byte 2, 0 is free to mean none.
    return nul ? uint32_t(static_cast<const uint8_t *>(nul) - e->payload) : 0;
}

// The signed image at data: written to the firmware's flash only when its
// signature verifies (nothing is erased before).
int storeSignedFirmware(const uint8_t *data, uint32_t len) {
    size_t at = 0;
    if (crypt_verifyUpgrade(data, len, &at) != 0) {
        updateLog("Firmware signature refused\r\n");
        return ERR_INVAL;
    }
    // The verification sets at to where the image starts within the data; only the bytes from
    // there on are handed to the flash.
    return flashMgr_upgradeFirmware(data + at, uint32_t(len - at), nullptr);
}

// A radio file of a package: collected by name; the reader has no radio.
int collectRadioFile(const char *name) {
    size_t n = std::strlen(name);
    // More than four characters are needed, so a bare ".bin" is no radio file. The comparison
    // minds upper and lower case.
    bool bin = n > 4 && std::strcmp(name + n - 4, ".bin") == 0;
    bool dat = n > 4 && std::strcmp(name + n - 4, ".dat") == 0;
    if (!bin && !dat)
        return 250;
    auto *f = static_cast<RadioFile *>(callocWrap(1, sizeof(RadioFile)));
    char *copy = static_cast<char *>(mallocWrap(n + 1));
    // Both allocations are looked at together, so that when one fails the other is given back.
    if (!f || !copy) {
        freeWrap(f);
        freeWrap(copy);
        return 248;
    }
    std::memcpy(copy, name, n + 1);
    f->name = copy;
    list_addTail(&f->node, &st.radioFiles);
    // A pair: the same base name as .bin and .dat.
    for (list_head *p = st.radioFiles.next; p != &st.radioFiles; p = p->next) {
        RadioFile *o = list_entry(p, RadioFile, node);
        // For "radio.bin" the length is 9: the other name must have the same length, the same
        // first 5 characters and end in ".dat".
        if (o != f && std::strlen(o->name) == n && std::strncmp(o->name, name, n - 4) == 0 &&
            std::strcmp(o->name + n - 4, bin ? ".dat" : ".bin") == 0) {
            utility_printStr("Device does not have a radio");
            // This frees the whole list, the entry just added included, so the walk must stop here
            // and neither p nor f may be used afterwards.
            freeRadioFiles();
            break;
        }
    }
    return 0;
}

bool isReservedName(const char *name, bool allowPostUpgrade) {
    static const char *const own[] = {".error.log", ".update.log", ".settings.txt", "trash.txt"};
    for (const char *o : own) {
        if (std::strcmp(name, o) == 0)
            return true;
    }
    if (std::strncmp(name, "settings_", 9) == 0)
        return true;
    // Refuses ".log" followed by digits alone: ".log1" is reserved, while ".log" and ".log1a" are
    // not.
    if (std::strncmp(name, ".log", 4) == 0 && name[4]) {
        bool digits = true;
        for (const char *p = name + 4; *p; ++p)
            digits = digits && std::isdigit(uint8_t(*p));
        if (digits)
            return true;
    }
    // The post-upgrade script is reserved too unless the caller allows it, which only a package
    // with verified images does.
    return !allowPostUpgrade && std::strcmp(name, postUpgradeFileName) == 0;
}

// Both are halted whichever is running; the success indication is left alone.
void stopIndications() {
    indicate_haltIndication(eraseIndication);
    indicate_haltIndication(deltaIndication);
}

// A file name from the host into its slot: a name that is not a safe one
// is refused and the slot keeps what it held.
int setText(char **slot, uintptr_t value) {
    // No value leaves the slot as it is, while a null text, tested further down, empties it.
    if (noText(value))
        return 0;
    const char *text = reinterpret_cast<const char *>(value);
    // The check comes before the free, as a refused name must not cost the old one.
    if (text && !fileCommands_isSafeName(text, false))
        return ERR_INVAL;
    // The slot is cleared together with the free, so if the copy below cannot be allocated it is
    // empty and does not point to freed memory.
    freeWrap(*slot);
    *slot = nullptr;
    if (!text)
        return 0;
    size_t n = std::strlen(text);
    char *copy = static_cast<char *>(mallocWrap(n + 1));
    if (!copy)
        return ERR_NOMEM;
    std::memcpy(copy, text, n + 1);
    *slot = copy;
    return 0;
}

// A named file from the host: the name must be a safe one.
const char *hostName(uintptr_t value) {
    // Only sorts out values that carry no name; checking the name with fileCommands_isSafeName is
    // left to the caller.
    if (noText(value) || value == 0)
        return nullptr;
    return reinterpret_cast<const char *>(value);
}

int sendLog(const uint8_t *bytes, uint32_t length) {
    return protocol_sendMessage(reinterpret_cast<const char *>(bytes), length);
}

// Announces an upgrade with event value 1; fileCommands_saveFile posts the matching 0 when it is
// done or refused.
void beginUpgrade() {
    // Starting from 0 lets a version that cannot be read show up as an empty text in the log.
    uintptr_t version = 0, bootVersion = 0;
    if (owner_readerInfo.getParam) {
        owner_readerInfo.getParam(8, &version);
        owner_readerInfo.getParam(9, &bootVersion);
    }
    const char *app = version && !noText(version) ? reinterpret_cast<const char *>(version) : "";
    const char *bl =
        bootVersion && !noText(bootVersion) ? reinterpret_cast<const char *>(bootVersion) : "";
    event_post(event_upgrade, 1, 0);
    updateLog("New FW update:\r\nCurrent FW Version:App:%s, BL:%s\r\n", app, bl);
}

// Undoes, in full, the pause made when the transfer format was set: power, decoder and decode
// state. Paths that do not end in a restart need it, or the reader would stay paused.
void resumeAfterTransfer() {
    power_resume();
    decoder_resumeVidazeRazu();
    event_post(event_decodeSetState, 0, 0);
}

// The stored boot-loader version is reset (RDFWRBV) before a raw image.
void resetBootloaderVersion() {
    uint8_t command[16] = {};
    if (!configMgr_getParamStr(owner_readerInfo.moduleID(), 9, command))
        return;
    // The command text fetched for parameter 9 gets the action 'R' and then goes through the root
    // handler, the way a script line does. The handler's result is not looked at.
    configMgr_modifyAction(command, 'R');
    ConfigList *root = configMgr_getConfigMgr();
    if (root && root->cmdHandler)
        root->cmdHandler(nullptr, root, command,
                         int(std::strlen(reinterpret_cast<char *>(command))), 0);
}

} // namespace

// A second call does nothing, so transfer state and lists survive it.
void fileCommands_init() {
    if (st.init)
        return;
    // After a reset the lists are already set up, so entries in them are freed before list_init
    // would drop them.
    if (st.kxvfwPayloadList.next) {
        freePayloadList();
        freeRadioFiles();
    }
    list_init(&st.kxvfwPayloadList);
    list_init(&st.radioFiles);
    st.init = true;
}

uint32_t fileCommands_moduleID() {
    return configMgr_handleModuleID(&st.moduleID);
}

// Goes by the last dot and ignores case: "app.v2.KXCAZ" is an application image.
FileType getFileType(const char *filename) {
    if (!filename)
        return fileType_unknown;
    // Has to come before the extension table, where the name would match "kxccs".
    if (std::strcmp(filename, postUpgradeFileName) == 0)
        return fileType_postUpgrade;
    const char *dot = std::strrchr(filename, '.');
    // A dot at the very start does not begin an extension, so ".js" is of unknown type.
    if (!dot || dot == filename)
        return fileType_unknown;
    static const struct {
        const char *ext;
        FileType type;
    } kinds[] = {{"kxvfw", fileType_kxvfw},
                 {"kxcaz", fileType_kxcaz},
                 {"js", fileType_js},
                 {"kxccs", fileType_kxccs},
                 {"bin", fileType_bin}};
    for (const auto &k : kinds) {
        if (strcasecmp(dot + 1, k.ext) == 0)
            return k.type;
    }
    return fileType_unknown;
}

// The gate for names that come from the host or a package. It demands a length within the file
// system's limits, printable ASCII, no slash or backslash and no "..", not even inside a name such
// as "a..b", and then rules out reserved names.
bool fileCommands_isSafeName(const char *name, bool allowPostUpgrade) {
    if (!name)
        return false;
    size_t n = std::strlen(name);
    if (n < fileSystem_minNameSize || n > fileSystem_maxNameSize)
        return false;
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = uint8_t(name[i]);
        if (c < 0x20 || c > 0x7E || c == '/' || c == '\\')
            return false;
    }
    if (std::strstr(name, ".."))
        return false;
    return !isReservedName(name, allowPostUpgrade);
}

// Checks the script's signature and runs at most one command per line, in order. The buffer is
// worked on in place, so the caller must not need its contents afterwards. A failing command does
// not stop the ones after it.
int processKxccsFile(char *data, uint32_t len) {
    FILECMD_ASSERT(data || len == 0, "data");
    if (len == 0)
        return 0;
    // The check receives textLen by address and the parser then stops there, not at len.
    size_t textLen = len;
    if (crypt_decryptJavaScript(data, len, &textLen) != crypt_ok) {
        utility_printStr("KXCCS script refused: signature");
        return ERR_INVAL;
    }
    ConfigList *root = configMgr_getConfigMgr();
    int status = 0;
    size_t i = 0;
    while (i < textLen) {
        char c = data[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') {
            ++i;
            continue;
        }
        // Two slashes skip to the end of the line. A single one is reported and only that
        // character is passed, so what follows it is still read as a command.
        if (c == '/') {
            if (i + 1 < textLen && data[i + 1] == '/') {
                while (i < textLen && data[i] != '\r' && data[i] != '\n')
                    ++i;
            } else {
                utility_printStr(
                    "\r\nERROR: Malformed KXCCS File (found '/' without a following '/').");
                ++i;
            }
            continue;
        }
        size_t start = i;
        // Holds the character that closes the current quotes or brackets. Until it comes, blanks,
        // slashes and line ends belong to the command. The line AB[1 2]C // note thus yields AB[1
        // 2]C, 8 bytes, and the rest is passed over.
        char closer = 0;
        while (i < textLen) {
            char d = data[i];
            if (closer) {
                if (d == closer)
                    closer = 0;
            } else if (d == '"') {
                closer = '"';
            } else if (d == '[') {
                // Brackets and quotes do not nest: an opening character inside the other kind is
                // plain text.
                closer = ']';
            } else if (d == '\r' || d == '\n' || d == '\t' || d == ' ' || d == '/') {
                break;
            }
            ++i;
        }
        int length = int(i - start);
        // The command is a piece of the script without a terminating zero, so its length must go
        // along.
        if (length > 0 && root && root->cmdHandler) {
            auto *command = reinterpret_cast<uint8_t *>(data + start);
            int r;
            // The lock is asked for each command, so a locked one is skipped and noted while
            // permitted ones still run.
            if (!configMgr_lockAllowsCommand(command, length))
                r = ERR_LOCKED;
            else
                r = root->cmdHandler(nullptr, root, command, length, 0);
            // The results are merged by OR: 0 means that no command failed, but after several
            // failures the number need not be any single error code.
            status |= r;
        }
        // The rest of the line is passed over.
        while (i < textLen && data[i] != '\r' && data[i] != '\n')
            ++i;
    }
    return status;
}

// A trial run without storing: header, hardware, then the table. Signatures and checksums are not
// looked at here. It builds the same shared list as the store, so it must not be called while a
// package is being stored.
bool fileCommands_isValidKXVFW(const uint8_t *buffer, uint32_t size) {
    if (!buffer || size < kxvfwHeader_len_B || validateKxvfwFile(buffer) != 0)
        return false;
    if (validateHardware(buffer, size) != 0)
        return false;
    uint32_t types = 0;
    if (parsePayloadTable(buffer + kxvfwHeader_len_B, size - kxvfwHeader_len_B, &types) != 0)
        return false;
    bool any = !list_empty(&st.kxvfwPayloadList);
    if (!any)
        updateLog("Empty Payload List!\r\n");
    // The list served only to show that the package has payloads; its entries must not outlive
    // this call, as they point into the buffer.
    freePayloadList();
    return any;
}

// Stores a package in two passes: the first parses the table and verifies the images, the second
// handles the payloads in table order, freeing each entry as it goes. The buffer must be writable,
// since scripts are processed in place inside it.
int fileCommands_storeKXVFW(const uint8_t *buffer, uint32_t size) {
    FILECMD_ASSERT(st.init, "init");
    if (!buffer || size < kxvfwHeader_len_B || validateKxvfwFile(buffer) != 0)
        return ERR_INVAL;
    freePayloadList();
    uint32_t types = 0;
    int parsed = parsePayloadTable(buffer + kxvfwHeader_len_B, size - kxvfwHeader_len_B, &types);
    if (parsed != 0)
        return ERR_INVAL;
    // The mask is 0x13. A package with only types 2 and 3 gives 0x0C and goes on without the
    // hardware check.
    if ((types & (1u << 0 | 1u << 1 | 1u << 4)) && validateHardware(buffer, size) != 0) {
        freePayloadList();
        return ERR_INVAL;
    }
    // The package's image payloads are checked before anything of it is
    // stored; only a package whose images all verify may bring the
    // post-upgrade script.
    bool verified = (types & 1u) != 0;
    // Byte 0 is the type, so the signed data begins at byte 1. The outcome only decides about the
    // post-upgrade name; an image that fails is refused on its own in storeSignedFirmware.
    for (list_head *n = st.kxvfwPayloadList.next; n != &st.kxvfwPayloadList; n = n->next) {
        PayLoadEntry *e = list_entry(n, PayLoadEntry, node);
        size_t at = 0;
        if (e->payload[0] == 0 &&
            crypt_verifyUpgrade(e->payload + 1, e->length_16BPadded - 1, &at) != 0)
            verified = false;
    }
    updateLog("KXVFW file header validated succesfully\r\n");
    // Stays like this when no payload is acted on, so an empty package does not count as stored.
    int result = ERR_NODATA;
    while (!list_empty(&st.kxvfwPayloadList)) {
        PayLoadEntry *e = list_entry(st.kxvfwPayloadList.next, PayLoadEntry, node);
        wdt_log("fileCommands_storeKXVFW", __LINE__, 0);
        // Storing a payload can take long, so the watchdog is fed once for each.
        wdt_pet();
        const uint8_t *p = e->payload;
        uint32_t length = e->length_16BPadded;
        uint8_t type = p[0];
        // Types outside 1 to 4 have no path and keep a null one.
        uint32_t nameEnd = type >= 1 && type <= 4 ? pathEnd(e) : 0;
        const char *path = nameEnd ? reinterpret_cast<const char *>(p + 2) : nullptr;
        if (length >= 2) {
            // The checksum covers the payload from byte 2 on, without the type byte and the one
            // after it. A mismatch ends the store only for a payload with a proper path; an image
            // of type 0 is judged by its signature.
            uint16_t crc = crc_crc16(0, p + 2, length - 2);
            if (crc != e->checksum && path && std::strchr(path, '/')) {
                updateLog("CRC failed on file %s\r\n", path);
                result = ERR_CRC;
                break;
            }
        }
        if (type == 0) {
            updateLog("Storing On Board Flash Firmware, Len:%u, Addr:%d\r\n", unsigned(length - 1),
                      st.fileTransferBaseAddress);
            result = storeSignedFirmware(p + 1, length - 1);
            updateLog("Stored On Board Firmware Result: %d\r\n", result);
        } else if (type <= 4 && length >= 2 && p[1] == 0) {
            const char *slash = path ? std::strchr(path, '/') : nullptr;
            if (!path) {
                updateLog("Could Not Find '/' in Filename: %s\r\n", "");
                result = ERR_INVAL;
            } else if (!slash) {
                updateLog("Could Not Find '/' in Filename: %s\r\n", path);
                result = ERR_INVAL;
            } else {
                // Only the part up to the first slash is dropped: "x/a.js" becomes "a.js", but
                // "x/y/a.js" becomes "y/a.js", which the name check refuses for its slash.
                const char *name = slash + 1;
                // The data follows the path's zero. With "x/a.js" in bytes 2 to 7 the zero is at
                // 8, the data starts at 9, and a payload of 20 bytes leaves 20 - 8 - 1 = 11.
                uint8_t *data = const_cast<uint8_t *>(p) + nameEnd + 1;
                uint32_t dataLen = length - nameEnd - 1;
                // Passing verified here is what lets a package bring the post-upgrade script.
                if (!fileCommands_isSafeName(name, verified)) {
                    updateLog("Refused file name in package: %s\r\n", path);
                    result = ERR_INVAL;
                } else if (type == 3) {
                    updateLog("Processing KXCCS File '%s' Size: %u\r\n", name, unsigned(dataLen));
                    result = processKxccsFile(reinterpret_cast<char *>(data), dataLen);
                    updateLog("Processed KXCCS File '%s' Result: %d\r\n", name, result);
                } else if (type == 4) {
                    updateLog("Starting DFU Upgrade '%s' Size: %u\r\n", name, unsigned(dataLen));
                    result = collectRadioFile(name);
                    updateLog("Finished DFU Upgrade '%s' Result: %d\r\n", name, result);
                } else {
                    updateLog("Storing File: %s, Len: %u\r\n", name, unsigned(dataLen));
                    result = saveFileByType(name, data, dataLen);
                    updateLog("Stored File: %s, Result: %d\r\n", name, result);
                }
            }
        } else if (type > 4) {
            updateLog("Unhandled payload type: %u\r\n", type);
        }
        list_del(&e->node);
        freeWrap(e);
    }
    // Entries remain only when a checksum mismatch broke off the loop.
    freePayloadList();
    return result;
}

// Chooses the destination by the extension of the name. The caller has to have checked the name
// already, since nothing here refuses an unsafe one.
int saveFileByType(const char *name, uint8_t *data, uint32_t len) {
    FILECMD_ASSERT(name && (data || len == 0), "name && data");
    utility_printStr("Saving file by type");
    int r;
    switch (getFileType(name)) {
    case fileType_kxvfw:
        r = fileCommands_storeKXVFW(data, len);
        if (r != 0)
            event_post(event_reboot, 0, 0);
        return r;
    case fileType_kxcaz: {
        size_t at = 0;
        // Checked before the partition store, so a refused image leaves both application
        // partitions untouched.
        if (crypt_verifyUpgrade(data, len, &at) != 0) {
            updateLog("Application image signature refused: %s\r\n", name);
            return ERR_INVAL;
        }
        return appPartition_storeFirmwareApp(name, data + at, uint32_t(len - at));
    }
    case fileType_js:
        utility_printStr("Storing javaScript...");
        r = fileSystem_writeFile(name, data, len);
        if (r == 0)
            consoleLine("%s stored successfully.\r\n", name);
        else
            consoleLine("%s download failed: \r\n", name);
        return r;
    // Scripts are run, not kept: they come as transfer format 3 or payload type 3. The
    // post-upgrade script has its own type and is written by the default branch.
    case fileType_kxccs:
        utility_printStr("Storing kxccs");
        return ERR_INVAL;
    default:
        consoleLine("default Storing file: %s\r\n", name);
        r = fileSystem_writeFile(name, data, len);
        if (r != 0)
            consoleLine("File Download failed: %d\r\n", r);
        if (readerCtrl_isRadioFile(name))
            st.containedRadioFile = true;
        return r;
    }
}

// Called with the received bytes once size, CRC, format and, for format 2, the name have been
// told. Size and CRC are compared before the format is acted on, so a damaged transfer changes
// nothing in storage.
int fileCommands_saveFile(uint8_t *data, int len) {
    if (len < 0 || (!data && len > 0))
        return ERR_INVAL;
    // A told size of 0 is refused even when no bytes came, so an untold size cannot match an empty
    // transfer.
    if (st.fileTransferSize == 0 || st.fileTransferSize != len) {
        feedback_error();
        updateLog("File Size Failure, Told: %d, Got: %d\r\n", st.fileTransferSize, len);
        return ERR_SIZE;
    }
    uint16_t crc = crc_crc16(0, data, uint32_t(len));
    // Only a CRC that was never told is refused; 0 is a CRC like any other.
    if (st.fileTransferCrc < 0 || uint32_t(st.fileTransferCrc) != crc) {
        feedback_error();
        updateLog("File CRC Failure, Told: %d, Got: %d\r\n", st.fileTransferCrc, int(crc));
        return ERR_CRC;
    }
    const char *name = st.fileTransferFileName;
    int r = 0;
    switch (st.fileTransferFormat) {
    case 2:
        // A name that was never told is null, and the check refuses that as well.
        if (!fileCommands_isSafeName(name, false)) {
            r = ERR_INVAL;
            stopIndications();
            resumeAfterTransfer();
            break;
        }
        indicate_indicate(eraseIndication, true);
        if (isUpgradeName(name))
            updateLog("Upgrading, File: %s, Len: %d\r\n", name, len);
        r = saveFileByType(name, data, uint32_t(len));
        resumeAfterTransfer();
        if (isUpgradeName(name)) {
            updateLog("Finished Upgrading, File %s, Result: %d\r\n\r\n", name, r);
            event_post(event_upgrade, 0, 0);
        }
        break;
    // Setting format 3 does not pause the decoder, so nothing is resumed here.
    case 3:
        indicate_indicate(eraseIndication, true);
        utility_printStr("File Format: KXCCS");
        r = processKxccsFile(reinterpret_cast<char *>(data), uint32_t(len));
        break;
    case 0: {
        indicate_indicate(eraseIndication, true);
        // The image's signature is checked before anything changes.
        size_t at = 0;
        if (crypt_verifyUpgrade(data, uint32_t(len), &at) != 0) {
            // Nothing changed and no restart follows: the reader goes on.
            updateLog("Firmware signature refused\r\n");
            resumeAfterTransfer();
            event_post(event_upgrade, 0, 0);
            r = ERR_INVAL;
            break;
        }
        // Comes after the signature check, so a refused image leaves the stored version alone.
        resetBootloaderVersion();
        updateLog("Storing BIN, Len: %d, Addr: %d\r\n", int(len - int(at)),
                  st.fileTransferBaseAddress);
        r = flashMgr_upgradeFirmware(data + at, uint32_t(len - int(at)), nullptr);
        updateLog("Stored BIN, Result: %d\r\n", r);
        // The restart is posted whatever the result, which is why this path, unlike the refusal
        // above, does not resume the decoder.
        event_post(event_reboot, 0, 0);
        break;
    }
    default:
        stopIndications();
        break;
    }
    if (st.fileTransferFormat == 0 || st.fileTransferFormat == 2 || st.fileTransferFormat == 3) {
        indicate_indicate(successIndication, false);
        stopIndications();
        if (r != 0) {
            consoleLine("Write failed (%d)\r\n", r);
            feedback_error();
            return r;
        }
    }
    // Reached only when r is 0. The wish for a restart is cleared below, so it does not carry over
    // to the next transfer.
    if (st.doReboot) {
        if (st.containedRadioFile)
            indicate_haltIndication(successIndication);
        event_post(event_reboot, 0, 0);
    }
    st.doReboot = 0;
    return 0;
}

// Runs the script a package left behind. The return value tells whether the file could be read,
// not how its commands fared.
int fileCommands_processPostUpgrade() {
    if (!fileSystem_isMounted())
        return ERR_NODEV;
    uint32_t size = 0;
    if (fileSystem_getFileSize(postUpgradeFileName, &size) != 0)
        return ERR_INVAL;
    // An empty file still asks for one byte, so a null pointer can only mean that memory ran out.
    auto *buffer = static_cast<char *>(mallocWrap(size ? size : 1));
    if (!buffer)
        return ERR_NOMEM;
    // Goes in as the room in the buffer, and the script is then run with the value it holds
    // afterwards.
    uint32_t got = size;
    int r = fileSystem_readFile(postUpgradeFileName, reinterpret_cast<uint8_t *>(buffer), &got, 0);
    if (r == 0) {
        // Erased first: a script that restarts the reader must not run
        // again at every start.
        fileSystem_eraseFile(postUpgradeFileName);
        processKxccsFile(buffer, got);
    }
    freeWrap(buffer);
    return r;
}

// Collects and sorts the names first and then writes the listing, so a lack of memory is noticed
// before anything is sent. Entries come in strcmp order, upper case before lower case.
int fileCommands_directoryList(const char *listFilter) {
    uint32_t room = 10, count = 0;
    auto **names = static_cast<char **>(mallocWrap(room * sizeof(char *)));
    if (!names)
        return ERR_NOMEM;
    int r = 0;
    for (const char *n = fileSystem_findFirst(); n; n = fileSystem_findNext()) {
        // The room doubles when full: 10, 20, 40. The result goes into a second pointer because a
        // failed reallocation leaves the old block in place, and it must still be freed at the
        // end.
        if (count == room) {
            auto **more = static_cast<char **>(reallocWrap(names, 2 * room * sizeof(char *)));
            if (!more) {
                r = ERR_NOMEM;
                break;
            }
            names = more;
            room *= 2;
        }
        size_t len = std::strlen(n);
        char *copy = static_cast<char *>(mallocWrap(len + 1));
        if (!copy) {
            r = ERR_NOMEM;
            break;
        }
        std::memcpy(copy, n, len + 1);
        names[count++] = copy;
    }
    if (r == 0) {
        // qsort passes pointers to the array elements, hence the extra level before the names are
        // reached.
        std::qsort(names, count, sizeof(char *), [](const void *a, const void *b) {
            return std::strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
        });
        Responder *resp = readerEmitter_getResponder();
        // The responder is shared, so its emitter is only borrowed for the listing and must be put
        // back before the function returns.
        Emitter kept = resp->emitter;
        resp->emitter = protocol_getMessageEmitter();
        const char *dir = fileSystem_getDirectory();
        const char *pathAtts[] = {"PATH", dir ? dir : "", nullptr};
        if (count > 0) {
            resp->emitOpenTagAtts("DIR", pathAtts, true, false);
            for (uint32_t i = 0; i < count; ++i) {
                // The filter leaves out what it matches: with "log", a name such as ".update.log"
                // is not listed. A null or empty filter lists everything.
                if (listFilter && listFilter[0] && std::strstr(names[i], listFilter)) {
                    consoleLine("%s is excluded from list!\r\n", names[i]);
                    continue;
                }
                uint32_t size = 0;
                char sizeText[16];
                // A file whose size cannot be read is still listed, with "notset" in place of the
                // number.
                if (fileSystem_getFileSize(names[i], &size) == 0)
                    std::snprintf(sizeText, sizeof sizeText, "%lu",
                                  static_cast<unsigned long>(size));
                else
                    std::snprintf(sizeText, sizeof sizeText, "notset");
                const char *atts[] = {"NAME", names[i], "SIZE", sizeText, nullptr};
                resp->emitBeginTag("FILE");
                resp->emitAttributes(atts);
                resp->emitEndTag("FILE");
            }
            resp->emitCloseTag("DIR");
        } else {
            resp->emitBeginTag("DIR");
            resp->emitAttributes(pathAtts);
            resp->emitEndTag("DIR");
        }
        resp->emitter = kept;
        r = protocol_sendMessageBuffer();
    }
    // Runs on failure as well; count covers exactly the copies that were made.
    for (uint32_t i = 0; i < count; ++i)
        freeWrap(names[i]);
    freeWrap(names);
    return r;
}

// A missing name sets the CRC to 0, but an unsafe one returns without writing it, so callers must
// look at the result first.
int fileCommands_getCrc(const char *filename, uint16_t *crc) {
    FILECMD_ASSERT(crc, "crc");
    if (!filename) {
        utility_printStr("File name doesn't exist.");
        *crc = 0;
        return ERR_NODATA;
    }
    if (!fileCommands_isSafeName(filename, false))
        return ERR_INVAL;
    return fileSystem_getFileCrc(filename, crc);
}

// The value is a number or a pointer to text, depending on the index. For many indexes the
// all-ones word means no value and makes the call do nothing, so passing it does not set off an
// erase or a listing.
int fileCommands_setParam(int index, uintptr_t value) {
    int32_t number = asNumber(value);
    switch (index) {
    case fileCommandsParam_fSysClear: {
        if (noText(value))
            return 0;
        // Nothing to erase on a reader whose serial flash did not answer.
        if (!spiFlash_activeDevice())
            return ERR_NODEV;
        utility_printStr("Erasing external flash.");
        int r = spiFlash_blockEraseData(fsRegionStart, fsRegionBytes, spiFlash_block64K);
        // Formatting needs the erased region, so it is left out when the erase failed.
        if (r == 0)
            r = fileSystem_format();
        utility_printStr("Erase complete.");
        return r;
    }
    case fileCommandsParam_filesList:
        if (noText(value))
            return 0;
        return fileCommands_directoryList(reinterpret_cast<const char *>(value));
    case fileCommandsParam_fileFormat:
        st.fileTransferFormat = number;
        // While the configuration is opening, the format is only noted: no transfer is under way
        // and the reader must not be paused.
        if (configMgr_isOpening() || number < 0)
            return 0;
        if (number == 0 || number == 2 || number == 4) {
            // The stored file name is looked at here, so the host has to send the name before the
            // format for the upgrade to be announced.
            if (number == 0 || isUpgradeName(st.fileTransferFileName))
                beginUpgrade();
            // fileCommands_saveFile lifts this pause through resumeAfterTransfer, or a restart
            // ends it.
            power_pause();
            decoder_pauseVidazeRazu();
            event_post(event_decodeSetState, 1, 0);
        }
        return 0;
    case fileCommandsParam_fileSize:
        st.fileTransferSize = number;
        return 0;
    case fileCommandsParam_fileBaseAddress:
        st.fileTransferBaseAddress = number;
        return 0;
    case fileCommandsParam_fileCrc:
        st.fileTransferCrc = number;
        return 0;
    case fileCommandsParam_fileReboot:
        st.doReboot = number;
        return 0;
    case fileCommandsParam_fileName:
        return setText(&st.fileTransferFileName, value);
    case fileCommandsParam_setCrcFilename:
        return setText(&st.fileCrcFileName, value);
    case fileCommandsParam_battUpgradeThreshold:
        st.battUpgradeThreshold = uint32_t(value);
        return 0;
    case fileCommandsParam_fileErase: {
        const char *name = hostName(value);
        if (!name)
            return 0;
        if (!fileCommands_isSafeName(name, false))
            return ERR_INVAL;
        return fileSystem_eraseFile(name);
    }
    case fileCommandsParam_fileGet: {
        const char *name = hostName(value);
        if (!name)
            return 0;
        if (!fileCommands_isSafeName(name, false))
            return ERR_INVAL;
        int r = fileSystem_uploadFile(name);
        if (r != 0)
            utility_printStr("Upload to host failed");
        return r;
    }
    case fileCommandsParam_rulesErase:
        return noText(value) ? 0 : fileSystem_eraseRules();
    case fileCommandsParam_partsErase: {
        int r = fileSystem_eraseParts();
        return configMgr_isOpening() ? 0 : r;
    }
    case fileCommandsParam_allErase: {
        if (noText(value))
            return 0;
        int r = fileSystem_eraseAllFiles();
        // Having no files to erase is as good as having erased them.
        return r == ERR_NODATA ? 0 : r;
    }
    case fileCommandsParam_imageErase:
        return noText(value) ? 0 : protocol_eraseImages();
    case fileCommandsParam_dumpLogs:
        if (!noText(value))
            log_uploadMessages(sendLog);
        return 0;
    case fileCommandsParam_clearLogs:
        if (!noText(value))
            log_eraseMessages();
        return 0;
    case fileCommandsParam_rawLogs:
        if (!noText(value))
            log_uploadMessagesRaw(sendLog);
        return 0;
    case fileCommandsParam_loadRadioFirmware:
        // The restart follows only if a file was marked for the upgrade.
        if (number > 0 && readerCtrl_markRadioFileForUpgrade() == 0)
            event_post(event_reboot, 0, 0);
        return 0;
    case fileCommandsParam_eraseLog:
        if (!noText(value))
            log_eraseLogFile(1);
        return 0;
    case fileCommandsParam_unsignedScripts:
        // Exactly 0 or 1 is taken. The no-value word reads as -1 and is refused, so it cannot
        // change the setting.
        if (number != 0 && number != 1)
            return ERR_INVAL;
        crypt_setUnsignedScriptsAllowed(number == 1);
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

// The transfer settings are not read back: these cases answer with fixed values meaning not set,
// whatever the host told before.
int fileCommands_getParam(int index, uintptr_t *out) {
    FILECMD_ASSERT(out, "out");
    switch (index) {
    case fileCommandsParam_fileFormat:
    case fileCommandsParam_fileCrc:
    case fileCommandsParam_fileReboot:
        *out = uintptr_t(uint32_t(-1));
        return 0;
    case fileCommandsParam_fileSize:
    case fileCommandsParam_fileBaseAddress:
    case fileCommandsParam_fileName:
        *out = 0;
        return 0;
    case fileCommandsParam_battUpgradeThreshold:
        *out = st.battUpgradeThreshold;
        return 0;
    case fileCommandsParam_getCrc: {
        // With no file chosen the call succeeds and the error code is the value itself. A failure
        // to compute the CRC is returned instead, with the output untouched.
        if (!st.fileCrcFileName) {
            *out = uintptr_t(uint32_t(ERR_INVAL));
            return 0;
        }
        uint16_t crc = 0;
        int r = fileCommands_getCrc(st.fileCrcFileName, &crc);
        if (r != 0)
            return r;
        *out = crc;
        return 0;
    }
    case fileCommandsParam_unsignedScripts:
        *out = crypt_unsignedScriptsAllowed() ? 1 : 0;
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

void fileCommands_testReset() {
    // On lists that were never set up the next pointer is null, and the free loops would follow
    // it.
    if (st.kxvfwPayloadList.next) {
        freePayloadList();
        freeRadioFiles();
    }
    freeWrap(st.fileTransferFileName);
    freeWrap(st.fileCrcFileName);
    st.fileTransferFileName = nullptr;
    st.fileCrcFileName = nullptr;
    // With this cleared, fileCommands_init does its work again. The lists are set up below in any
    // case, so they can be used at once.
    st.init = false;
    st.moduleID = 0;
    st.fileTransferFormat = -1;
    st.fileTransferSize = 0;
    st.fileTransferBaseAddress = 0;
    st.fileTransferCrc = -1;
    st.doReboot = 0;
    st.battUpgradeThreshold = 0;
    st.containedRadioFile = false;
    list_init(&st.kxvfwPayloadList);
    list_init(&st.radioFiles);
}
