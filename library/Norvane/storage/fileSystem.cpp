// File system wrapper: named files of the flash file-system kit, all in
// "/fs/" on the serial flash's file-system region.
#include "Norvane/storage/fileSystem.h"

#include <cstdio>
#include <cstring>

#include "Norvane/comm/comm.h"
#include "Norvane/crc/crc.h"
#include "Norvane/indicate/indicate.h"
#include "Norvane/log/log.h"
#include "Norvane/protocol/protocol.h"
#include "Norvane/serial/serial.h"
#include "Norvane/storage/kit/flkit.h"
#include "common/init/initCommon.h"
#include "kxerrors.h"
#include "trueffs/flcustom.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

// Named files are created, read, changed, listed and deleted here through requests to the flash
// kit, which go out through bdCall. The functions that work on files check the mounted flag and
// their arguments first, build a wide-character path, and then fill an IOreq for the kit.
// fileSystem_open, or fileSystem_format, has to succeed before that flag is set. One directory
// search exists at a time; its handle and name buffer are shared by all listings. Bulk operations
// therefore copy the names into a NameList first and then act on the copies.
const char rootDir[] = "/fs/";
const char fileSystem_volumeLabel[] = "kx4270";

namespace {

const char kFile[] = "fileSystem";

// Reports a failed condition under the short name in kFile. Callers still test the same arguments
// afterwards and return an error code, so they do not depend on the report ending the call.
#define FS_ASSERT(cond, text) ((cond) ? (void)0 : log_assertionFailure(text, kFile, __LINE__, true))

enum : uint32_t {
    // The region starts 4 MiB into the flash and is 12 MiB long, so it ends at 0x400000 + 0xC00000
    // = 0x1000000.
    regionBase = 0x400000,
    regionSize = 0xC00000,
    pathChars = 2 * fileSystem_maxNameSize + 2, // a directory, a name and the 0
    unity_percent = 100,
    maxTrailingZeros = 4096, // zero bytes written at a time by an update
};

const char logfilePrefix[] = ".log";
const char rulesPrefix[] = ".norvaneRules";
const char rulesSuffix[] = ".js";

// Set only when the volume is mounted and the root directory exists. Most entry points refuse to
// work while it is false.
bool mounted = false;
// Tells whether findHandle belongs to an open search. The handle value alone cannot tell, because
// 0 is also its initial value.
bool validFindHandle = false;
FLHandle findHandle = 0;
// Holds the name last returned by a search. The next search step overwrites it, so a caller that
// keeps a name has to copy it.
char nameBuf[fileSystem_maxNameSize + 1];

// These three stay in static storage because formatParams points to the other two and the kit
// receives only a pointer to formatParams.
BDTLPartitionFormatParams bdtlParams;
BinaryPartitionFormatParams binaryParams;
FormatParams2 formatParams;

// Rebuilds all three structures from zero on each call, so nothing from an earlier use remains in
// them. The volume gets one BDTL partition and no binary partition.
void setupFormatParams() {
    binaryParams = BinaryPartitionFormatParams{};
    bdtlParams = BDTLPartitionFormatParams{};
    bdtlParams.length = 0x1000000;
    bdtlParams.noOfSpareUnits = 2;
    bdtlParams.flags = 2;
    bdtlParams.volumeId = 0;
    bdtlParams.volumeLabel = fileSystem_volumeLabel;
    bdtlParams.noOfFATcopies = 1;
    bdtlParams.vmAddressingLimit = 2048;
    bdtlParams.embeddedCISlength = 0;
    bdtlParams.embeddedCIS = nullptr;
    formatParams = FormatParams2{};
    formatParams.percentUse = 98;
    formatParams.noOfBDTLPartitions = 1;
    formatParams.noOfBinaryPartitions = 0;
    formatParams.BDTLPartitionInfo = &bdtlParams;
    formatParams.binaryPartitionInfo = &binaryParams;
    formatParams.cascadedDeviceNo = 0;
    formatParams.noOfCascadedDevices = 0;
    formatParams.progressCallback = nullptr;
}

// A file name as outside input gives it: 1 to 255 characters, none of
// them a separator or a control character, and not "." or "..".
bool nameValid(const char *name) {
    if (!name)
        return false;
    size_t n = std::strlen(name);
    if (n < fileSystem_minNameSize || n > fileSystem_maxNameSize)
        return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    for (size_t i = 0; i < n; ++i) {
        // The unsigned cast keeps bytes from 0x80 up out of the control character test. As a
        // signed char, 0xE9 would be negative and so below 0x20; here it is 233 and is accepted.
        uint8_t c = uint8_t(name[i]);
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
            return false;
    }
    return true;
}

// Checks the length only. An empty directory name passes, and separators are allowed because a
// directory such as "/fs/" contains them.
bool directoryValid(const char *directoryName) {
    return directoryName && std::strlen(directoryName) <= fileSystem_maxNameSize;
}

// The full path of a name, widened for the kit.
bool asciiToUnicode(const char *ascii, FLWchar *wide, size_t room) {
    size_t n = std::strlen(ascii);
    // The terminating 0 needs room too: a text of n characters takes n + 1 elements. The loop
    // below runs to i == n and so copies that 0.
    if (n + 1 > room)
        return false;
    for (size_t i = 0; i <= n; ++i)
        wide[i] = uint8_t(ascii[i]);
    return true;
}

// Keeps the low byte of each character, which reverses asciiToUnicode. A null source gives an
// empty string, and a longer name is cut so that the terminating 0 still fits.
void unicodeToAscii(const FLWchar *wide, char *ascii, size_t room) {
    size_t i = 0;
    for (; wide && wide[i] && i + 1 < room && i < fileSystem_maxNameSize + 1; ++i)
        ascii[i] = char(wide[i] & 0xFF);
    ascii[i] = 0;
}

// Joins directory and name without adding a separator, so the directory has to end in '/': "/fs/"
// and "a.txt" give "/fs/a.txt". A null name gives the directory alone. A path that does not fit is
// refused, never cut, since a cut path could name another file.
bool pathOf(const char *directoryName, const char *name, FLWchar *wide) {
    char path[pathChars];
    int n = std::snprintf(path, sizeof path, "%s%s", directoryName, name ? name : "");
    if (n < 0 || size_t(n) >= sizeof path)
        return false;
    return asciiToUnicode(path, wide, pathChars);
}

void printPath(char tag, const char *directoryName, const char *name) {
    char line[pathChars + 16];
    std::snprintf(line, sizeof line, "%c Path: %s%s\r\n", tag, directoryName, name ? name : "");
    utility_printStrNoCR(line);
}

// The tag is one character that tells which step of which operation failed. With tag 0 the path
// line is left out and only the status is printed.
void printFailure(char tag, const char *directoryName, const char *name, const char *what,
                  FLStatus status) {
    if (tag)
        printPath(tag, directoryName, name);
    utility_printHex32(uint32_t(status), what);
}

FLStatus closeHandle(FLHandle h) {
    IOreq r{};
    r.irHandle = h;
    return bdCall(FL_CLOSE_FILE, &r);
}

// The handle is stored whatever the status, so callers must look at the status before they use or
// close it.
FLStatus openFile(const FLWchar *path, uint32_t flags, FLHandle *h) {
    IOreq r{};
    r.irPath = path;
    r.irFlags = flags;
    FLStatus s = bdCall(FL_OPEN_FILE, &r);
    *h = r.irHandle;
    return s;
}

// irLength carries the offset into the call and the resulting position out of it. Seeking to the
// end with offset 0 is therefore how the callers learn a file's size.
FLStatus seekFile(FLHandle h, uint32_t origin, int32_t offset, uint32_t *position) {
    IOreq r{};
    r.irHandle = h;
    r.irFlags = origin;
    r.irLength = offset;
    FLStatus s = bdCall(FL_SEEK_FILE, &r);
    if (position)
        *position = uint32_t(r.irLength);
    return s;
}

FLStatus writeBytes(FLHandle h, const uint8_t *data, uint32_t size) {
    IOreq r{};
    r.irHandle = h;
    // The request has one data pointer for both reading and writing, hence the const_cast; for a
    // write the data is only the source.
    r.irData = const_cast<uint8_t *>(data);
    r.irLength = int32_t(size);
    FLStatus s = bdCall(FL_WRITE_FILE, &r);
    // The kit reports the number of bytes written in irLength. A short write with status flOK is
    // turned into an error here, so callers need to test only the status.
    if (s == flOK && uint32_t(r.irLength) != size)
        s = flWriteFault;
    return s;
}

void drainConsole() {
    // The console port may be missing or not in use this early in the start, so both are checked
    // before it is used.
    if (uart_console && uart_console->inUse)
        serial_flushSendBuf(uart_console);
}

// Lays out a new volume, which discards the old one. The indication runs for as long as the kit
// call lasts and is stopped on failure as well. Afterwards the callers have to run flInit and
// mountVolume again before the volume can be used.
FLStatus formatFilesystem() {
    indicate_indicate("fileSystem", true);
    setupFormatParams();
    IOreq r{};
    r.irHandle = 0;
    r.irFlags = TL_FORMAT | TL_LEAVE_BINARY_AREA;
    r.irData = &formatParams;
    FLStatus s = bdCall(BD_FORMAT_PHYSICAL_DRIVE, &r);
    indicate_haltIndication("fileSystem");
    return s;
}

FLStatus mountVolume() {
    IOreq r{};
    r.irHandle = 0;
    return bdCall(FL_MOUNT_VOLUME, &r);
}

// Defines the three indications by name. Each allocation and each attach may return null; that
// part is then skipped and the rest still set up, so a lack of resources costs a signal but not
// the file system.
void createIndications() {
    const char *name = indicate_allocIndication("fileDLSuccees", false);
    if (name) {
        // The beep and the vibration keep the settings they are attached with; only the LED's duty
        // cycle is changed.
        if (IndicateAction *a = indicate_attachIndicateAction(name, ioBeep))
            (void)a;
        if (IndicateAction *a = indicate_attachIndicateAction(name, ioVibrateMotor))
            (void)a;
        if (IndicateAction *a = indicate_attachIndicateAction(name, ioLedGreen))
            a->dutyCycle = 100;
    }
    name = indicate_allocIndication("fileDLErase", false);
    if (name) {
        if (IndicateAction *a = indicate_attachIndicateAction(name, ioLedRed)) {
            a->offTime_ms = 0;
            a->dutyCycle = 100;
        }
    }
    name = indicate_allocIndication("fileSystem", false);
    if (name) {
        if (IndicateAction *a = indicate_attachIndicateAction(name, ioLedAmber)) {
            a->delay_ms = 1;
            a->onTime_ms = 500;
            a->offTime_ms = 500;
            a->dutyCycle = 100;
        }
    }
}

// The names of the root directory, collected before any of them is
// deleted: a listing walked while it changes could skip or repeat names.
struct NameList {
    char **names = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    bool complete = true; // false: memory ran out
};

void namesFree(NameList &l) {
    for (uint32_t i = 0; i < l.count; ++i)
        freeWrap(l.names[i]);
    freeWrap(l.names);
    // Resetting the list clears the freed pointers and the count, so a second call finds nothing
    // left to free.
    l = NameList{};
}

// Runs a whole search and copies each name, since nameBuf changes with every step. When memory
// runs out, the names gathered so far are kept and complete is set to false; the search then stays
// open until the next fileSystem_findFirstEx closes it. An unmounted volume gives an empty list
// that still counts as complete.
NameList collectNames(const char *directoryName) {
    NameList l;
    for (const char *n = fileSystem_findFirstEx(directoryName); n; n = fileSystem_findNext()) {
        if (l.count == l.capacity) {
            // The capacity grows 16, 32, 64 and so on, so a long directory needs few
            // reallocations.
            uint32_t want = l.capacity ? l.capacity * 2 : 16;
            char **grown = static_cast<char **>(reallocWrap(l.names, want * sizeof(char *)));
            // The result goes to a separate variable first: when the reallocation fails, l.names
            // still points to the old array, which namesFree has to release.
            if (!grown) {
                l.complete = false;
                break;
            }
            l.names = grown;
            l.capacity = want;
        }
        size_t len = std::strlen(n);
        char *copy = static_cast<char *>(mallocWrap(len + 1));
        if (!copy) {
            l.complete = false;
            break;
        }
        std::memcpy(copy, n, len + 1);
        l.names[l.count++] = copy;
    }
    return l;
}

bool endsWith(const char *name, const char *suffix) {
    size_t n = std::strlen(name), m = std::strlen(suffix);
    return n >= m && std::strcmp(name + n - m, suffix) == 0;
}

bool startsWith(const char *name, const char *prefix) {
    return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

// Deletes every root file the test accepts: the last result, or
// ERR_NODATA when none matched.
template <class Match> int eraseMatching(Match match) {
    NameList l = collectNames(rootDir);
    int result = ERR_NODATA;
    for (uint32_t i = 0; i < l.count; ++i) {
        if (match(l.names[i]))
            result = fileSystem_eraseFile(l.names[i]);
    }
    // ERR_NODATA would say that no file matched, but a list that was cut short cannot prove that,
    // so the lack of memory is reported instead.
    if (!l.complete && result == ERR_NODATA)
        result = ERR_NOMEM;
    namesFree(l);
    return result;
}

// Reads digits at p and moves p past them, so the caller can go on with the text that follows. At
// least one digit is required.
bool decimalRun(const char *&p, uint32_t *value) {
    if (*p < '0' || *p > '9')
        return false;
    uint32_t v = 0;
    while (*p >= '0' && *p <= '9') {
        // Tested before the multiplication: the largest value let through gives 100000000 * 10 + 9
        // = 1000000009, which still fits in 32 bits.
        if (v > 100000000u)
            return false;
        v = v * 10 + uint32_t(*p - '0');
        ++p;
    }
    *value = v;
    return true;
}

} // namespace

// Accepts names whose last extension has the form "part<n>of<m>", both numbers above zero. For
// "fw.bin.part2of5" the text after the last dot is "part2of5": n becomes 2, m becomes 5, and the
// name must end there. "fw.bin.part0of5" is refused.
bool fileSystem_isPartFile(const char *name) {
    if (!name)
        return false;
    const char *dot = std::strrchr(name, '.');
    if (!dot)
        return false;
    const char *p = dot + 1;
    // The shortest valid form, such as "part1of2", has 8 characters.
    if (std::strlen(p) < 8 || std::strncmp(p, "part", 4) != 0)
        return false;
    p += 4;
    uint32_t n = 0, m = 0;
    if (!decimalRun(p, &n) || n == 0)
        return false;
    if (std::strncmp(p, "of", 2) != 0)
        return false;
    p += 2;
    if (!decimalRun(p, &m) || m == 0)
        return false;
    return *p == 0;
}

// ---- mounting and volume --------------------------------------------------------------------

void fileSystem_open() {
    // Comes first because a format further down starts the "fileSystem" indication created here.
    createIndications();
    mounted = false;
    flSetBaseAddress(regionBase, regionSize);
    FLStatus s = flInit();
    if (s == flBadFormat) {
        // Nothing of ours in the region (blank or another layout): lay out
        // a volume. A volume of ours is never formatted here.
        char line[96];
        std::snprintf(line, sizeof line,
                      "Could not initialize file system. Error: %d. Attempting to format. \r\n",
                      int(s));
        utility_printStrNoCR(line);
        drainConsole();
        // A new layout is seen only after another flInit. If the format fails, s keeps flBadFormat
        // and the open ends at the next test.
        if (formatFilesystem() == flOK)
            s = flInit();
    }
    if (s != flOK) {
        utility_printDecimal(int32_t(s), "File System Init Failed: ");
        return;
    }
    utility_printDecimal(0, "Formatted: ");
    s = mountVolume();
    // The region can pass flInit and still hold no mountable volume. The same remedy applies, but
    // here both flInit and the mount have to be repeated after the format.
    if (s == flBadFormat) {
        char line[96];
        std::snprintf(line, sizeof line,
                      "Could not mount file system. Error: %d. Attempting to format. \r\n", int(s));
        utility_printStrNoCR(line);
        drainConsole();
        if (formatFilesystem() == flOK) {
            utility_printStr("Formatted successfully. Initializating and mounting.");
            s = flInit();
            if (s == flOK)
                s = mountVolume();
        }
    }
    if (s != flOK) {
        // A volume of ours that does not mount keeps its bytes: the erase
        // command can format it.
        utility_printDecimal(int32_t(s), "Mounting Failed: ");
        return;
    }
    utility_printDecimal(0, "Mounted: ");
    // Names are resolved below the root directory, so the volume counts as mounted only once that
    // directory exists.
    if (fileSystem_createDirectory(rootDir))
        mounted = true;
}

bool fileSystem_isMounted() {
    return mounted;
}

// Formats on request, whatever the volume holds, and mounts the result. On any failure mounted
// stays false.
int fileSystem_format() {
    // Cleared before the volume is touched, so that no file operation is accepted during the
    // rebuild. An open search is forgotten without being closed, as its handle belongs to the old
    // volume.
    mounted = false;
    validFindHandle = false;
    flSetBaseAddress(regionBase, regionSize);
    FLStatus s = flInit();
    // A bad format or a data error is no obstacle here, because the format replaces the layout.
    // Other errors end the attempt before anything is formatted.
    if (s != flOK && s != flBadFormat && s != flDataError)
        return ERR_DEVIO;
    if (formatFilesystem() != flOK || flInit() != flOK || mountVolume() != flOK)
        return ERR_DEVIO;
    if (!fileSystem_createDirectory(rootDir))
        return ERR_DEVIO;
    mounted = true;
    return 0;
}

// Does not test mounted, because fileSystem_open and fileSystem_format call it just before they
// set that flag.
bool fileSystem_createDirectory(const char *directoryName) {
    FLWchar path[pathChars];
    if (!directoryName || !asciiToUnicode(directoryName, path, pathChars))
        return false;
    IOreq r{};
    r.irHandle = 0;
    r.irPath = path;
    FLStatus s = bdCall(FL_MAKE_DIR, &r);
    // An existing directory counts as success; this is the normal case at each start after the
    // first.
    if (s == flOK || s == flFileAlreadyExists)
        return true;
    char line[pathChars + 40];
    std::snprintf(line, sizeof line, "Failed to create directory: %s", directoryName);
    utility_printStr(line);
    return false;
}

const char *fileSystem_getDirectory() {
    const char *slash = std::strrchr(rootDir, '/');
    return slash ? slash : rootDir;
}

// Gives the used share in percent, 0 when nothing is mounted, and 250 when the kit gives no usable
// figures. Callers can tell 250 from a real result because it lies above 100.
uint8_t fileSystem_fullness_percent() {
    if (!mounted)
        return 0;
    DiskInfo info{};
    IOreq r{};
    r.irHandle = 0;
    r.irData = &info;
    if (bdCall(FL_GET_DISK_INFO, &r) != flOK || info.totalClusters == 0)
        return 250;
    // The free share is rounded down, so the used share is rounded up: 255 free of 1000 clusters
    // gives 100 - 25 = 75. The 64-bit product cannot overflow for 32-bit cluster counts.
    return uint8_t(unity_percent -
                   uint64_t(info.freeClusters) * unity_percent / info.totalClusters);
}

// Returns the kit's own status as a number, not one of the ERR_ codes used by most functions here.
int fileSystem_defragment() {
    setupFormatParams();
    IOreq r{};
    r.irHandle = 0;
    r.irLength = 5;
    return int(bdCall(FL_DEFRAGMENT_VOLUME, &r));
}

// ---- directory search -----------------------------------------------------------------------

namespace {

// Shared by the searches and by the size query. A found name is copied to nameBuf at once, so
// asking for a file's size during a listing does not change the name already returned.
FLWchar longName[flLongNameBufferBytes / sizeof(FLWchar)];

bool dots(const char *n) {
    return std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0;
}

// Steps the open search until it meets an entry other than "." and "..". The result points into
// nameBuf and holds until the next step.
const char *nextName() {
    for (;;) {
        FLFileInfo info{};
        info.longName = longName;
        IOreq r{};
        r.irHandle = findHandle;
        r.irData = &info;
        if (bdCall(FL_FIND_NEXT_FILE, &r) != flOK) {
            // The end: the kit has closed the search.
            validFindHandle = false;
            return nullptr;
        }
        unicodeToAscii(longName, nameBuf, sizeof nameBuf);
        if (!dots(nameBuf))
            return nameBuf;
    }
}

} // namespace

// Starts a new search and returns its first name, or null when there is none or the search fails.
// The result lies in nameBuf, which fileSystem_findNext reuses.
const char *fileSystem_findFirstEx(const char *directoryName) {
    if (!mounted) {
        utility_printStr("fileSystem_findFirst() failed, TrueFFS not mounted!");
        return nullptr;
    }
    // Only one search can be open. An earlier one that was not run to its end is closed here, so
    // starting a listing inside another one ends the outer one.
    if (validFindHandle) {
        closeHandle(findHandle);
        validFindHandle = false;
    }
    FLWchar path[pathChars];
    if (!directoryValid(directoryName) || !asciiToUnicode(directoryName, path, pathChars)) {
        utility_printStrNoCR("find failed\r\n");
        return nullptr;
    }
    FLFileInfo info{};
    info.longName = longName;
    IOreq r{};
    r.irPath = path;
    r.irData = &info;
    if (bdCall(FL_FIND_FIRST_FILE, &r) != flOK) {
        utility_printStrNoCR("find failed\r\n");
        return nullptr;
    }
    findHandle = r.irHandle;
    validFindHandle = true;
    unicodeToAscii(longName, nameBuf, sizeof nameBuf);
    // The first entry may be "." or ".."; nextName then goes on to the first real name.
    if (!dots(nameBuf))
        return nameBuf;
    return nextName();
}

const char *fileSystem_findFirst() {
    return fileSystem_findFirstEx(rootDir);
}

const char *fileSystem_findNext() {
    if (!mounted || !validFindHandle)
        return nullptr;
    return nextName();
}

// Sends the names that contain the text in data, or all names when data is null, to the host. The
// number of matches is counted and printed even without a host connection. The result is 0 also
// when nothing matched.
int fileSystem_listFiles(const char *data) {
    NameList l = collectNames(rootDir);
    int count = 0;
    for (uint32_t i = 0; i < l.count; ++i) {
        if (data && !std::strstr(l.names[i], data))
            continue;
        ++count;
        if (commHost) {
            comm_write(commHost, l.names[i], std::strlen(l.names[i]));
            comm_write(commHost, "\r\n", 2);
        }
    }
    namesFree(l);
    char line[40];
    std::snprintf(line, sizeof line, "Number of files: %d\r\n", count);
    utility_printStrNoCR(line);
    return 0;
}

// ---- existence and size ---------------------------------------------------------------------

int fileSystem_getFileSizeEx(const char *directoryName, const char *name, uint32_t *pSize) {
    FS_ASSERT(directoryName && name, "directoryName && name");
    FS_ASSERT(pSize, "pSize");
    if (!directoryName || !name || !pSize)
        return ERR_INVAL;
    if (!mounted) {
        utility_printStr("fileSystem_getFileSizeEx() failed, TrueFFS not mounted!");
        return ERR_NODEV;
    }
    FLWchar path[pathChars];
    if (!directoryValid(directoryName) || !nameValid(name) || !pathOf(directoryName, name, path))
        return ERR_INVAL;
    FLFileInfo info{};
    info.longName = longName;
    IOreq r{};
    r.irPath = path;
    r.irData = &info;
    // Every failure of the lookup, a missing file included, gives ERR_DEVIO and leaves *pSize as
    // it was.
    if (bdCall(FL_FIND_FILE, &r) != flOK)
        return ERR_DEVIO;
    *pSize = info.size;
    return 0;
}

int fileSystem_getFileSize(const char *name, uint32_t *pSize) {
    return fileSystem_getFileSizeEx(rootDir, name, pSize);
}

// False means only that the size could not be read: the file may be missing, the name invalid or
// the volume not mounted.
bool fileSystem_doesFileExistEx(const char *directoryName, const char *name) {
    uint32_t size = 0;
    return fileSystem_getFileSizeEx(directoryName, name, &size) == 0;
}

bool fileSystem_doesFileExist(const char *name) {
    return fileSystem_doesFileExistEx(rootDir, name);
}

// ---- reading --------------------------------------------------------------------------------

int fileSystem_readFileEx(const char *directoryName, const char *name, uint8_t *buffer,
                          uint32_t *size, uint32_t startPosition) {
    FS_ASSERT(directoryName, "directoryName");
    FS_ASSERT(name, "name");
    FS_ASSERT(size, "size");
    if (!directoryName || !name || !size)
        return ERR_INVAL;
    if (!mounted)
        return ERR_NODEV;
    FLWchar path[pathChars];
    if (!directoryValid(directoryName) || !nameValid(name) || !pathOf(directoryName, name, path))
        return ERR_INVAL;
    FLHandle h = 0;
    FLStatus s = openFile(path, 0, &h);
    if (s != flOK) {
        printFailure('5', directoryName, name, "Read failed, flOpenFile(), flStatus: ", s);
        return ERR_DEVIO;
    }
    uint32_t fileSize = 0;
    s = seekFile(h, FL_SEEK_END, 0, &fileSize);
    if (s != flOK) {
        printFailure('6', directoryName, name, "Read failed, flSeekFile(), flStatus: ", s);
        closeHandle(h);
        return ERR_DEVIO;
    }
    if (!buffer) {
        *size = fileSize;
        closeHandle(h);
        return 0;
    }
    // The kit takes the position as a signed 32-bit value, so anything above 2^31 - 1 would turn
    // negative in the cast below.
    if (startPosition > 2147483647u) {
        closeHandle(h);
        return ERR_RANGE;
    }
    // A start exactly at the end of the file is allowed; only a start beyond it is refused, with
    // *size set to 0.
    if (startPosition > fileSize) {
        *size = 0;
        closeHandle(h);
        return ERR_INVAL;
    }
    s = seekFile(h, FL_SEEK_START, int32_t(startPosition), nullptr);
    if (s != flOK) {
        printFailure('7', directoryName, name, "Read failed, flSeekFile(), flStatus: ", s);
        closeHandle(h);
        return ERR_DEVIO;
    }
    IOreq r{};
    r.irHandle = h;
    r.irData = buffer;
    // The request length is signed as well. A larger buffer size is lowered to the limit, since
    // *size reports the bytes really read in any case.
    r.irLength = int32_t(*size > 0x7FFFFFFFu ? 0x7FFFFFFFu : *size);
    s = bdCall(FL_READ_FILE, &r);
    if (s != flOK) {
        printFailure('8', directoryName, name, "Read failed, flReadFile(), flStatus: ", s);
        closeHandle(h);
        return ERR_DEVIO;
    }
    *size = uint32_t(r.irLength);
    s = closeHandle(h);
    if (s != flOK) {
        printFailure('9', directoryName, name, "Read failed, flCloseFile(), flStatus: ", s);
        return ERR_DEVIO;
    }
    return 0;
}

int fileSystem_readFile(const char *name, uint8_t *buffer, uint32_t *size, uint32_t startPosition) {
    return fileSystem_readFileEx(rootDir, name, buffer, size, startPosition);
}

// Loads the whole file into memory, so it needs a free block as large as the file. A file that
// cannot be opened gives ERR_NODATA and a failed allocation ERR_NOMEM. crc may be null.
int fileSystem_getFileCrc(const char *filename, uint16_t *crc) {
    if (!filename)
        return ERR_NODATA;
    uint32_t size = 0;
    if (fileSystem_readFile(filename, nullptr, &size, 0) != 0)
        return ERR_NODATA;
    // An empty file still asks for one byte, so that a null result can only mean that memory ran
    // out.
    uint8_t *buffer = static_cast<uint8_t *>(mallocWrap(size ? size : 1));
    if (!buffer)
        return ERR_NOMEM;
    int r = fileSystem_readFile(filename, buffer, &size, 0);
    // After a failed read the CRC is taken over 0 bytes, because the buffer's content is undefined
    // then. The error is still returned, so *crc counts only when the result is 0.
    if (crc)
        *crc = crc_crc16(0, buffer, r == 0 ? size : 0);
    freeWrap(buffer);
    return r;
}

// ---- writing --------------------------------------------------------------------------------

int fileSystem_writeFileEx(const char *directoryName, const char *name, const uint8_t *data,
                           uint32_t dataSize) {
    FS_ASSERT(directoryName && name && (data || dataSize == 0),
              "directoryName && name && (data || dataSize == 0)");
    if (!directoryName || !name || (!data && dataSize))
        return ERR_INVAL;
    if (!mounted) {
        utility_printStrNoCR("Write Failed, disk not mounted.\r\n");
        return ERR_NODEV;
    }
    FLWchar path[pathChars];
    if (!directoryValid(directoryName) || !nameValid(name) || !pathOf(directoryName, name, path))
        return ERR_INVAL;
    FLHandle h = 0;
    FLStatus s = openFile(path, ACCESS_READ_WRITE | ACCESS_CREATE, &h);
    if (s != flOK) {
        printFailure('A', directoryName, name, "Write failed, flOpenFile(), flStatus: ", s);
        return ERR_DEVIO;
    }
    if (dataSize) {
        s = writeBytes(h, data, dataSize);
        if (s != flOK) {
            // Nothing of the new content counts: the file keeps what it
            // had (a new file does not come into being).
            printFailure('B', directoryName, name, "Write failed, flWriteFile(), flStatus: ", s);
            closeHandle(h);
            return ERR_DEVIO;
        }
    }
    // The result of the close counts too: the write is reported as successful only when the file
    // was also closed without error.
    s = closeHandle(h);
    if (s != flOK) {
        printFailure('C', directoryName, name, "Write failed, flCloseFile(), flStatus: ", s);
        return ERR_DEVIO;
    }
    return 0;
}

int fileSystem_writeFile(const char *name, const uint8_t *data, uint32_t dataSize) {
    return fileSystem_writeFileEx(rootDir, name, data, dataSize);
}

// Adds data at the end of a file that already exists. The open does not ask for creation, so a
// missing file is an error, unlike in fileSystem_writeFile and fileSystem_updateFile.
int fileSystem_appendFile(const char *name, const uint8_t *data, uint32_t dataSize) {
    if (!mounted) {
        utility_printStr("Append failed, TrueFFS not mounted!");
        return ERR_NODEV;
    }
    FS_ASSERT(name && (data || dataSize == 0), "name && (data || dataSize == 0)");
    if (!name || (!data && dataSize))
        return ERR_INVAL;
    FLWchar path[pathChars];
    if (!nameValid(name) || !pathOf(rootDir, name, path))
        return ERR_INVAL;
    FLHandle h = 0;
    FLStatus s = openFile(path, ACCESS_READ_WRITE, &h);
    if (s != flOK) {
        printFailure('1', rootDir, name, "Append failed, flOpenFile(), flStatus: ", s);
        return ERR_DEVIO;
    }
    s = seekFile(h, FL_SEEK_END, 0, nullptr);
    if (s != flOK) {
        printFailure('2', rootDir, name, "Append failed, flSeekFile(), flStatus: ", s);
        closeHandle(h);
        return ERR_DEVIO;
    }
    int result = 0;
    if (dataSize) {
        s = writeBytes(h, data, dataSize);
        if (s != flOK) {
            printFailure('3', rootDir, name, "Append failed, flWriteFile(), flStatus: ", s);
            result = ERR_DEVIO;
        }
    }
    // The handle is closed after a failed write too. A close error is reported only if the write
    // succeeded, so the first failure is the one printed.
    s = closeHandle(h);
    if (s != flOK && result == 0) {
        printFailure('4', rootDir, name, "Append failed, flCloseFile(), flStatus: ", s);
        result = ERR_DEVIO;
    }
    return result;
}

// Writes data at startPosition and creates the file if it does not exist. If the file ends before
// that position, the gap is filled with zero bytes first.
int fileSystem_updateFile(const char *name, const uint8_t *data, uint32_t dataSize,
                          uint32_t startPosition) {
    if (!mounted)
        return ERR_NODEV;
    FS_ASSERT(name && (data || dataSize == 0), "name && (data || dataSize == 0)");
    if (!name || (!data && dataSize))
        return ERR_INVAL;
    FLWchar path[pathChars];
    if (!nameValid(name) || !pathOf(rootDir, name, path))
        return ERR_INVAL;
    if (startPosition > 2147483647u)
        return ERR_RANGE;
    FLHandle h = 0;
    FLStatus s = openFile(path, ACCESS_READ_WRITE, &h);
    // Creation is requested only after a plain open has found no file, so the first attempt on an
    // existing file never asks for it.
    if (s == flFileNotFound)
        s = openFile(path, ACCESS_READ_WRITE | ACCESS_CREATE, &h);
    if (s != flOK)
        return ERR_DEVIO;
    if (startPosition != 0) {
        uint32_t end = 0;
        if (seekFile(h, FL_SEEK_END, 0, &end) != flOK) {
            closeHandle(h);
            return ERR_DEVIO;
        }
        if (end < startPosition) {
            uint32_t missing = startPosition - end;
            // One zero block of at most 4096 bytes serves for the whole gap. With a file of 10
            // bytes and a start of 5000, 4990 bytes are missing and are written as 4096 and then
            // 894.
            uint32_t piece = missing < maxTrailingZeros ? missing : uint32_t(maxTrailingZeros);
            uint8_t *zeros = static_cast<uint8_t *>(callocWrap(piece, 1));
            if (!zeros) {
                closeHandle(h);
                return ERR_NOMEM;
            }
            while (missing && s == flOK) {
                uint32_t n = missing < piece ? missing : piece;
                s = writeBytes(h, zeros, n);
                missing -= n;
            }
            freeWrap(zeros);
            if (s != flOK) {
                closeHandle(h);
                return ERR_DEVIO;
            }
        }
    }
    // Needed when the file already reached past startPosition, because the size check above then
    // left the position at the end of the file.
    if (seekFile(h, FL_SEEK_START, int32_t(startPosition), nullptr) != flOK) {
        closeHandle(h);
        return ERR_DEVIO;
    }
    if (dataSize && writeBytes(h, data, dataSize) != flOK) {
        closeHandle(h);
        return ERR_DEVIO;
    }
    if (closeHandle(h) != flOK)
        return ERR_DEVIO;
    return 0;
}

// ---- renaming, splitting, joining -----------------------------------------------------------

int fileSystem_renameFile(const char *oldName, const char *newName) {
    if (!mounted)
        return ERR_NODEV;
    FS_ASSERT(oldName && newName, "oldName && newName");
    if (!oldName || !newName)
        return ERR_INVAL;
    FLWchar from[pathChars], to[pathChars];
    if (!nameValid(oldName) || !nameValid(newName) || !pathOf(rootDir, oldName, from) ||
        !pathOf(rootDir, newName, to)) {
        char line[96];
        std::snprintf(line, sizeof line,
                      "fileSystem_renameFile: convert file names to unicode failed %d\n",
                      ERR_INVAL);
        utility_printStrNoCR(line);
        return ERR_INVAL;
    }
    IOreq r{};
    r.irPath = from;
    r.irData = to;
    if (bdCall(FL_RENAME_FILE, &r) != flOK)
        return ERR_DEVIO;
    return 0;
}

// Splits name at offset dataSize and puts the second part into splitName. The seek sets the split
// point, since the split request itself carries only the handle and the new path.
int fileSystem_splitFile(const char *name, const char *splitName, uint32_t dataSize) {
    if (!mounted) {
        utility_printStrNoCR("Write Failed, disk not mounted.\r\n");
        return ERR_NODEV;
    }
    if (!nameValid(name) || !nameValid(splitName))
        return ERR_INVAL;
    // A split at 0 would leave nothing in the first file, so the whole file is renamed instead.
    if (dataSize == 0)
        return fileSystem_renameFile(name, splitName) == 0 ? 0 : ERR_DEVIO;
    FLWchar path[pathChars], splitPath[pathChars];
    if (!pathOf(rootDir, name, path) || !pathOf(rootDir, splitName, splitPath))
        return ERR_INVAL;
    FLHandle h = 0;
    FLStatus s = openFile(path, ACCESS_READ_WRITE, &h);
    if (s != flOK) {
        printFailure('A', rootDir, name, "Split failed, flOpenFile(), flStatus: ", s);
        return ERR_DEVIO;
    }
    // For an offset above the signed limit the seek is skipped and s is still flOK, so
    // flBadParameter is printed in its place.
    if (dataSize > 2147483647u ||
        (s = seekFile(h, FL_SEEK_START, int32_t(dataSize), nullptr)) != flOK) {
        printFailure(0, rootDir, name,
                     "Split failed, flSeekFile(), flStatus: ", s == flOK ? flBadParameter : s);
        closeHandle(h);
        return ERR_DEVIO;
    }
    IOreq r{};
    r.irHandle = h;
    r.irPath = splitPath;
    FLStatus split = bdCall(FL_SPLIT_FILE, &r);
    uint32_t status = uint32_t(split);
    // On success the kit has replaced irHandle with the handle of the new file, so two handles
    // need closing. On failure only h is open.
    if (split == flOK)
        status |= uint32_t(closeHandle(r.irHandle));
    // The statuses are combined with OR, so one failure is enough to make the result differ from
    // flOK. If several steps fail, the printed value is a mix of their codes.
    status |= uint32_t(closeHandle(h));
    if (status != flOK) {
        printFailure('C', rootDir, name, "Split failed, flStatus: ", FLStatus(status));
        return ERR_DEVIO;
    }
    return 0;
}

// Joins secondFile to firstFile. Only the first is opened here; the second is handed to the kit by
// path. The printed path on failure is that of the second file.
int fileSystem_joinFile(const char *firstFile, const char *secondFile) {
    if (!mounted) {
        utility_printStrNoCR("Write Failed, disk not mounted.\r\n");
        return ERR_NODEV;
    }
    if (!nameValid(firstFile) || !nameValid(secondFile))
        return ERR_INVAL;
    FLWchar first[pathChars], second[pathChars];
    if (!pathOf(rootDir, firstFile, first) || !pathOf(rootDir, secondFile, second))
        return ERR_INVAL;
    FLHandle h = 0;
    uint32_t status = uint32_t(openFile(first, ACCESS_READ_WRITE, &h));
    if (status == flOK) {
        IOreq r{};
        r.irHandle = h;
        r.irPath = second;
        status |= uint32_t(bdCall(FL_JOIN_FILE, &r));
        status |= uint32_t(closeHandle(h));
    }
    if (status != flOK) {
        printFailure('C', rootDir, secondFile, "Join failed, flStatus: ", FLStatus(status));
        return ERR_DEVIO;
    }
    return 0;
}

// ---- erasing --------------------------------------------------------------------------------

int fileSystem_eraseFileEx(const char *directoryName, const char *name) {
    if (!mounted)
        return ERR_NODEV;
    FS_ASSERT(directoryName && name, "directoryName && name");
    FLWchar path[pathChars];
    if (!directoryName || !directoryValid(directoryName) || !nameValid(name) ||
        !pathOf(directoryName, name, path)) {
        utility_printStrNoCR("fileSystem_eraseFile: failed to convert file name to unicode\n");
        return ERR_INVAL;
    }
    IOreq r{};
    r.irPath = path;
    if (bdCall(FL_DELETE_FILE, &r) != flOK)
        return ERR_NODATA;
    return 0;
}

int fileSystem_eraseFile(const char *name) {
    return fileSystem_eraseFileEx(rootDir, name);
}

// Tries every collected file even after a failure. The results are combined with OR: 0 means that
// all files were erased, while a nonzero value may be a mix of several codes. An empty directory
// gives ERR_NODATA.
int fileSystem_eraseAllFilesEx(const char *directoryName) {
    if (!mounted)
        return ERR_NODEV;
    if (!directoryValid(directoryName))
        return ERR_INVAL;
    NameList l = collectNames(directoryName);
    int result = l.count ? 0 : ERR_NODATA;
    for (uint32_t i = 0; i < l.count; ++i)
        result |= fileSystem_eraseFileEx(directoryName, l.names[i]);
    if (!l.complete)
        result |= ERR_NOMEM;
    namesFree(l);
    return result;
}

int fileSystem_eraseAllFiles() {
    return fileSystem_eraseAllFilesEx(rootDir);
}

// Erases the root files that start with bName and end with extName. Either text may be empty and
// then matches every name.
int fileSystem_eraseBasename(const char *bName, const char *extName) {
    if (!mounted)
        return ERR_NODEV;
    if (!bName || !extName)
        return ERR_INVAL;
    return eraseMatching([&](const char *n) {
        // The length test keeps the two parts from overlapping. With "logs" and "s.txt", the name
        // "logs.txt" passes both text tests but has only 8 of the 9 characters needed, so it is
        // kept.
        return std::strlen(n) >= std::strlen(bName) + std::strlen(extName) &&
               startsWith(n, bName) && endsWith(n, extName);
    });
}

int fileSystem_eraseRules() {
    if (!mounted)
        return ERR_NODEV;
    return eraseMatching([](const char *n) {
        return std::strlen(n) > 3 && startsWith(n, rulesPrefix) && endsWith(n, rulesSuffix);
    });
}

int fileSystem_eraseParts() {
    if (!mounted)
        return ERR_NODEV;
    return eraseMatching([](const char *n) { return fileSystem_isPartFile(n); });
}

// ---- other ----------------------------------------------------------------------------------

int fileSystem_getLastLogFileNumber() {
    int last = -1;
    NameList l = collectNames(rootDir);
    const size_t prefix = std::strlen(logfilePrefix);
    for (uint32_t i = 0; i < l.count; ++i) {
        const char *n = l.names[i];
        if (std::strncmp(n, logfilePrefix, prefix) != 0)
            continue;
        int number = 0;
        // Checking the limit before each step keeps number at 999999999 or less, which fits in an
        // int; further digits are ignored.
        for (const char *p = n + prefix; *p >= '0' && *p <= '9' && number < 100000000; ++p)
            number = number * 10 + (*p - '0');
        if (number > last)
            last = number;
    }
    namesFree(l);
    return last;
}

// A null name gives ERR_NODEV, the same code as an unmounted volume. Otherwise the result is that
// of the protocol's send function.
int fileSystem_uploadFile(const char *name) {
    if (!mounted || !name)
        return ERR_NODEV;
    return protocol_sendFileToHost(name);
}

// Clears only the state in memory. The flash is not touched and an open search is dropped without
// being closed, so fileSystem_open has to run again before files can be used.
void fileSystem_testReset() {
    mounted = false;
    validFindHandle = false;
    findHandle = 0;
    nameBuf[0] = 0;
}
