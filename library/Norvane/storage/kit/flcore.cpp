// The kit's small pieces: CRC-32, its counted heap, extent lists and the
// directory's records in RAM.
#include <cstring>

#include "Norvane/storage/kit/flinternal.h"
#include "utils/mallocWrap.h"

namespace flkit {

// The kit's single state: heap counters, the node table, the handles and the stage buffer. The
// functions take no volume argument and work on this object, which bdCall guards with its mutex.
Volume vol;

// ---- CRC-32 (the reflected polynomial 0xEDB88320, as zip and Ethernet) ----------------------

namespace {
// The table is computed at compile time, one entry for each value of a byte. For i = 128 seven
// plain shifts bring the set bit down to bit 0 and the eighth step applies the polynomial, so
// t[128] is 0xEDB88320.
struct CrcTable {
    uint32_t t[256];
    constexpr CrcTable() : t() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
    }
};
constexpr CrcTable crcTable;
} // namespace

// Start with crc 0. Because the value is inverted on entry and again on return, a result can be
// passed back in to go on over the next piece: crc32(crc32(0, a), b) equals the CRC of a followed
// by b.
uint32_t crc32(uint32_t crc, const uint8_t *data, uint32_t length) {
    crc = ~crc;
    for (uint32_t i = 0; i < length; ++i)
        crc = crcTable.t[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// ---- memory: every block counted against the kit's limit -----------------------------------

namespace {
// What a block costs the heap besides its bytes.
constexpr uint32_t blockOverhead = 8;
} // namespace

// Gives null for zero bytes, when the block would pass the limit, or when the heap itself refuses.
// A block of 100 bytes is charged as 108.
void *kitAlloc(uint32_t bytes) {
    uint32_t cost = bytes + blockOverhead;
    if (bytes == 0 || vol.heapBytes + cost > heapLimitBytes)
        return nullptr;
    void *p = mallocWrap(bytes);
    if (!p)
        return nullptr;
    vol.heapBytes += cost;
    if (vol.heapBytes > vol.heapPeak)
        vol.heapPeak = vol.heapBytes;
    return p;
}

// The size is not kept with the block, so the caller must give the same count as at the
// allocation, or heapBytes drifts. Null is accepted, which lets an empty list be freed.
void kitFree(void *p, uint32_t bytes) {
    if (!p)
        return;
    freeWrap(p);
    vol.heapBytes -= bytes + blockOverhead;
}

// ---- extent lists ---------------------------------------------------------------------------

bool extentsReserve(ExtentList &list, uint32_t capacity) {
    if (capacity <= list.capacity)
        return true;
    // Capacity doubles from 2, so a request for 5 items in an empty list reserves 8. Old and new
    // block are both charged until the copy is done, and on failure the list stays as it was.
    uint32_t want = list.capacity ? list.capacity : 2;
    while (want < capacity)
        want *= 2;
    Extent *items = static_cast<Extent *>(kitAlloc(want * uint32_t(sizeof(Extent))));
    if (!items)
        return false;
    if (list.count)
        std::memcpy(items, list.items, list.count * sizeof(Extent));
    kitFree(list.items, list.capacity * uint32_t(sizeof(Extent)));
    list.items = items;
    list.capacity = want;
    return true;
}

// Drops empty extents and merges one that continues the last in the same unit: offset 100 length
// 50 followed by offset 150 length 20 becomes one extent of length 70.
bool extentsPush(ExtentList &list, const Extent &e) {
    if (e.length == 0)
        return true;
    if (list.count) {
        Extent &last = list.items[list.count - 1];
        if (last.unit == e.unit && last.offset + last.length == e.offset) {
            last.length += e.length;
            return true;
        }
    }
    if (!extentsReserve(list, list.count + 1))
        return false;
    list.items[list.count++] = e;
    return true;
}

void extentsFree(ExtentList &list) {
    kitFree(list.items, list.capacity * uint32_t(sizeof(Extent)));
    list = ExtentList{};
}

// The old content of `to` is gone even when the copy fails, so both arguments must be different
// lists.
bool extentsCopy(ExtentList &to, const ExtentList &from) {
    extentsFree(to);
    if (!from.count)
        return true;
    if (!extentsReserve(to, from.count))
        return false;
    std::memcpy(to.items, from.items, from.count * sizeof(Extent));
    to.count = from.count;
    return true;
}

// Appends to `out` without clearing it. With extents of 100 and 50 bytes, from 80 and length 40
// give the last 20 bytes of the first and the first 20 of the second. A range past the end is cut
// short and still returns true.
bool extentsSlice(const ExtentList &list, uint32_t from, uint32_t length, ExtentList &out) {
    uint32_t at = 0;
    for (uint32_t i = 0; i < list.count && length; ++i) {
        const Extent &e = list.items[i];
        if (at + e.length <= from) {
            at += e.length;
            continue;
        }
        uint32_t skip = from > at ? from - at : 0;
        uint32_t take = e.length - skip < length ? e.length - skip : length;
        if (!extentsPush(out, Extent{e.unit, e.offset + skip, take}))
            return false;
        length -= take;
        from += take;
        at += e.length;
    }
    return true;
}

uint32_t extentsBytes(const ExtentList &list) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < list.count; ++i)
        n += list.items[i].length;
    return n;
}

