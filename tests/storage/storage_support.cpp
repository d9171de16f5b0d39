/*
 * Turns the kit's request-block interface into whole-file helpers for the storage tests, and does
 * the same for the file-system wrapper. The kit helpers fill an IOreq, pass it to bdCall and hand
 * back the kit's status, so a test can expect a failure as easily as a success. A region has to be
 * chosen with kitInit, then formatted if blank, then mounted, before files can be used. The
 * wrapper helpers go through fileSystem_open instead and report trouble in the returned text.
 */
#include "storage_support.h"

#include <cstring>

#include "sim.h"

namespace storagetest {

// Widens byte by byte without decoding; the uint8_t cast keeps characters above 0x7F from being
// sign-extended. The result must outlive the request that points into it.
std::vector<FLWchar> wide(const std::string &path) {
    std::vector<FLWchar> w;
    for (char c : path)
        w.push_back(uint8_t(c));
    w.push_back(0);
    return w;
}

// Repeatable for the same size and seed, so tests can rebuild the expected bytes instead of
// keeping them. A shorter pattern is a prefix of a longer one with the same seed.
std::string pattern(uint32_t size, uint32_t seed) {
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (uint32_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are used because the low bits of such a generator repeat after very few
        // steps.
        s[i] = char(x >> 16);
    }
    return s;
}

void KitBoard::SetUp() {
    FlashBoard::SetUp();
    ASSERT_EQ(spiFlash_open(), 0);
}

// Only the flash driver is reopened here; the caller must run kitInit and kitMount, or
// mountWrapper, again before touching files.
void KitBoard::powerCycle() {
    boot();
    ASSERT_EQ(spiFlash_open(), 0);
}

FLStatus KitBoard::kitInit(uint32_t base, uint32_t size) {
    flSetBaseAddress(base, size);
    return flInit();
}

FLStatus KitBoard::kitFormat(uint32_t percentUse, uint32_t spareUnits) {
    BDTLPartitionFormatParams bdtl{};
    bdtl.noOfSpareUnits = spareUnits;
    bdtl.volumeLabel = "test";
    FormatParams2 params{};
    params.percentUse = percentUse;
    params.noOfBDTLPartitions = 1;
    params.BDTLPartitionInfo = &bdtl;
    IOreq r{};
    r.irFlags = TL_FORMAT;
    r.irData = &params;
    return bdCall(BD_FORMAT_PHYSICAL_DRIVE, &r);
}

FLStatus KitBoard::kitMount() {
    IOreq r{};
    return bdCall(FL_MOUNT_VOLUME, &r);
}

FLStatus KitBoard::kitWrite(const std::string &path, const std::string &content) {
    std::vector<FLWchar> w = wide(path);
    IOreq r{};
    r.irPath = w.data();
    r.irFlags = ACCESS_READ_WRITE | ACCESS_CREATE;
    FLStatus s = bdCall(FL_OPEN_FILE, &r);
    if (s != flOK)
        return s;
    FLHandle h = r.irHandle;
    // Empty content skips the write: opening with ACCESS_CREATE and closing is enough to make the
    // file.
    if (!content.empty()) {
        r = IOreq{};
        r.irHandle = h;
        r.irData = const_cast<char *>(content.data());
        r.irLength = int32_t(content.size());
        s = bdCall(FL_WRITE_FILE, &r);
    }
    // The close runs even after a failed write, so the handle is not leaked. Its status counts
    // too, because a writer's changes are committed at close; an earlier error takes precedence.
    r = IOreq{};
    r.irHandle = h;
    FLStatus c = bdCall(FL_CLOSE_FILE, &r);
    return s != flOK ? s : c;
}

FLStatus KitBoard::kitAppend(const std::string &path, const std::string &content) {
    std::vector<FLWchar> w = wide(path);
    IOreq r{};
    r.irPath = w.data();
    r.irFlags = ACCESS_READ_WRITE;
    FLStatus s = bdCall(FL_OPEN_FILE, &r);
    if (s != flOK)
        return s;
    FLHandle h = r.irHandle;
    // Clearing the request leaves irLength at 0, so the seek lands exactly at the end of the file.
    r = IOreq{};
    r.irHandle = h;
    r.irFlags = FL_SEEK_END;
    s = bdCall(FL_SEEK_FILE, &r);
    if (s == flOK) {
        r = IOreq{};
        r.irHandle = h;
        r.irData = const_cast<char *>(content.data());
        r.irLength = int32_t(content.size());
        s = bdCall(FL_WRITE_FILE, &r);
    }
    r = IOreq{};
    r.irHandle = h;
    FLStatus c = bdCall(FL_CLOSE_FILE, &r);
    return s != flOK ? s : c;
}

FLStatus KitBoard::kitRead(const std::string &path, std::string *content) {
    std::vector<FLWchar> w = wide(path);
    IOreq r{};
    r.irPath = w.data();
    FLStatus s = bdCall(FL_OPEN_FILE, &r);
    if (s != flOK)
        return s;
    FLHandle h = r.irHandle;
    r = IOreq{};
    r.irHandle = h;
    r.irFlags = FL_SEEK_END;
    s = bdCall(FL_SEEK_FILE, &r);
    // The seek to the end hands back the new position in irLength, which is the file's size.
    uint32_t size = uint32_t(r.irLength);
    if (s == flOK) {
        r = IOreq{};
        r.irHandle = h;
        s = bdCall(FL_SEEK_FILE, &r);
    }
    content->assign(size, '\0');
    if (s == flOK && size) {
        r = IOreq{};
        r.irHandle = h;
        r.irData = content->data();
        r.irLength = int32_t(size);
        s = bdCall(FL_READ_FILE, &r);
        // A short read comes back as flOK with a smaller irLength, so it is turned into an error
        // here.
        if (s == flOK && uint32_t(r.irLength) != size)
            s = flGeneralFailure;
    }
    r = IOreq{};
    r.irHandle = h;
    FLStatus c = bdCall(FL_CLOSE_FILE, &r);
    return s != flOK ? s : c;
}

std::vector<std::string> KitBoard::kitList(const std::string &dir) {
    std::vector<std::string> out;
    std::vector<FLWchar> w = wide(dir);
    FLWchar name[flLongNameBufferBytes / 2];
    FLFileInfo info{};
    info.longName = name;
    IOreq r{};
    r.irPath = w.data();
    r.irData = &info;
    FLStatus s = bdCall(FL_FIND_FIRST_FILE, &r);
    FLHandle h = r.irHandle;
    // Any status other than flOK ends the loop, so a missing directory and an empty root both give
    // an empty list.
    while (s == flOK) {
        std::string n;
        for (int i = 0; name[i]; ++i)
            n += char(name[i]);
        out.push_back(n);
        r = IOreq{};
        r.irHandle = h;
        r.irData = &info;
        s = bdCall(FL_FIND_NEXT_FILE, &r);
    }
    return out;
}

FLCheckReport KitBoard::kitCheck(bool readData) {
    FLCheckReport report{};
    IOreq r{};
    r.irData = &report;
    r.irFlags = readData ? uint32_t(FL_CHECK_DATA) : 0u;
    EXPECT_EQ(bdCall(FL_CHECK_VOLUME, &r), flOK);
    EXPECT_EQ(report.problems, 0u) << report.firstProblem;
    return report;
}

void KitBoard::mountWrapper() {
    fileSystem_open();
    ASSERT_TRUE(fileSystem_isMounted()) << console();
}

Files KitBoard::wrapperFiles() {
    std::vector<std::string> names;
    // Names are copied out before any file is read, so the reads cannot disturb the wrapper's
    // search, which keeps its own position.
    for (const char *n = fileSystem_findFirst(); n; n = fileSystem_findNext())
        names.push_back(n);
    Files out;
    for (const std::string &n : names)
        out[n] = wrapperRead(n);
    return out;
}

std::string KitBoard::wrapperRead(const std::string &name) {
    uint32_t size = 0;
    // With a null buffer the call only reports the size, which the second call then uses as its
    // buffer length.
    if (fileSystem_readFile(name.c_str(), nullptr, &size, 0) != 0)
        return "<missing>";
    std::string s(size, '\0');
    uint32_t got = size;
    if (fileSystem_readFile(name.c_str(), reinterpret_cast<uint8_t *>(s.data()), &got, 0) != 0)
        return "<unreadable>";
    s.resize(got);
    return s;
}

std::string KitBoard::console() const {
    return sim_debugOutput();
}

} // namespace storagetest
