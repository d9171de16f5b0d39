// Inside the flash file-system kit: the layout on the flash and the
// volume's records in RAM.
//
// The region is cut into erase units. Every unit in use starts with a
// 32-byte header (written right after the unit's erase): magic, kind
// (directory log or file data), layout version, erase count, revision
// (directory units) and a CRC-32.
//
// Directory log: one unit holds the live log. Its first commit is a
// snapshot of the whole directory; later commits append changes. A commit
// is a header (magic, body length, sequence number), records (the volume
// record, whole file or directory records, deletions) and a CRC-32 over
// all of it; the sequence numbers run on by one. At mount the unit with
// the highest revision whose snapshot is valid wins, and within it the
// last commit whose CRC holds. When the log is full (or its tail is not
// blank after a cut) the directory is compacted: the snapshot goes into a
// fresh unit with the next revision; the old unit stays valid until the
// new snapshot is complete, so a cut leaves the one or the other.
//
// File data: written into the open data unit (then into fresh ones) and
// named by extents (unit, offset, length) in the file's record. Data
// count only once a commit names them; units whose data no commit needs
// any more are reclaimed: a unit with the most garbage has its live
// extents copied to the open unit and is erased when it is reused. Free
// units are taken least worn first, and a unit much less worn than the
// others has its data moved so that it, too, takes erases.
#pragma once
#include <cstdint>

#include "Norvane/storage/kit/flglue.h"
#include "Norvane/storage/kit/flkit.h"

