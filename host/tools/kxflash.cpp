// kxflash: the reader's files in a flash image of kxreader (--flash FILE),
// read and written by the firmware's own file-system kit, its glue and the
// serial flash drivers on the simulated chip.
//
//   kxflash FILE ls              the files of "/fs/": size and name
//   kxflash FILE cat NAME        a file's bytes to the standard output
//   kxflash FILE put NAME SRC    SRC's bytes (- : the standard input) as NAME
//   kxflash FILE check           the volume's consistency (every byte read)
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Norvane/storage/kit/flkit.h"
#include "common/os/osCommon.h"
#include "common/start.h"
#include "cpu/cpu_hv3310.h"
#include "drivers/spiFlash/mx25l12855f.h"
#include "drivers/spiFlash/spiFlash.h"
#include "drivers/spiFlash/w25q128jv.h"
#include "drivers/ssp/ssp_hv3310.h"
#include "drivers/timer/timer_hv3310.h"
#include "drivers/uart/uart_hv3310.h"
#include "interrupt/interrupt.h"
#include "sim.h"
#include "trueffs/flcustom.h"
#include "common/init/initCommon.h"

namespace {

// Each run does one command against one image and ends. main checks the argument count, bootOn
// maps the image and starts the simulated chip, and the command then mounts the volume and sends
// its requests through bdCall, each in an IOreq that carries path, handle, buffer and length in
// and results back. bootOn must come before a mount, and a mount before a file request. Errors
// leave through fail, which ends the process with status 1, so the code after a check can rely on
// it having passed.
const char usage[] =
    "usage: kxflash FILE ls | cat NAME | put NAME SRC | check\n"
    "  FILE   a flash image of kxreader --flash (1 MB parallel NOR, then 16 MB serial flash)\n"
    "  ls     the files of the reader's directory: size and name, one a line\n"
    "  cat    a file's bytes to the standard output\n"
    "  put    SRC's bytes (- : the standard input) as the file NAME; a blank image\n"
    "         gets a volume first, as the reader gives it one\n"
    "  check  the volume read whole: its directory, every file's bytes, its units\n"
    "exit status: 0 done, 1 failed (no volume, no such file, not consistent), 2 usage\n";

// Ends in a slash so that cat and put can append a checked name directly: "a.txt" becomes
// "/fs/a.txt".
const char rootDir[] = "/fs/";

// std::exit flushes the standard output, so bytes cat has already written still come out before
// the failure status.
[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "kxflash: %s\n", what.c_str());
    std::exit(1);
}

// Each byte becomes one unit, with no UTF-8 decoding: the bytes C3 A9 give the two units 0x00C3
// and 0x00A9. The uint8_t cast keeps bytes from 0x80 up from being sign-extended where char is
// signed. list narrows names the opposite way, so a name prints as the bytes it was put with.
std::vector<FLWchar> wide(const std::string &path) {
    std::vector<FLWchar> w;
    for (char c : path)
        w.push_back(uint8_t(c));
    w.push_back(0);
    return w;
}

std::string statusText(FLStatus s) {
    switch (s) {
    case flFileNotFound:
        return "no such file";
    case flBadFormat:
        return "no volume in the image (blank or another layout)";
    case flDataError:
        return "a volume whose directory cannot be read";
    case flUnknownMedia:
        return "no serial flash";
    case flNoSpaceInVolume:
        return "no room in the volume";
    case flBadName:
        return "not a file name";
    default:
        return "file-system status " + std::to_string(int(s));
    }
}

// A name of the reader's directory: what the reader itself would take.
void checkName(const std::string &name) {
    // Refusing both slashes keeps the name directly inside rootDir, and "." and ".." would mean
    // directories. Bytes from 0x80 up pass; control characters and 0x7F do not.
    bool ok = !name.empty() && name.size() <= flMaxNameLength && name != "." && name != "..";
    for (unsigned char c : name)
        ok &= c >= 0x20 && c != 0x7F && c != '/' && c != '\\';
    if (!ok)
        fail("'" + name + "' is not a file name");
}

