// The volume on the flash: unit headers, the directory log and its
// commits, mounting, formatting, the data units and their reclaiming.
#include <cstring>

#include "Norvane/storage/kit/flinternal.h"

namespace flkit {

namespace {

// ---- bytes on the flash: little-endian ------------------------------------------------------

uint32_t get32(const uint8_t *p) {
    // Each byte is widened before its shift, because a plain int shifted by 24 could run into the
    // sign bit. The bytes 78 56 34 12 give 0x12345678, whatever byte order or alignment the
    // processor uses.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t get16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}
void put32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
void put16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
uint32_t pad4(uint32_t n) {
    // Multiples of 4 stay as they are: 0 gives 0, 5 gives 8 and 8 gives 8. walkRecords refuses a
    // record whose size is no multiple of 4, so names have to be padded with this.
    return (n + 3) & ~3u;
}

uint32_t unitAddress(uint32_t u) {
    // With 64 KiB units, unit 3 begins at 0x30000. The number isn't checked here, so one that was
    // read from the flash must be compared with vol.units first.
    return u * vol.unitBytes;
}

// ---- unit headers ---------------------------------------------------------------------------

struct HeaderInfo {
    // The other fields count only when this is true; a header that fails a test in parseHeader
    // leaves them all zero.
    bool valid;
    uint8_t kind;
    uint32_t eraseCount;
    uint32_t revision;
};

// Magic, layout version and the CRC over the first 28 bytes must all match, and the kind must be
// one of the two known ones, before a single field is taken over. The volume id that buildHeader
// stores is not compared.
HeaderInfo parseHeader(const uint8_t *p) {
    HeaderInfo h{};
    if (get32(p) != unitMagic || p[5] != layoutVersion || get32(p + 28) != crc32(0, p, 28))
        return h;
    if (p[4] != unitKindMeta && p[4] != unitKindData)
        return h;
    h.valid = true;
    h.kind = p[4];
    h.eraseCount = get32(p + 8);
    h.revision = get32(p + 12);
    return h;
}

// Bytes that no field sets, such as 6, 7 and 20 to 27, stay 0xFF and are covered by the CRC too.
// The CRC goes in last because it needs the 28 bytes before it in their final form. Offsets must
// change here and in parseHeader together.
void buildHeader(uint8_t *p, uint8_t kind, uint32_t eraseCount, uint32_t revision) {
    std::memset(p, 0xFF, unitHeaderBytes);
    put32(p, unitMagic);
    p[4] = kind;
    p[5] = layoutVersion;
    put32(p + 8, eraseCount);
    put32(p + 12, revision);
    put32(p + 16, vol.volumeId);
    put32(p + 28, crc32(0, p, 28));
}

// Whether a range reads erased.
bool rangeBlank(uint32_t address, uint32_t length, bool *blank) {
    *blank = true;
    // The return value tells whether the flash could be read at all. When it is false, *blank is
    // still true and means nothing, so callers have to look at the return value first. A length of
    // 0 counts as blank.
    while (length && *blank) {
        // One step goes no further than the next unit boundary, so no mapped piece spans two
        // units. With 4096-byte units, 200 bytes at address 4000 are looked at as 96 and then 104.
        uint32_t window = vol.unitBytes - address % vol.unitBytes;
        uint32_t n = length < window ? length : window;
        const uint8_t *p = vol.flash.map(&vol.flash, address, n);
        if (!p)
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            if (p[i] != 0xFF) {
                *blank = false;
                break;
            }
        }
        address += n;
        length -= n;
    }
    return true;
}

// Erases a unit and writes its header: the unit is then the caller's. A
// unit that never carried a header of the kit and reads erased from end to
// end (a new chip's) is taken as it is.
FLStatus prepareUnit(uint32_t u, uint8_t kind, uint32_t revision) {
    // From here on the flash may differ from the headers scanHeaders has read, so the next mount
    // must read them again.
    vol.headersFresh = false;
    bool blank = false;
    // A unit that has a valid header is not searched but goes straight to the erase. A failed read
    // counts as not blank, so it leads to an erase as well.
    if (!vol.unit[u].headerValid && !rangeBlank(unitAddress(u), vol.unitBytes, &blank))
        blank = false;
    // Cleared before the erase, so a failure at any later step leaves the unit marked as having no
    // header.
    vol.unit[u].headerValid = false;
    if (!blank) {
        if (vol.flash.erase(&vol.flash, u, 1) != flOK) {
            // The mark keeps pickFreeUnit away from the unit. It lives in RAM only; nothing on the
            // flash records it.
            vol.unit[u].state = unitBad;
            return flWriteFault;
        }
        // The erase has just wiped the count on the flash, so it goes on from the one in RAM and
        // returns to the flash with the new header. A blank unit taken as it is keeps its count.
        ++vol.unit[u].eraseCount;
    }
    vol.unit[u].kind = kind;
    vol.unit[u].revision = revision;
    uint8_t header[unitHeaderBytes];
    buildHeader(header, kind, vol.unit[u].eraseCount, revision);
    if (vol.flash.write(&vol.flash, unitAddress(u), header, unitHeaderBytes) != flOK)
        return flWriteFault;
    vol.unit[u].headerValid = true;
    return flOK;
}

// ---- which units are in use -----------------------------------------------------------------

void markExtents(bool *used, const ExtentList &list) {
    for (uint32_t i = 0; i < list.count; ++i) {
        // Numbers outside the volume are skipped, so they can't write past the end of the array.
        if (list.items[i].unit < vol.units)
            used[list.items[i].unit] = true;
    }
}

// Units that must not be erased now: the directory log, the open unit,
// those with committed data (as on the flash and as in RAM), those of data
// written but not yet committed, and those that failed.
void unitsInUse(bool *used) {
    // live and the node extents are both needed. live is recounted only by a mount or a commit, so
    // it still holds units a node has given up in RAM while the log on the flash names them; the
    // extents add what nodes have gained since. The array must have maxUnits entries.
    std::memset(used, 0, maxUnits);
    for (uint32_t u = 0; u < vol.units; ++u)
        used[u] =
            vol.unit[u].state == unitMeta || vol.unit[u].state == unitBad || vol.unit[u].live > 0;
    if (vol.openUnit != noUnit)
        used[vol.openUnit] = true;
    for (uint32_t i = 0; i < vol.nodeCount; ++i)
        markExtents(used, vol.nodes[i]->extents);
    for (const Handle &h : vol.handles) {
        if (h.kind == handleFile)
            markExtents(used, h.pending);
    }
    // An active list is one still being built, such as the new extents in relocateUnit. No node
    // names it yet, so without this step its units could be picked and erased halfway through the
    // copy.
    for (uint32_t i = 0; i < vol.activeCount; ++i)
        markExtents(used, *vol.active[i]);
}

// Units holding data of a call or handle in progress: not to be reclaimed.
void unitsPinned(bool *pinned) {
    // relocateUnit rewrites the extents of nodes only. Pending and active lists would go on
    // pointing at the old place, so a unit they name must not be moved.
    std::memset(pinned, 0, maxUnits);
    for (const Handle &h : vol.handles) {
        if (h.kind == handleFile)
            markExtents(pinned, h.pending);
    }
    for (uint32_t i = 0; i < vol.activeCount; ++i)
        markExtents(pinned, *vol.active[i]);
}

// The least worn unit free for use, or noUnit; the reserve is left alone
// unless `useReserve`.
uint16_t pickFreeUnit(bool useReserve) {
    // Free units are counted in the same pass that looks for the lowest erase count. The
    // comparison is strict, so among equals the lowest unit number wins.
    bool used[maxUnits];
    unitsInUse(used);
    uint32_t count = 0;
    uint16_t best = noUnit;
    for (uint32_t u = 0; u < vol.units; ++u) {
        if (used[u])
            continue;
        ++count;
        if (best == noUnit || vol.unit[u].eraseCount < vol.unit[best].eraseCount)
            best = uint16_t(u);
    }
    // The reserve must still be whole after the unit is taken: with a reserve of 2, two free units
    // give noUnit and three give one. Compaction passes true, since it needs a unit before it can
    // free another.
    if (!useReserve && count <= vol.reserveUnits)
        return noUnit;
    return best;
}

// ---- records --------------------------------------------------------------------------------

constexpr uint32_t volumePayloadBytes = 36;
// These sizes must agree with what putNodeRecord writes and with the offsets walkRecords reads.
constexpr uint32_t nodeFixedBytes = 24;
constexpr uint32_t extentBytes = 12;

uint32_t volumeRecordBytes() {
    return recordHeaderBytes + volumePayloadBytes;
}
uint32_t nodeRecordBytes(const Node *n) {
    // A name of 5 letters and two extents need 24 + 8 + 24 = 56 bytes besides the record header.
    return recordHeaderBytes + nodeFixedBytes + pad4(n->nameLength) +
           extentBytes * n->extents.count;
}
uint32_t deleteRecordBytes() {
    return recordHeaderBytes + 4;
}

uint32_t computeSnapshotBytes() {
    // The result includes the commit header and the CRC. It has to match what writeSnapshot really
    // puts, byte for byte, or writeCommit reports flGeneralFailure.
    uint32_t n = commitHeaderBytes + volumeRecordBytes() + commitTrailerBytes;
    for (uint32_t i = 0; i < vol.nodeCount; ++i)
        n += nodeRecordBytes(vol.nodes[i]);
    return n;
}

// A snapshot must leave room in its unit for the commits that follow.
uint32_t maxSnapshotBytes() {
    // For 64 KiB units the limit is 49152 bytes. It is commit that applies it to a growing
    // directory; compact itself takes a snapshot as long as it fits in the unit.
    return vol.unitBytes / 4 * 3;
}

// Bytes of a commit on their way to the flash: counted, CRC'd, staged and
// written in pieces of the sink buffer.
struct Sink {
    uint32_t address;
    // The next piece goes to address + written, and writeCommit compares the final total with the
    // size it announced.
    uint32_t written;
    // Counts the bytes waiting in vol.sinkBuffer. There is one such buffer, so two sinks can't
    // work at once, and relocateUnit, which reads through the same buffer, must finish copying
    // before it commits.
    uint32_t fill;
    uint32_t crc;
    // The first failure sticks: after it, sinkPut and sinkFlush stage and write nothing more.
    FLStatus status;
};

void sinkFlush(Sink &s) {
    if (!s.fill || s.status != flOK)
        return;
    if (vol.flash.write(&vol.flash, s.address + s.written, vol.sinkBuffer, s.fill) != flOK)
        s.status = flWriteFault;
    s.written += s.fill;
    s.fill = 0;
}

// The CRC runs over the bytes as they come in, so it doesn't depend on where the pieces are cut.
// The trailer passes false, as the CRC can't cover itself.
void sinkPut(Sink &s, const uint8_t *bytes, uint32_t n, bool crc = true) {
    if (crc)
        s.crc = crc32(s.crc, bytes, n);
    while (n && s.status == flOK) {
        uint32_t take = sinkBytes - s.fill < n ? sinkBytes - s.fill : n;
        std::memcpy(vol.sinkBuffer + s.fill, bytes, take);
        s.fill += take;
        bytes += take;
        n -= take;
        // A full buffer is emptied at once. Otherwise the next round would find no room, take 0
        // bytes and never end.
        if (s.fill == sinkBytes)
            sinkFlush(s);
    }
}

// The length is that of the payload alone; walkRecords adds the header when it steps to the next
// record.
void putRecordHeader(Sink &s, uint16_t type, uint32_t length) {
    uint8_t h[recordHeaderBytes];
    put16(h, type);
    put16(h + 2, 0);
    put32(h + 4, length);
    sinkPut(s, h, recordHeaderBytes);
}

// This record goes into appended commits as well as snapshots, because the open unit and its write
// position move as data is written and a mount goes on from the last values it reads.
void putVolumeRecord(Sink &s) {
    putRecordHeader(s, recVolume, volumePayloadBytes);
    uint8_t p[volumePayloadBytes];
    // Bytes 6 and 7 belong to no field and would otherwise carry whatever was on the stack to the
    // flash.
    std::memset(p, 0, sizeof p);
    put32(p, vol.nextId);
    put16(p + 4, vol.openUnit);
    put32(p + 8, vol.openWp);
    put32(p + 12, vol.reserveUnits);
    put32(p + 16, vol.volumeId);
    std::memcpy(p + 20, vol.label, labelBytes);
    sinkPut(s, p, sizeof p);
}

// The node is written whole, with its full extent list, and not as a difference from its last
// record. On reading, the last record for an id therefore replaces the earlier ones.
void putNodeRecord(Sink &s, const Node *n) {
    putRecordHeader(s, recNode, nodeRecordBytes(n) - recordHeaderBytes);
    uint8_t p[nodeFixedBytes];
    put32(p, n->id);
    put32(p + 4, n->parent);
    p[8] = n->kind;
    p[9] = n->attributes;
    put16(p + 10, n->nameLength);
    put32(p + 12, n->size);
    put16(p + 16, n->time);
    put16(p + 18, n->date);
    put32(p + 20, n->extents.count);
    sinkPut(s, p, sizeof p);
    sinkPut(s, reinterpret_cast<const uint8_t *>(n->name), n->nameLength);
    static const uint8_t zeros[4] = {};
    // Adds 0 to 3 bytes: three after a name of 5 letters, none after one of 8. nodeRecordBytes has
    // already counted them.
    sinkPut(s, zeros, pad4(n->nameLength) - n->nameLength);
    for (uint32_t i = 0; i < n->extents.count; ++i) {
        const Extent &e = n->extents.items[i];
        uint8_t x[extentBytes];
        put16(x, e.unit);
        put16(x + 2, 0);
        put32(x + 4, e.offset);
        put32(x + 8, e.length);
        sinkPut(s, x, sizeof x);
    }
}

void putDeleteRecord(Sink &s, uint32_t id) {
    putRecordHeader(s, recDelete, 4);
    uint8_t p[4];
    put32(p, id);
    sinkPut(s, p, 4);
}

// Writes one commit at `address`: its header, the records `body` puts and
// the CRC. The size must be known: bodyBytes.
template <class Body>
FLStatus writeCommit(uint32_t address, uint32_t seq, uint32_t bodyBytes, Body body) {
    // The body size stands in the header ahead of the records, which is why it must be counted
    // before anything is put. The CRC over header and body comes at the very end, so a commit that
    // was cut short fails the check in loadLog.
    Sink s{address, 0, 0, 0, flOK};
    uint8_t h[commitHeaderBytes];
    put32(h, commitMagic);
    put32(h + 4, bodyBytes);
    put32(h + 8, seq);
    sinkPut(s, h, commitHeaderBytes);
    body(s);
    uint8_t trailer[commitTrailerBytes];
    put32(trailer, s.crc);
    sinkPut(s, trailer, commitTrailerBytes, false);
    sinkFlush(s);
    // Catches a body that put more or fewer bytes than announced. They are on the flash by then,
    // so commit stops appending to this log and writes a snapshot elsewhere.
    if (s.status == flOK && s.written != commitHeaderBytes + bodyBytes + commitTrailerBytes)
        return flGeneralFailure;
    return s.status;
}

FLStatus writeSnapshot(uint32_t address, uint32_t seq) {
    uint32_t body = computeSnapshotBytes() - commitHeaderBytes - commitTrailerBytes;
    return writeCommit(address, seq, body, [](Sink &s) {
        putVolumeRecord(s);
        for (uint32_t i = 0; i < vol.nodeCount; ++i)
            putNodeRecord(s, vol.nodes[i]);
    });
}

// ---- reading the log ------------------------------------------------------------------------

// Walks the records of a commit body: checks them (apply false) or puts
// them into the RAM directory (apply true).
FLStatus walkRecords(const uint8_t *p, uint32_t length, bool apply) {
    // loadLog runs this twice over each commit, first only checking and then applying. A bad
    // record anywhere thus keeps the whole commit out of the RAM directory, not just the part
    // after it.
    uint32_t at = 0;
    while (at < length) {
        if (length - at < recordHeaderBytes)
            return flDataError;
        uint16_t type = get16(p + at);
        uint32_t size = get32(p + at + 4);
        const uint8_t *q = p + at + recordHeaderBytes;
        // The size is compared with what is left instead of being added to the position, since a
        // huge value could wrap the sum around and pass.
        if (size > length - at - recordHeaderBytes || size % 4)
            return flDataError;
        if (type == recVolume) {
            if (size != volumePayloadBytes)
                return flDataError;
            if (apply) {
                // Volume records of later commits overwrite these, so the newest values remain.
                // Their ranges are not checked here: directorySound looks at nextId, and
                // mountVolume at the open unit and the reserve.
                vol.nextId = get32(q);
                vol.openUnit = get16(q + 4);
                vol.openWp = get32(q + 8);
                vol.reserveUnits = get32(q + 12);
                vol.volumeId = get32(q + 16);
                std::memcpy(vol.label, q + 20, labelBytes);
                // A label that fills its field has no end mark of its own, so the last byte is
                // given up for one.
                vol.label[labelBytes - 1] = 0;
            }
        } else if (type == recNode) {
            if (size < nodeFixedBytes)
                return flDataError;
            uint32_t id = get32(q), parent = get32(q + 4), nameLength = get16(q + 10);
            uint32_t count = get32(q + 20);
            uint8_t kind = q[8];
            // The division limits count before it is multiplied, so extentBytes * count can't
            // wrap: a payload of 60 bytes has room for (60 - 24) / 12 = 3 extents. An id of 0 is
            // refused because 0 in a parent field means that there is no parent node.
            if (id == 0 || (kind != nodeFile && kind != nodeDir) || nameLength == 0 ||
                nameLength > flMaxNameLength || count > (size - nodeFixedBytes) / extentBytes ||
                size != nodeFixedBytes + pad4(nameLength) + extentBytes * count)
                return flDataError;
            const char *name = reinterpret_cast<const char *>(q + nodeFixedBytes);
            for (uint32_t i = 0; i < nameLength; ++i) {
                if (name[i] == 0 || name[i] == '/')
                    return flDataError;
            }
            const uint8_t *x = q + nodeFixedBytes + pad4(nameLength);
            uint32_t total = 0;
            for (uint32_t i = 0; i < count; ++i)
                total += get32(x + i * extentBytes + 8);
            // The stored size must equal the sum of the extent lengths, as readExtents finds its
            // place by adding them up. A directory has no extents, so its size must be 0. Where
            // the extents lie is checked later, in directorySound.
            if (total != get32(q + 12) || (kind == nodeDir && count))
                return flDataError;
            if (apply) {
                // Removes the earlier version of the same node, so that a change replaces it and
                // doesn't double it. Ids met for the first time come through here too.
                nodeDelete(id);
                Node *n = nodeCreate(id, parent, kind, name, nameLength);
                if (!n || !extentsReserve(n->extents, count))
                    return flNotEnoughMemory;
                n->attributes = q[9];
                n->size = total;
                n->time = get16(q + 16);
                n->date = get16(q + 18);
                for (uint32_t i = 0; i < count; ++i) {
                    const uint8_t *e = x + i * extentBytes;
                    n->extents.items[i] = Extent{get16(e), get32(e + 4), get32(e + 8)};
                }
                n->extents.count = count;
            }
        } else if (type == recDelete) {
            if (size != 4)
                return flDataError;
            if (apply)
                nodeDelete(get32(q));
        } else {
            // An unknown type makes the commit invalid, and loadLog then ends the log before it. A
            // new record type would therefore hide all later commits from this code.
            return flDataError;
        }
        at += recordHeaderBytes + size;
    }
    return flOK;
}

// Reads the log of a directory unit into RAM, commit by commit: flOK,
// flDataError when its snapshot is not valid, or a fault.
FLStatus loadLog(uint32_t u, uint32_t revision) {
    // An earlier attempt or mount may have left nodes behind, and the records only make sense on
    // top of an empty directory.
    nodesClear();
    const uint32_t base = unitAddress(u);
    uint32_t at = unitHeaderBytes, seq = 0;
    bool first = true;
    for (;;) {
        if (vol.unitBytes - at < commitHeaderBytes + commitTrailerBytes)
            break;
        const uint8_t *p = vol.flash.map(&vol.flash, base + at, commitHeaderBytes);
        if (!p)
            return flReadFault;
        // The log has no end mark. It ends at the first place that doesn't hold a whole, matching
        // commit, and each break in this loop keeps what was read before it.
        if (get32(p) != commitMagic)
            break;
        uint32_t body = get32(p + 4), s = get32(p + 8);
        if (body % 4 || body > vol.unitBytes - at - commitHeaderBytes - commitTrailerBytes)
            break;
        // After commit 41 only 42 is accepted, which shuts out remains of other writes. The first
        // commit may have any number, because a snapshot carries on the count of the log it
        // replaced.
        if (!first && s != seq + 1)
            break;
        uint32_t size = commitHeaderBytes + body + commitTrailerBytes;
        // The first mapping covered only the header, so the commit is mapped again at its full
        // size, now that this is known to fit in the unit.
        p = vol.flash.map(&vol.flash, base + at, size);
        if (!p)
            return flReadFault;
        if (get32(p + commitHeaderBytes + body) != crc32(0, p, commitHeaderBytes + body))
            break;
        const uint8_t *records = p + commitHeaderBytes;
        if (walkRecords(records, body, false) != flOK)
            break;
        FLStatus st = walkRecords(records, body, true);
        if (st != flOK) {
            nodesClear();
            return st;
        }
        first = false;
        seq = s;
        at += size;
    }
    // Not even the first commit was good; with flDataError mountVolume goes on to the directory
    // unit with the next lower revision.
    if (first)
        return flDataError;
    vol.metaUnit = uint16_t(u);
    vol.metaRevision = revision;
    vol.seq = seq;
    vol.logEnd = at;
    // What follows may hold a commit a cut left half-done: each append
    // first looks at the bytes it is going to program.
    vol.logAppendable = true;
    vol.logInherited = true;
    return flOK;
}

// Counts afresh from the extents of the nodes. Data that only a pending list of a handle names is
// not included.
void recountLive() {
    for (uint32_t u = 0; u < vol.units; ++u)
        vol.unit[u].live = 0;
    for (uint32_t i = 0; i < vol.nodeCount; ++i) {
        const ExtentList &l = vol.nodes[i]->extents;
        for (uint32_t k = 0; k < l.count; ++k) {
            if (l.items[k].unit < vol.units)
                vol.unit[l.items[k].unit].live += l.items[k].length;
        }
    }
    for (uint32_t u = 0; u < vol.units; ++u) {
        Unit &x = vol.unit[u];
        // A data unit without live bytes becomes free, except the open one, which may still have
        // room. A unit with nothing but pending data is set free here too, but unitsInUse still
        // finds it through the handles.
        if (x.state == unitData && x.live == 0 && u != vol.openUnit)
            x.state = unitFree;
        else if (x.live > 0)
            x.state = unitData;
    }
}

// Everything the directory says must make sense, or the volume is damaged.
bool directorySound() {
    // walkRecords has looked at each record by itself; here come the rules between nodes and
    // against the size of the volume, which can be judged only once the whole log is in.
    for (uint32_t i = 0; i < vol.nodeCount; ++i) {
        const Node *n = vol.nodes[i];
        if (n->parent) {
            const Node *p = nodeById(n->parent);
            if (!p || p->kind != nodeDir)
                return false;
        }
        for (uint32_t k = 0; k < n->extents.count; ++k) {
            const Extent &e = n->extents.items[k];
            // The offset is tested first, so the subtraction after it can't go below zero. An
            // extent in the directory unit is refused, because that unit is given up at the next
            // compaction.
            if (e.unit >= vol.units || e.unit == vol.metaUnit || e.offset < unitHeaderBytes ||
                e.offset > vol.unitBytes || e.length > vol.unitBytes - e.offset)
                return false;
        }
    }
    // Takes the last node to have the highest id, so vol.nodes must be kept in order of id. If
    // nextId were not above it, a new node could get an id already in use.
    return vol.nextId > (vol.nodeCount ? vol.nodes[vol.nodeCount - 1]->id : 0);
}

// Writes the whole RAM directory as a snapshot into another unit and lets the old one go only
// afterwards. A cut before the new commit is complete leaves the old log to mount from. The
// reserve may be used for this.
FLStatus compact() {
    if (computeSnapshotBytes() > vol.unitBytes - unitHeaderBytes)
        return flNoSpaceInVolume;
    uint16_t u = pickFreeUnit(true);
    if (u == noUnit)
        return flNoSpaceInVolume;
    uint32_t revision = vol.maxRevision + 1;
    FLStatus s = prepareUnit(u, unitKindMeta, revision);
    vol.maxRevision = revision; // even a unit left half-done carries it
    if (s != flOK)
        return s;
    // The unit is taken from here on: nothing else may choose it.
    vol.unit[u].state = unitMeta;
    s = writeSnapshot(unitAddress(u) + unitHeaderBytes, vol.seq + 1);
    if (s != flOK) {
        // The unit may be picked again, and since it has a valid header prepareUnit will erase it
        // first. The old directory unit has not been touched.
        vol.unit[u].state = unitFree;
        return s;
    }
    uint16_t old = vol.metaUnit;
    // Nothing is erased here. The old log stays on the flash until its unit is picked, and its
    // lower revision puts it behind the new one at a mount.
    if (old != noUnit && old != u)
        vol.unit[old].state = unitFree;
    vol.metaUnit = u;
    vol.metaRevision = revision;
    vol.seq += 1;
    vol.logEnd = unitHeaderBytes + computeSnapshotBytes();
    vol.logAppendable = true;
    // Everything after the snapshot is freshly erased, so commit needn't look at it before
    // appending.
    vol.logInherited = false;
    return flOK;
}

// ---- data units -----------------------------------------------------------------------------

FLStatus relocateUnit(uint32_t victim);

// Units that hold data and may be compacted, and the one with the most
// garbage (noUnit when none has any).
uint16_t pickVictim() {
    // Garbage is the capacity less the live bytes, so room never written in a closed unit counts
    // as well: with a capacity of 60000 and 20000 live it is 40000. Full units are passed over, as
    // moving them gains nothing.
    bool pinned[maxUnits];
    unitsPinned(pinned);
    uint16_t best = noUnit;
    uint32_t bestGarbage = 0, cap = unitCapacity();
    for (uint32_t u = 0; u < vol.units; ++u) {
        const Unit &x = vol.unit[u];
        if (x.state != unitData || u == vol.openUnit || pinned[u] || x.live >= cap)
            continue;
        if (cap - x.live > bestGarbage) {
            bestGarbage = cap - x.live;
            best = uint16_t(u);
        }
    }
    return best;
}

FLStatus reclaimOne() {
    uint16_t victim = pickVictim();
    if (victim == noUnit)
        return flNoSpaceInVolume;
    return relocateUnit(victim);
}

// A unit far less worn than the one about to be taken holds cold data:
// move the data so that the unit takes erases too.
FLStatus levelWear(uint16_t candidate) {
    bool pinned[maxUnits];
    unitsPinned(pinned);
    uint16_t cold = noUnit;
    for (uint32_t u = 0; u < vol.units; ++u) {
        const Unit &x = vol.unit[u];
        if (x.state != unitData || u == vol.openUnit || pinned[u])
            continue;
        if (cold == noUnit || x.eraseCount < vol.unit[cold].eraseCount)
            cold = uint16_t(u);
    }
    // The data moves only when the candidate is at least wearSpread erases ahead. If that were
    // 100, a candidate at 250 would move data off a unit at 150, but not off one at 151.
    if (cold == noUnit || vol.unit[candidate].eraseCount < vol.unit[cold].eraseCount + wearSpread)
        return flOK;
    return relocateUnit(cold);
}

// The open unit has room for two bytes at least, or a fresh unit is opened.
bool openHasRoom() {
    // Two bytes are the smallest piece, because writerFlush writes even counts only.
    return vol.openUnit != noUnit && vol.openWp + 2 <= vol.unitBytes;
}

FLStatus ensureOpenSpace(bool forCompaction) {
    if (openHasRoom())
        return flOK;
    // Copies made by relocateUnit pass true: they may take from the reserve and skip the loop
    // below, so reclaiming can't start another reclaiming inside itself.
    uint16_t u = pickFreeUnit(forCompaction);
    if (!forCompaction) {
        bool levelled = false;
        for (;;) {
            // Not below the reserve: compaction first.
            if (u == noUnit) {
                FLStatus s = reclaimOne();
                if (s != flOK)
                    return s;
            } else if (!levelled) {
                // Levelling is tried once per call; otherwise each newly picked unit could set off
                // another move.
                levelled = true;
                FLStatus s = levelWear(u);
                if (s != flOK)
                    return s;
            } else {
                break;
            }
            // The copying just done may have opened a unit of its own with room left. Taking
            // another now would leave that room unused.
            if (openHasRoom())
                return flOK;
            u = pickFreeUnit(false);
        }
    }
    if (u == noUnit)
        return flNoSpaceInVolume;
    FLStatus s = prepareUnit(u, unitKindData, 0);
    if (s != flOK)
        return s;
    vol.unit[u].state = unitData;
    vol.openUnit = u;
    vol.openWp = unitHeaderBytes;
    // prepareUnit has left the rest of the unit blank, so writerFlush needn't look before it
    // programs.
    vol.openInherited = false;
    return flOK;
}

FLStatus writerFlush(Writer &w) {
    uint32_t logical = w.staged;
    if (!logical)
        return flOK;
    // Seven staged bytes are padded with 0xFF and written as eight, while the extents count seven.
    // The capacity of a writer must be even, or the padding of a full buffer would land one byte
    // behind it.
    uint32_t physical = (logical + 1) & ~1u;
    if (physical > logical)
        w.buffer[logical] = 0xFF;
    uint32_t at = 0;
    while (at < physical) {
        FLStatus s = ensureOpenSpace(w.forCompaction);
        if (s != flOK)
            return s;
        uint32_t room = vol.unitBytes - vol.openWp;
        uint32_t n = physical - at < room ? physical - at : room;
        // A unit opened since the mount is known to be blank after openWp; one taken over from the
        // last commit has to be looked at, piece by piece.
        if (vol.openInherited) {
            bool blank = false;
            if (!rangeBlank(unitAddress(vol.openUnit) + vol.openWp, n, &blank))
                return flReadFault;
            if (!blank) {
                // Left over from a cut: the rest of the unit is garbage.
                vol.openUnit = noUnit;
                vol.openInherited = false;
                // With no unit open, ensureOpenSpace has to find another one. The position in the
                // buffer hasn't moved, so the same bytes are tried again there.
                continue;
            }
        }
        uint32_t where = vol.openWp;
        vol.openWp += n; // written or not, these bytes are used
        if (vol.flash.write(&vol.flash, unitAddress(vol.openUnit) + where, w.buffer + at, n) !=
            flOK)
            return flWriteFault;
        // The last piece may hold one padding byte more than there is data: for 7 bytes written as
        // 8, the extent gets 7.
        uint32_t part = logical - at < n ? logical - at : n;
        if (!extentsPush(*w.out, Extent{vol.openUnit, where, part}))
            return flNotEnoughMemory;
        at += n;
    }
    w.staged = 0;
    return flOK;
}

// Copies the live data of a unit to the open unit and commits the files'
// new extents; the unit is then free.
FLStatus relocateUnit(uint32_t victim) {
    uint32_t touched = 0;
    for (uint32_t i = 0; i < vol.nodeCount; ++i) {
        const ExtentList &l = vol.nodes[i]->extents;
        for (uint32_t k = 0; k < l.count; ++k) {
            if (l.items[k].unit == victim) {
                ++touched;
                break;
            }
        }
    }
    uint32_t *ids = nullptr;
    // A victim that no node names needs no list. The commit then carries just the volume record,
    // and recountLive sets the unit free.
    if (touched) {
        ids = static_cast<uint32_t *>(kitAlloc(touched * 4));
        if (!ids)
            return flNotEnoughMemory;
    }
    uint32_t count = 0;
    FLStatus s = flOK;
    for (uint32_t i = 0; i < vol.nodeCount && s == flOK; ++i) {
        Node *n = vol.nodes[i];
        bool hit = false;
        for (uint32_t k = 0; k < n->extents.count && !hit; ++k)
            hit = n->extents.items[k].unit == victim;
        if (!hit)
            continue;
        ExtentList fresh;
        // The list is a local and vol.active keeps its address, so the activePop below must be
        // reached whether the copy succeeds or fails.
        activePush(&fresh);
        for (uint32_t k = 0; k < n->extents.count && s == flOK; ++k) {
            Extent e = n->extents.items[k];
            // Extents in other units are taken over at the same position in the list, so the order
            // of the bytes in the file is kept.
            if (e.unit != victim) {
                if (!extentsPush(fresh, e))
                    s = flNotEnoughMemory;
                continue;
            }
            Writer w{&fresh, vol.copyBuffer, copyBytes, 0, true};
            for (uint32_t at = 0; at < e.length && s == flOK;) {
                uint32_t take = e.length - at < copyBytes ? e.length - at : copyBytes;
                if (vol.flash.read(&vol.flash, unitAddress(victim) + e.offset + at, vol.sinkBuffer,
                                   take) != flOK)
                    s = flReadFault;
                else
                    s = writerPut(w, vol.sinkBuffer, take);
                at += take;
            }
            if (s == flOK)
                s = writerFinish(w);
        }
        activePop();
        // The node switches over only when its whole new list is ready. After a failure it keeps
        // its old extents, which are still good because the victim hasn't been erased.
        if (s == flOK) {
            extentsFree(n->extents);
            n->extents = fresh;
            ids[count++] = n->id;
        } else {
            extentsFree(fresh);
        }
    }
    if (s != flOK) {
        // Nodes moved before the failure already name places that no commit on the flash knows, so
        // the directory in RAM can't be carried on with.
        vol.needsRemount = true;
    } else {
        // One commit covers all the moved files, so after a cut the log names either all the new
        // places or none. The victim keeps its old bytes until it is picked and erased later.
        s = commit(ids, count, nullptr, 0);
    }
    kitFree(ids, touched * 4);
    return s;
}

} // namespace

uint32_t unitCapacity() {
    return vol.unitBytes - unitHeaderBytes;
}

void activePush(const ExtentList *list) {
    if (vol.activeCount < sizeof vol.active / sizeof vol.active[0])
        vol.active[vol.activeCount++] = list;
}

// Takes off the list pushed last, so pushes and pops have to be nested.
void activePop() {
    if (vol.activeCount)
        vol.active[--vol.activeCount] = nullptr;
}

// ---- writer ---------------------------------------------------------------------------------

FLStatus writerPut(Writer &w, const uint8_t *data, uint32_t length) {
    // A full buffer is flushed on the way, so part of the data may already be in w.out when a
    // later piece fails. On success up to capacity - 1 bytes are still staged, and they reach the
    // flash only through writerFinish.
    while (length) {
        uint32_t take = w.capacity - w.staged < length ? w.capacity - w.staged : length;
        std::memcpy(w.buffer + w.staged, data, take);
        w.staged += take;
        data += take;
        length -= take;
        if (w.staged == w.capacity) {
            FLStatus s = writerFlush(w);
            if (s != flOK)
                return s;
        }
    }
    return flOK;
}

FLStatus writerFinish(Writer &w) {
    return writerFlush(w);
}

FLStatus readExtents(const ExtentList &list, uint32_t from, uint8_t *buffer, uint32_t length) {
    // Keeps the file position where the current extent starts. With extents of 100 and 50 bytes,
    // reading 30 bytes from 90 skips 90 and takes 10 from the first, then takes 20 from the start
    // of the second.
    uint32_t at = 0;
    for (uint32_t i = 0; i < list.count && length; ++i) {
        const Extent &e = list.items[i];
        if (at + e.length <= from) {
            at += e.length;
            continue;
        }
        uint32_t skip = from - at;
        uint32_t take = e.length - skip < length ? e.length - skip : length;
        if (vol.flash.read(&vol.flash, unitAddress(e.unit) + e.offset + skip, buffer, take) != flOK)
            return flReadFault;
        buffer += take;
        length -= take;
        from += take;
        at += e.length;
    }
    // Asking for bytes past the last extent is an error and not a short read, although the part
    // that exists is already in the buffer.
    return length ? flGeneralFailure : flOK;
}

uint32_t freeBytes() {
    bool used[maxUnits], pinned[maxUnits];
    unitsInUse(used);
    unitsPinned(pinned);
    uint32_t cap = unitCapacity(), freeUnits = 0, bytes = 0;
    for (uint32_t u = 0; u < vol.units; ++u) {
        if (!used[u]) {
            ++freeUnits;
        } else if (vol.unit[u].state == unitData && u != vol.openUnit && !pinned[u] &&
                   vol.unit[u].live < cap) {
            bytes += cap - vol.unit[u].live;
        }
    }
    // Compared first, so the subtraction can't go below zero. With 5 free units and a reserve of
    // 2, three of them count.
    if (freeUnits > vol.reserveUnits)
        bytes += (freeUnits - vol.reserveUnits) * cap;
    if (vol.openUnit != noUnit)
        bytes += vol.unitBytes - vol.openWp;
    return bytes;
}

FLStatus reclaimUnits(uint32_t most, uint32_t *reclaimed) {
    *reclaimed = 0;
    while (*reclaimed < most) {
        uint16_t victim = pickVictim();
        // pickVictim returns the unit with the most garbage, so when that one has too little to be
        // worth the copying, the others have no more.
        if (victim == noUnit || unitCapacity() - vol.unit[victim].live < defragmentGarbage)
            break;
        FLStatus s = relocateUnit(victim);
        if (s != flOK)
            return s;
        ++*reclaimed;
    }
    // Once the log has passed half of its unit, or can't be appended to, it is replaced by a
    // snapshot so that later commits find room. This is not counted in *reclaimed.
    if (!vol.logAppendable || vol.logEnd > vol.unitBytes / 2) {
        FLStatus s = compact();
        if (s != flOK)
            return s;
    }
    return flOK;
}

// ---- medium ---------------------------------------------------------------------------------

FLStatus identifyMedium() {
    // Stays false on every way out but the last, so the next mount or format tries again after a
    // failure.
    vol.identified = false;
    if (!vol.socketRegistered || !vol.identify || !vol.ftlRegistered)
        return flUnknownMedia;
    if (vol.socket.cardDetected && !vol.socket.cardDetected(&vol.socket))
        return flUnknownMedia;
    // The order matters: power first, then the socket, then the window, as identify has to reach
    // the chip through them. Steps the socket doesn't provide are left out.
    if (vol.socket.VccOn)
        vol.socket.VccOn(&vol.socket);
    if (vol.socket.initSocket) {
        FLStatus s = vol.socket.initSocket(&vol.socket);
        if (s != flOK)
            return s;
    }
    if (vol.socket.setWindow)
        vol.socket.setWindow(&vol.socket);
    vol.flash = FLFlash{};
    vol.flash.socket = &vol.socket;
    FLStatus s = vol.identify(&vol.flash);
    if (s != flOK)
        return s;
    uint32_t ebs = vol.flash.erasableBlockSize;
    // The unit size must be a power of two, of which ebs & (ebs - 1) leaves nothing: 65536 passes,
    // but 98304 leaves 65536. It must also fit in the window, since the code maps pieces of nearly
    // a whole unit.
    if (ebs < 4096 || (ebs & (ebs - 1)) || (vol.socket.windowSize && ebs > vol.socket.windowSize))
        return flUnknownMedia;
    if (!vol.flash.read || !vol.flash.write || !vol.flash.erase || !vol.flash.map)
        return flUnknownMedia;
    uint32_t bytes = vol.flash.chipSize;
    if (vol.socket.size && vol.socket.size < bytes)
        bytes = vol.socket.size;
    // The smallest of chip size, socket size and block count decides, where a 0 from the socket or
    // the block count sets no limit. One MiB in 64 KiB units gives 16.
    uint32_t units = bytes / ebs;
    if (vol.flash.noOfBlocks && vol.flash.noOfBlocks < units)
        units = vol.flash.noOfBlocks;
    if (units < minUnits)
        return flUnknownMedia;
    // The tables have maxUnits entries, so a larger chip is used only up to there.
    vol.units = units > maxUnits ? uint32_t(maxUnits) : units;
    vol.unitBytes = ebs;
    vol.identified = true;
    return flOK;
}

// *ours becomes true with the first valid header. It lets mountVolume tell a damaged volume,
// flDataError, from a flash that holds none of this kit, flBadFormat.
FLStatus scanHeaders(bool *ours) {
    *ours = false;
    // Stays false until all headers are in, so a read fault halfway can't leave a half-filled
    // table that a mount takes as complete.
    vol.headersFresh = false;
    vol.maxRevision = 0;
    uint32_t maxErase = 0;
    for (uint32_t u = 0; u < vol.units; ++u) {
        const uint8_t *p = vol.flash.map(&vol.flash, unitAddress(u), unitHeaderBytes);
        if (!p)
            return flReadFault;
        HeaderInfo h = parseHeader(p);
        Unit &x = vol.unit[u];
        x = Unit{};
        x.headerValid = h.valid;
        if (!h.valid)
            continue;
        *ours = true;
        x.kind = h.kind;
        x.revision = h.revision;
        x.eraseCount = h.eraseCount;
        if (h.eraseCount > maxErase)
            maxErase = h.eraseCount;
        // Data units are left out, as their revision says nothing about the directory;
        // ensureOpenSpace gives them 0.
        if (h.kind == unitKindMeta && h.revision > vol.maxRevision)
            vol.maxRevision = h.revision;
    }
    // A unit whose header is gone counts as worn as the most worn.
    for (uint32_t u = 0; u < vol.units; ++u) {
        if (!vol.unit[u].headerValid)
            vol.unit[u].eraseCount = maxErase;
    }
    vol.headersFresh = true;
    return flOK;
}

// ---- mount ----------------------------------------------------------------------------------

void dismountVolume() {
    // vol.identified stays as it is, so the next mount needn't identify the medium again.
    handlesDrop();
    nodesClear();
    vol.mounted = false;
    vol.metaUnit = noUnit;
    vol.openUnit = noUnit;
}

FLStatus mountVolume() {
    dismountVolume();
    if (!vol.identified) {
        FLStatus s = identifyMedium();
        if (s != flOK)
            return s;
    }
    // The headers as flInit read them, unless something was written since.
    bool ours = false;
    FLStatus s = flOK;
    // The table is still good, so only state and live, which a former mount may have set, are put
    // back.
    if (vol.headersFresh) {
        for (uint32_t u = 0; u < vol.units; ++u) {
            ours |= vol.unit[u].headerValid;
            vol.unit[u].state = unitFree;
            vol.unit[u].live = 0;
        }
    } else {
        s = scanHeaders(&ours);
        if (s != flOK)
            return s;
    }
    vol.headersFresh = false; // the mount starts using the units
    // Directory units, newest revision first, until one holds a snapshot.
    bool tried[maxUnits] = {};
    bool found = false;
    for (;;) {
        // maxUnits is an index no unit has and stands for none found. Each unit tried is marked,
        // so the search ends after every directory unit has had one turn at most.
        uint32_t best = maxUnits;
        for (uint32_t u = 0; u < vol.units; ++u) {
            const Unit &x = vol.unit[u];
            if (tried[u] || !x.headerValid || x.kind != unitKindMeta)
                continue;
            if (best == maxUnits || x.revision > vol.unit[best].revision)
                best = u;
        }
        if (best == maxUnits)
            break;
        tried[best] = true;
        // Set before loading, because walkRecords doesn't insist on a volume record; without one,
        // these values hold.
        vol.nextId = 1;
        vol.openUnit = noUnit;
        vol.openWp = 0;
        vol.reserveUnits = defaultSpareUnits;
        s = loadLog(best, vol.unit[best].revision);
        if (s == flOK) {
            found = true;
            break;
        }
        // Only a bad snapshot lets the search go on. After a read fault or lack of memory, an
        // older unit would quietly bring back an outdated directory.
        if (s != flDataError)
            return s;
    }
    if (!found) {
        nodesClear();
        return ours ? flDataError : flBadFormat;
    }
    if (!directorySound()) {
        nodesClear();
        return flDataError;
    }
    // Brings the stored reserve into range. Where the two limits cross, the upper one wins, so
    // three units are left outside the reserve: on 8 units it is 5 at most.
    if (vol.reserveUnits < defaultSpareUnits)
        vol.reserveUnits = defaultSpareUnits;
    if (vol.reserveUnits > vol.units - 3)
        vol.reserveUnits = vol.units - 3;
    vol.unit[vol.metaUnit].state = unitMeta;
    // The open unit goes on where the last commit left it; a cut may have
    // left data that no commit names after that, so each write into it
    // first looks at the bytes it is going to program.
    uint16_t open = vol.openUnit;
    vol.openUnit = noUnit;
    vol.openInherited = false;
    // A unit that fails one of these tests is no error. The volume is then mounted without an open
    // unit, and the first write takes a fresh one.
    if (open < vol.units && open != vol.metaUnit && vol.unit[open].headerValid &&
        vol.unit[open].kind == unitKindData && vol.openWp >= unitHeaderBytes &&
        vol.openWp <= vol.unitBytes && !(vol.openWp & 1)) {
        vol.openUnit = open;
        vol.openInherited = true;
        vol.unit[open].state = unitData;
    }
    for (uint32_t i = 0; i < vol.nodeCount; ++i) {
        const ExtentList &l = vol.nodes[i]->extents;
        // Indexes the table unchecked, since directorySound has already refused unit numbers
        // outside the volume.
        for (uint32_t k = 0; k < l.count; ++k)
            vol.unit[l.items[k].unit].state = unitData;
    }
    recountLive();
    vol.snapshotBytes = computeSnapshotBytes();
    vol.mounted = true;
    return flOK;
}

// Returns to the last commit by reading the directory from the flash again. The mount drops all
// handles on the way, and if it fails the volume stays dismounted.
void abandonChanges() {
    vol.needsRemount = false;
    if (mountVolume() != flOK)
        dismountVolume();
}

// ---- commit ---------------------------------------------------------------------------------

FLStatus commit(const uint32_t *changed, uint32_t changedCount, const uint32_t *deleted,
                uint32_t deletedCount) {
    // Callers change the nodes in RAM first and then name them here. Every failure sets
    // needsRemount, because RAM then holds changes that the flash doesn't.
    uint32_t snapshot = computeSnapshotBytes();
    // Above the limit a commit passes only if the directory hasn't grown since the last one, so
    // files can still be deleted when it is full.
    if (snapshot > maxSnapshotBytes() && snapshot > vol.snapshotBytes) {
        vol.needsRemount = true;
        return flNoSpaceInVolume;
    }
    uint32_t body = volumeRecordBytes() + deletedCount * deleteRecordBytes();
    for (uint32_t i = 0; i < changedCount; ++i) {
        // A changed id must still have its node, whereas for a deleted one the id alone is enough.
        const Node *n = nodeById(changed[i]);
        if (!n) {
            vol.needsRemount = true;
            return flGeneralFailure;
        }
        body += nodeRecordBytes(n);
    }
    uint32_t size = commitHeaderBytes + body + commitTrailerBytes;
    // Starts as a failure, so that not appending at all leads to compact below just as a failed
    // append does.
    FLStatus s = flWriteFault;
    // Only the bytes this commit will cover are looked at. If they aren't blank or can't be read,
    // the log is closed and a snapshot is written instead.
    if (vol.logAppendable && vol.logEnd + size <= vol.unitBytes && vol.logInherited) {
        bool blank = false;
        if (!rangeBlank(unitAddress(vol.metaUnit) + vol.logEnd, size, &blank))
            blank = false;
        vol.logAppendable = blank;
    }
    if (vol.logAppendable && vol.logEnd + size <= vol.unitBytes) {
        // Must put the same records that were counted into body above.
        s = writeCommit(unitAddress(vol.metaUnit) + vol.logEnd, vol.seq + 1, body, [&](Sink &sink) {
            putVolumeRecord(sink);
            for (uint32_t i = 0; i < changedCount; ++i)
                putNodeRecord(sink, nodeById(changed[i]));
            for (uint32_t i = 0; i < deletedCount; ++i)
                putDeleteRecord(sink, deleted[i]);
        });
        if (s == flOK) {
            vol.logEnd += size;
            vol.seq += 1;
        } else {
            vol.logAppendable = false; // what is there now is not blank
        }
    }
    // A snapshot of the RAM directory contains the same changes, so it can stand in for the
    // append. Deleted nodes must already be gone from RAM by now, or the snapshot would bring them
    // back.
    if (s != flOK)
        s = compact();
    if (s != flOK) {
        vol.needsRemount = true;
        return s;
    }
    recountLive();
    vol.snapshotBytes = snapshot;
    vol.needsRemount = false; // the flash has caught up
    return flOK;
}

// ---- format ---------------------------------------------------------------------------------

FLStatus formatVolume(const FormatParams2 *params) {
    dismountVolume();
    if (!vol.identified) {
        FLStatus s = identifyMedium();
        if (s != flOK)
            return s;
    }
    bool ours = false;
    // Read again to carry the erase counts over into the new volume, and the highest revision, so
    // that the new directory comes before any old one left on the flash.
    FLStatus s = scanHeaders(&ours);
    if (s != flOK)
        return s;
    uint32_t percent = params && params->percentUse ? params->percentUse : defaultPercentUse;
    if (percent > 100)
        percent = 100;
    if (percent < 50)
        percent = 50;
    uint32_t spare = defaultSpareUnits;
    const char *label = "";
    if (params && params->noOfBDTLPartitions && params->BDTLPartitionInfo) {
        if (params->BDTLPartitionInfo->noOfSpareUnits > spare)
            spare = params->BDTLPartitionInfo->noOfSpareUnits;
        if (params->BDTLPartitionInfo->volumeLabel)
            label = params->BDTLPartitionInfo->volumeLabel;
    }
    // The reserve is the larger of the spare units and the share left out by percent. At 80
    // percent of 64 units, 51 are used and 13 kept, so 2 spare units make no difference.
    uint32_t kept = vol.units - vol.units * percent / 100;
    uint32_t reserve = spare > kept ? spare : kept;
    if (reserve > vol.units - 3)
        reserve = vol.units - 3;
    vol.reserveUnits = reserve;
    std::memset(vol.label, 0, labelBytes);
    // strncpy puts no end mark after a label that is too long; the byte cleared before and not
    // copied over serves as one.
    std::strncpy(vol.label, label, labelBytes - 1);
    vol.volumeId = 0;
    for (int i = 0; i < 4; ++i)
        vol.volumeId = vol.volumeId << 8 | flRandByte();
    vol.nextId = 1;
    vol.openUnit = noUnit;
    vol.openWp = 0;
    vol.metaUnit = noUnit;
    vol.seq = 0;
    for (uint32_t u = 0; u < vol.units; ++u)
        vol.unit[u].state = unitFree;
    // With no nodes and no old directory unit this writes a snapshot of just the volume record.
    // Old data units aren't erased now, but one by one as prepareUnit takes them.
    s = compact();
    // The volume is not mounted even after success; that takes a mountVolume of its own.
    vol.mounted = false;
    return s;
}

// ---- check ----------------------------------------------------------------------------------

namespace {

// Counts every problem but keeps the text of the first only, followed by its two numbers. The
// report must have been cleared before the first call.
void problem(FLCheckReport *r, const char *what, uint32_t a, uint32_t b) {
    if (!r->problems) {
        char *out = r->firstProblem;
        size_t room = sizeof r->firstProblem;
        size_t n = std::strlen(what);
        if (n >= room)
            n = room - 1;
        std::memcpy(out, what, n);
        out[n] = 0;
        // the two numbers in decimal
        const uint32_t values[2] = {a, b};
        for (uint32_t v : values) {
            char digits[12];
            int k = 0;
            // Digits come out last first, so 305 gives 5, 0, 3 and the loop below turns them
            // round. Testing at the end makes 0 yield one digit.
            do {
                digits[k++] = char('0' + v % 10);
                v /= 10;
            } while (v);
            // A number that doesn't fit with its blank and the end mark is left out whole, as a
            // cut one would read as a different value.
            if (n + 1 + size_t(k) < room) {
                out[n++] = ' ';
                while (k)
                    out[n++] = digits[--k];
                out[n] = 0;
            }
        }
    }
    ++r->problems;
}

} // namespace

// Findings go into the report and flOK comes back whatever they are, so callers must look at
// r->problems. The check works on the directory in RAM, and with readData it overwrites
// vol.copyBuffer.
FLStatus checkVolume(FLCheckReport *r, bool readData) {
    *r = FLCheckReport{};
    r->units = vol.units;
    r->commitSeq = vol.seq;
    // Starts at the highest value, so the first unit replaces it.
    r->eraseCountMin = 0xFFFFFFFFu;
    for (uint32_t u = 0; u < vol.units; ++u) {
        if (vol.unit[u].eraseCount < r->eraseCountMin)
            r->eraseCountMin = vol.unit[u].eraseCount;
        if (vol.unit[u].eraseCount > r->eraseCountMax)
            r->eraseCountMax = vol.unit[u].eraseCount;
    }
    // Data units: their headers, and no byte claimed twice.
    uint32_t claimed[maxUnits] = {};
    bool dataUnit[maxUnits] = {};
    for (uint32_t i = 0; i < vol.nodeCount; ++i) {
        const Node *n = vol.nodes[i];
        if (n->kind == nodeDir)
            ++r->directories;
        else
            ++r->files;
        r->fileBytes += n->size;
        if (n->parent) {
            const Node *p = nodeById(n->parent);
            if (!p || p->kind != nodeDir)
                problem(r, "entry without its directory:", n->id, n->parent);
        }
        // Each node is held against all the others, so a doubled name is reported twice, once from
        // either side, and the time grows with the square of the node count.
        for (uint32_t k = 0; k < vol.nodeCount; ++k) {
            const Node *m = vol.nodes[k];
            if (m != n && m->parent == n->parent && m->nameLength == n->nameLength &&
                std::memcmp(m->name, n->name, n->nameLength) == 0)
                problem(r, "name twice in a directory:", n->id, m->id);
        }
        if (extentsBytes(n->extents) != n->size)
            problem(r, "size and extents differ:", n->id, n->size);
        for (uint32_t k = 0; k < n->extents.count; ++k) {
            const Extent &e = n->extents.items[k];
            if (e.unit >= vol.units || e.unit == vol.metaUnit || e.offset < unitHeaderBytes ||
                e.offset + e.length > vol.unitBytes) {
                problem(r, "extent outside the data units:", n->id, e.unit);
                // Such an extent is left out of the sums, since its unit number could lie past the
                // end of both arrays.
                continue;
            }
            dataUnit[e.unit] = true;
            claimed[e.unit] += e.length;
        }
    }
    for (uint32_t u = 0; u < vol.units; ++u) {
        if (!dataUnit[u])
            continue;
        ++r->dataUnits;
        const uint8_t *p = vol.flash.map(&vol.flash, unitAddress(u), unitHeaderBytes);
        // A header that can't be mapped is treated as an invalid one and reported in the same way.
        HeaderInfo h = p ? parseHeader(p) : HeaderInfo{};
        if (!h.valid || h.kind != unitKindData)
            problem(r, "data unit without its header:", u, 0);
        if (claimed[u] > unitCapacity())
            problem(r, "data unit over full:", u, claimed[u]);
    }
    // Overlaps: every pair of extents in one unit (units hold few).
    for (uint32_t i = 0; i < vol.nodeCount; ++i) {
        const Node *a = vol.nodes[i];
        for (uint32_t k = 0; k < a->extents.count; ++k) {
            const Extent &x = a->extents.items[k];
            for (uint32_t j = i; j < vol.nodeCount; ++j) {
                const Node *b = vol.nodes[j];
                // Within one node the search starts behind the current extent, so no extent meets
                // itself and each pair is looked at once.
                for (uint32_t m = (j == i ? k + 1 : 0); m < b->extents.count; ++m) {
                    const Extent &y = b->extents.items[m];
                    // The end of a range is not part of it: bytes 100 to 200 and 200 to 300 only
                    // touch, as 200 < 200 is false.
                    if (x.unit == y.unit && x.offset < y.offset + y.length &&
                        y.offset < x.offset + x.length)
                        problem(r, "bytes claimed twice by", a->id, b->id);
                }
            }
        }
    }
    // Every byte of every file can be read.
    for (uint32_t i = 0; readData && i < vol.nodeCount; ++i) {
        const Node *n = vol.nodes[i];
        for (uint32_t at = 0; at < n->size;) {
            uint32_t take = n->size - at < copyBytes ? n->size - at : copyBytes;
            if (readExtents(n->extents, at, vol.copyBuffer, take) != flOK) {
                problem(r, "unreadable file:", n->id, at);
                // Reading a file stops at its first bad piece, so it is reported once, with the
                // position where that piece begins.
                break;
            }
            at += take;
        }
    }
    r->freeBytes = freeBytes();
    return flOK;
}

} // namespace flkit