// ---- the directory's records ----------------------------------------------------------------

namespace {

// A node and its name share one block whose size is worked out again at the free, so nameLength
// must keep the value it was allocated with.
uint32_t nodeBlockBytes(uint32_t nameLength) {
    return uint32_t(sizeof(Node)) + nameLength + 1;
}

// Index of the first node whose id is not below `id`.
uint32_t lowerBound(uint32_t id) {
    // Relies on vol.nodes being sorted by id. The result is nodeCount when every id is lower, so
    // callers check it before they use it as an index.
    uint32_t lo = 0, hi = vol.nodeCount;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (vol.nodes[mid]->id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void nodeFree(Node *n) {
    extentsFree(n->extents);
    kitFree(n, nodeBlockBytes(n->nameLength));
}

} // namespace

Node *nodeById(uint32_t id) {
    uint32_t i = lowerBound(id);
    return i < vol.nodeCount && vol.nodes[i]->id == id ? vol.nodes[i] : nullptr;
}

// A linear search comparing exact bytes, so upper and lower case differ.
Node *nodeByName(uint32_t parent, const char *name, uint32_t length) {
    for (uint32_t i = 0; i < vol.nodeCount; ++i) {
        Node *n = vol.nodes[i];
        if (n->parent == parent && n->nameLength == length &&
            std::memcmp(n->name, name, length) == 0)
            return n;
    }
    return nullptr;
}

// Changes only the RAM. The caller supplies an unused id, advances vol.nextId and commits.
Node *nodeCreate(uint32_t id, uint32_t parent, uint8_t kind, const char *name, uint32_t length) {
    if (length > flMaxNameLength || nodeById(id))
        return nullptr;
    if (vol.nodeCount == vol.nodeCapacity) {
        uint32_t want = vol.nodeCapacity ? vol.nodeCapacity * 2 : 16;
        Node **nodes = static_cast<Node **>(kitAlloc(want * uint32_t(sizeof(Node *))));
        if (!nodes)
            return nullptr;
        if (vol.nodeCount)
            std::memcpy(nodes, vol.nodes, vol.nodeCount * sizeof(Node *));
        kitFree(vol.nodes, vol.nodeCapacity * uint32_t(sizeof(Node *)));
        vol.nodes = nodes;
        vol.nodeCapacity = want;
    }
    Node *n = static_cast<Node *>(kitAlloc(nodeBlockBytes(length)));
    if (!n)
        return nullptr;
    *n = Node{};
    n->id = id;
    n->parent = parent;
    n->kind = kind;
    n->attributes = kind == nodeDir ? uint8_t(FL_ATTR_DIRECTORY) : uint8_t(FL_ATTR_ARCHIVE);
    n->nameLength = uint16_t(length);
    n->name = reinterpret_cast<char *>(n + 1);
    std::memcpy(n->name, name, length);
    n->name[length] = 0;
    uint32_t at = lowerBound(id);
    // Opens a gap at the sorted place, which the binary search depends on.
    std::memmove(vol.nodes + at + 1, vol.nodes + at, (vol.nodeCount - at) * sizeof(Node *));
    vol.nodes[at] = n;
    ++vol.nodeCount;
    return n;
}

// The name lies in the node's own block, so a rename needs a new block. The old pointer is dead
// after success; on failure the old node is untouched.
Node *nodeRename(Node *n, uint32_t parent, const char *name, uint32_t length) {
    if (length > flMaxNameLength)
        return nullptr;
    uint32_t at = lowerBound(n->id);
    Node *m = static_cast<Node *>(kitAlloc(nodeBlockBytes(length)));
    if (!m)
        return nullptr;
    *m = *n;
    m->parent = parent;
    m->nameLength = uint16_t(length);
    m->name = reinterpret_cast<char *>(m + 1);
    std::memcpy(m->name, name, length);
    m->name[length] = 0;
    vol.nodes[at] = m;
    kitFree(n, nodeBlockBytes(n->nameLength)); // its extents now belong to m
    return m;
}

// An unknown id is ignored. Pointers to the node are dead afterwards, so callers keep a copy of
// the id for the commit.
void nodeDelete(uint32_t id) {
    uint32_t i = lowerBound(id);
    if (i >= vol.nodeCount || vol.nodes[i]->id != id)
        return;
    nodeFree(vol.nodes[i]);
    std::memmove(vol.nodes + i, vol.nodes + i + 1, (vol.nodeCount - i - 1) * sizeof(Node *));
    --vol.nodeCount;
}

void nodesClear() {
    for (uint32_t i = 0; i < vol.nodeCount; ++i)
        nodeFree(vol.nodes[i]);
    kitFree(vol.nodes, vol.nodeCapacity * uint32_t(sizeof(Node *)));
    vol.nodes = nullptr;
    vol.nodeCount = vol.nodeCapacity = 0;
}

} // namespace flkit