// Power on the simulated chip over the image and bring the serial flash
// up as the reader's low-level start-up does.
void bootOn(const std::string &path) {
    std::string error;
    if (!sim_flashMapFile(path.c_str(), &error))
        fail(error);
    SimConfig cfg;
    cfg.echoConsole = false;
    cfg.reportHalt = false;
    sim_powerOn(cfg);
    // With no entries set, control comes back from reset() and the lines below do the start-up
    // themselves. Interrupts are enabled only once the interrupt, timer and os layers are
    // initialised.
    start_setEntries(nullptr, nullptr);
    reset();
    interrupt_init();
    timer_init();
    os_init();
    cpu_enableInterrupts();
    uart_init(1);
    init_serialFlash();
    if (spiFlash_open() != 0)
        fail("the serial flash does not answer");
    // Set before any command reaches flInit. The two values add up to 0x1000000, the 16 MB that
    // usage gives for the serial flash.
    flSetBaseAddress(0x400000, 0xC00000);
}

// Returns the first status that is not flOK, so the caller can tell a blank image (flBadFormat)
// from other failures.
FLStatus mount() {
    FLStatus s = flInit();
    if (s != flOK)
        return s;
    IOreq r{};
    return bdCall(FL_MOUNT_VOLUME, &r);
}

// Formatting does not leave the volume mounted, so a success goes through mount() again, flInit
// included. The request only points at params, and params at bdtl, so both must live until bdCall
// returns.
FLStatus formatAndMount() {
    BDTLPartitionFormatParams bdtl{};
    bdtl.noOfSpareUnits = 2;
    bdtl.volumeLabel = "kx4270";
    FormatParams2 params{};
    params.percentUse = 98;
    params.noOfBDTLPartitions = 1;
    params.BDTLPartitionInfo = &bdtl;
    IOreq r{};
    r.irFlags = TL_FORMAT | TL_LEAVE_BINARY_AREA;
    r.irData = &params;
    FLStatus s = bdCall(BD_FORMAT_PHYSICAL_DRIVE, &r);
    return s == flOK ? mount() : s;
}

void mountOrFail() {
    FLStatus s = mount();
    if (s != flOK)
        fail(statusText(s));
}

int list() {
    mountOrFail();
    std::vector<FLWchar> dir = wide(rootDir);
    // The kit's limit is in bytes, hence the division to get a count of units.
    FLWchar name[flLongNameBufferBytes / sizeof(FLWchar)];
    FLFileInfo info{};
    // Every find call reports the name through this pointer, so name holds the current entry only
    // until the next call.
    info.longName = name;
    IOreq r{};
    r.irPath = dir.data();
    r.irData = &info;
    FLStatus s = bdCall(FL_FIND_FIRST_FILE, &r);
    if (s == flPathNotFound)
        return 0; // a volume without the reader's directory holds none of its files
    FLHandle h = r.irHandle;
    while (s == flOK) {
        std::string n;
        for (int i = 0; name[i]; ++i)
            n += char(name[i]);
        if (n != "." && n != ".." && !(info.attributes & FL_ATTR_DIRECTORY))
            std::printf("%10u  %s\n", unsigned(info.size), n.c_str());
        // The request is cleared before reuse so nothing from the previous call is carried over;
        // only the search handle, saved in h, goes on.
        r = IOreq{};
        r.irHandle = h;
        r.irData = &info;
        s = bdCall(FL_FIND_NEXT_FILE, &r);
    }
    return 0;
}