namespace flkit {

enum : uint32_t {
    unitMagic = 0x314C464Bu,   // "KFL1"
    commitMagic = 0x54494D43u, // "CMIT"
    layoutVersion = 1,
    unitHeaderBytes = 32,
    commitHeaderBytes = 12,
    commitTrailerBytes = 4,
    recordHeaderBytes = 8,
    maxUnits = 256,
    minUnits = 6,
    clusterBytes = 4096,
    stageBytes = 4096,       // staging of file data on its way to the flash
    tailRewriteBytes = 2048, // an append rewrites a shorter last extent with it
    copyBytes = 512,         // staging of data moved by compaction
    sinkBytes = 512,         // staging of a commit on its way to the flash
    maxHandles = 6,
    defragmentGarbage = 8192, // a defragment takes units with this much garbage
    wearSpread = 64,          // erase counts this far apart move cold data
    heapLimitBytes = 80 * 1024,
    defaultPercentUse = 98,
    defaultSpareUnits = 2,
    labelBytes = 12,
};

enum UnitKind : uint8_t { unitKindMeta = 1, unitKindData = 2 };
enum RecordType : uint16_t { recVolume = 1, recNode = 2, recDelete = 3 };
enum NodeKind : uint8_t { nodeFile = 1, nodeDir = 2 };
enum UnitState : uint8_t {
    unitFree = 0, // no commit needs it; its content is unknown until erased
    unitMeta,     // the live directory log
    unitData,     // file data (some may be garbage)
    unitBad,      // its erase failed in this session
};

struct Extent {
    uint16_t unit;
    uint32_t offset; // in the unit
    uint32_t length;
};

struct ExtentList {
    Extent *items = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
};

struct Node {
    uint32_t id;
    uint32_t parent; // 0: the root directory
    uint8_t kind;
    uint8_t attributes;
    uint16_t time, date;
    uint32_t size;
    ExtentList extents;
    uint16_t nameLength;
    char *name; // nameLength bytes and a 0
};

struct Unit {
    uint8_t state;
    bool headerValid; // read at mount or written in this session
    uint8_t kind;     // of the header
    uint32_t revision;
    uint32_t eraseCount;
    uint32_t live; // bytes of committed extents
};

enum HandleKind : uint8_t { handleFree = 0, handleFile, handleSearch };

struct Handle {
    uint8_t kind;
    bool writable;
    bool dirty;      // changes waiting for the close
    bool failed;     // a write failed: the close commits nothing
    bool isNew;      // the file comes into being at the close
    uint32_t nodeId; // 0 while new
    uint32_t parent;
    char *name; // the new file's name while isNew
    uint32_t position;
    uint32_t size;      // pending size
    ExtentList pending; // pending content of a writable handle
    // a search: its directory, the step ("." , "..", then the entries),
    // the id of the last entry returned
    uint32_t searchDir;
    uint8_t searchStep;
    uint32_t searchLast;
};

struct Volume {
    bool registered;
    FLStatus registration;
    bool identified;
    bool mounted;
    FLMutex mutex;
    FLSocket socket;
    bool socketRegistered;
    FLIdentifyRoutine identify;
    bool ftlRegistered;
    FLFlash flash;
    uint32_t units;     // erase units of the region
    uint32_t unitBytes; // erasable block size
    Unit unit[maxUnits];
    uint32_t maxRevision; // highest revision on any directory unit seen
    bool headersFresh;    // the unit table holds the headers as on the flash
    // the directory log
    uint16_t metaUnit;
    uint32_t metaRevision;
    uint32_t logEnd;    // next commit's offset in the unit
    bool logAppendable; // false: what follows logEnd is not blank
    bool logInherited;  // the log unit came from the mount: check before appending
    uint32_t seq;       // sequence number of the newest commit
    // the volume record
    uint32_t nextId;
    uint16_t openUnit; // 0xFFFF: none
    uint32_t openWp;
    bool openInherited; // the open unit came from the mount: check before writing
    uint32_t reserveUnits;
    uint32_t volumeId;
    char label[labelBytes];
    // the directory
    Node **nodes; // by id, ascending
    uint32_t nodeCount, nodeCapacity;
    uint32_t snapshotBytes; // size of a snapshot commit of the directory now
    Handle handles[maxHandles];
    // data written by the running call (and by a compaction inside it), not
    // yet in a handle or a file
    const ExtentList *active[2];
    uint32_t activeCount;
    bool needsRemount; // the RAM directory differs from the flash: read it again
    // staging
    uint8_t stage[stageBytes];
    uint8_t copyBuffer[copyBytes];
    uint8_t sinkBuffer[sinkBytes];
    // heap accounting
    uint32_t heapBytes, heapPeak;
};

extern Volume vol;
constexpr uint16_t noUnit = 0xFFFF;

// crc
uint32_t crc32(uint32_t crc, const uint8_t *data, uint32_t length);

// memory
void *kitAlloc(uint32_t bytes);
void kitFree(void *p, uint32_t bytes);
bool extentsReserve(ExtentList &list, uint32_t capacity);
bool extentsPush(ExtentList &list, const Extent &e); // merges a contiguous one
void extentsFree(ExtentList &list);
bool extentsCopy(ExtentList &to, const ExtentList &from);
// The extents of the bytes [from, from + length) of a content.
bool extentsSlice(const ExtentList &list, uint32_t from, uint32_t length, ExtentList &out);
uint32_t extentsBytes(const ExtentList &list);

// directory
Node *nodeById(uint32_t id);
Node *nodeByName(uint32_t parent, const char *name, uint32_t length);
Node *nodeCreate(uint32_t id, uint32_t parent, uint8_t kind, const char *name, uint32_t length);
// The node with its new name (the old record is freed), or null.
Node *nodeRename(Node *n, uint32_t parent, const char *name, uint32_t length);
void nodeDelete(uint32_t id);
void nodesClear();

// medium and volume
FLStatus identifyMedium();
// Scans the unit headers: their erase counts and the highest revision;
// *ours when any header is of this kit.
FLStatus scanHeaders(bool *ours);
FLStatus mountVolume();
void dismountVolume();
FLStatus formatVolume(const FormatParams2 *params);
// Commits the records of the nodes `changed` (present in RAM) and the
// deletion of `deleted`; a failure leaves the RAM as it was on the flash
// (the volume is read again, open handles are dropped).
FLStatus commit(const uint32_t *changed, uint32_t changedCount, const uint32_t *deleted,
                uint32_t deletedCount);
// Drops the changes made in RAM since the last commit: reads the volume
// again and forgets the open handles.
void abandonChanges();
void activePush(const ExtentList *list);
void activePop();
// Writes file data through the stage: extents of the bytes go to `out`.
struct Writer {
    ExtentList *out;
    uint8_t *buffer;
    uint32_t capacity;
    uint32_t staged;
    bool forCompaction;
};
FLStatus writerPut(Writer &w, const uint8_t *data, uint32_t length);
FLStatus writerFinish(Writer &w);
FLStatus readExtents(const ExtentList &list, uint32_t from, uint8_t *buffer, uint32_t length);
// Free bytes for new data: free units beyond the reserve, the open unit's
// rest and the garbage of units compaction may take.
uint32_t freeBytes();
uint32_t unitCapacity();
FLStatus reclaimUnits(uint32_t maxUnits, uint32_t *reclaimed);
// readData: read every byte of every file as well.
FLStatus checkVolume(FLCheckReport *report, bool readData);

// files
FLStatus filesCall(FLFunctionNo function, IOreq *request);
void handlesDrop();

} // namespace flkit