int cat(const std::string &name) {
    checkName(name);
    mountOrFail();
    std::vector<FLWchar> path = wide(rootDir + name);
    IOreq r{};
    r.irPath = path.data();
    FLStatus s = bdCall(FL_OPEN_FILE, &r);
    if (s != flOK)
        fail(name + ": " + statusText(s));
    FLHandle h = r.irHandle;
    std::vector<char> buf(65536);
    for (;;) {
        r = IOreq{};
        r.irHandle = h;
        r.irData = buf.data();
        r.irLength = int32_t(buf.size());
        s = bdCall(FL_READ_FILE, &r);
        if (s != flOK)
            fail(name + ": " + statusText(s));
        // A successful read of zero bytes marks the end. With full reads, a file of 150000 bytes
        // comes as 65536, 65536 and 18928, then 0.
        if (r.irLength == 0)
            break;
        if (std::fwrite(buf.data(), 1, size_t(r.irLength), stdout) != size_t(r.irLength))
            fail("cannot write the standard output");
    }
    r = IOreq{};
    r.irHandle = h;
    bdCall(FL_CLOSE_FILE, &r);
    // Output may still sit in the stdio buffer, so a full disk can show up only at this flush; the
    // exit status has to include it.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

std::vector<char> readSource(const std::string &src) {
    FILE *f = src == "-" ? stdin : std::fopen(src.c_str(), "rb");
    if (!f)
        fail(src + ": " + std::strerror(errno));
    std::vector<char> data;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.insert(data.end(), buf, buf + n);
    // fread returns 0 both at the end and on an error, and only ferror tells them apart. It must
    // be asked before fclose ends the stream.
    bool bad = std::ferror(f);
    if (f != stdin)
        std::fclose(f);
    if (bad)
        fail(src + ": cannot read");
    // put passes the size as an int32_t, whose largest value is 0x7FFFFFFF; anything longer would
    // turn negative.
    if (data.size() > 0x7FFFFFFFu)
        fail(src + ": too big");
    return data;
}

int put(const std::string &name, const std::string &src) {
    checkName(name);
    // The source is read whole before the mount, so an unreadable one ends the run before a volume
    // is formatted or a file opened.
    std::vector<char> data = readSource(src);
    FLStatus s = mount();
    // Only flBadFormat leads to a format. Any other failure, such as flDataError, stops below, so
    // a damaged volume is not replaced by an empty one.
    if (s == flBadFormat)
        s = formatAndMount();
    if (s != flOK)
        fail(statusText(s));
    std::vector<FLWchar> dir = wide(rootDir), path = wide(rootDir + name);
    IOreq r{};
    r.irPath = dir.data();
    s = bdCall(FL_MAKE_DIR, &r);
    // From the second put on the directory is normally there already, which is no error.
    if (s != flOK && s != flFileAlreadyExists)
        fail(statusText(s));
    r = IOreq{};
    r.irPath = path.data();
    r.irFlags = ACCESS_READ_WRITE | ACCESS_CREATE;
    s = bdCall(FL_OPEN_FILE, &r);
    if (s != flOK)
        fail(name + ": " + statusText(s));
    FLHandle h = r.irHandle;
    FLStatus w = flOK;
    // An empty source skips the write; the open and close alone make the request.
    if (!data.empty()) {
        r = IOreq{};
        r.irHandle = h;
        r.irData = data.data();
        r.irLength = int32_t(data.size());
        w = bdCall(FL_WRITE_FILE, &r);
    }
    r = IOreq{};
    r.irHandle = h;
    // The handle is closed even after a failed write, and both statuses count. If both fail, the
    // write's is reported, being the earlier cause.
    FLStatus c = bdCall(FL_CLOSE_FILE, &r);
    if (w != flOK || c != flOK)
        fail(name + ": " + statusText(w != flOK ? w : c) + " (the file is as it was)");
    return 0;
}

int check() {
    mountOrFail();
    FLCheckReport report{};
    IOreq r{};
    r.irData = &report;
    r.irFlags = FL_CHECK_DATA;
    FLStatus s = bdCall(FL_CHECK_VOLUME, &r);
    // A bad status here means the check itself could not be done; inconsistencies it found are
    // counted in report.problems, and the totals are printed in that case too.
    if (s != flOK)
        fail(statusText(s));
    std::printf("files %u, directories %u, bytes %u\n", unsigned(report.files),
                unsigned(report.directories), unsigned(report.fileBytes));
    std::printf("units %u of 64 KB, %u holding file data, %u bytes free\n", unsigned(report.units),
                unsigned(report.dataUnits), unsigned(report.freeBytes));
    std::printf("newest commit %u, erase counts %u to %u\n", unsigned(report.commitSeq),
                unsigned(report.eraseCountMin), unsigned(report.eraseCountMax));
    if (report.problems) {
        std::printf("%u problems, the first: %s\n", unsigned(report.problems), report.firstProblem);
        return 1;
    }
    std::printf("consistent\n");
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (args.size() < 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::string &file = args[0], &command = args[1];
    // The count includes the image and the command: "img put a.txt -" is 4. Zero marks an unknown
    // command.
    size_t want = command == "ls" || command == "check" ? 2
                  : command == "cat"                    ? 3
                  : command == "put"                    ? 4
                                                        : 0;
    if (!want || args.size() != want) {
        std::fputs(usage, stderr);
        return 2;
    }
    struct stat st {};
    // The commands that only read need an existing image. put is let through, leaving a missing
    // file to sim_flashMapFile.
    if (command != "put" && stat(file.c_str(), &st) != 0)
        fail(file + ": " + std::strerror(errno));
    bootOn(file);
    if (command == "ls")
        return list();
    if (command == "cat")
        return cat(args[2]);
    if (command == "put")
        return put(args[2], args[3]);
    return check();
}
