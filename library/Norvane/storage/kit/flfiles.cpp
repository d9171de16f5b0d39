// The kit's entry points: registration, flInit, bdCall with its paths,
// handles and file operations.
#include <cstring>

#include "Norvane/storage/kit/flinternal.h"

using namespace flkit;

namespace {

// ---- paths ----------------------------------------------------------------------------------

struct Path {
    // The path narrowed to one byte per character. `name` points into this buffer and is not
    // terminated at its own end, so it is used with nameLength and only while this Path lives.
    char text[flMaxPathLength + 1];
    uint32_t parent;  // the directory holding the last name
    const char *name; // the last name (null: the path is the root)
    uint32_t nameLength;
};

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

// Splits a path into its directories (which must exist) and its last
// name. "." and ".." are not names here; names hold no control characters.
FLStatus parsePath(const FLWchar *wide, Path &p) {
    // The last name is not looked up, so that callers can create it. Errors tell the cases apart:
    // flBadName for the text itself, flPathNotFound for a directory on the way that is missing or
    // is a file.
    if (!wide)
        return flBadParameter;
    uint32_t n = 0;
    for (; wide[n]; ++n) {
        // Checked before the store, so a path of exactly flMaxPathLength characters still fits
        // with its terminating zero. Characters above 0xFF are refused because names are kept as
        // bytes.
        if (n >= flMaxPathLength || wide[n] > 0xFF)
            return flBadName;
        p.text[n] = char(wide[n]);
        if (uint8_t(p.text[n]) < 0x20 || p.text[n] == 0x7F)
            return flBadName;
    }
    p.text[n] = 0;
    p.parent = 0;
    p.name = nullptr;
    p.nameLength = 0;
    uint32_t at = 0;
    // Each round takes one name and resolves the one before it. For "/a/b.txt" the first round
    // sets name to "a"; the second finds directory "a", makes it the parent and sets name to
    // "b.txt". Repeated and trailing separators are skipped, so "/a/" means the same as "/a".
    for (;;) {
        while (at < n && isSeparator(p.text[at]))
            ++at;
        if (at == n)
            return flOK;
        uint32_t end = at;
        while (end < n && !isSeparator(p.text[end]))
            ++end;
        uint32_t length = end - at;
        const char *name = p.text + at;
        if (length > flMaxNameLength || (length == 1 && name[0] == '.') ||
            (length == 2 && name[0] == '.' && name[1] == '.'))
            return flBadName;
        if (p.name) {
            // the previous name was a directory on the way
            Node *d = nodeByName(p.parent, p.name, p.nameLength);
            if (!d || d->kind != nodeDir)
                return flPathNotFound;
            p.parent = d->id;
        }
        p.name = name;
        p.nameLength = length;
        at = end;
    }
}

// The directory a path names (the root: 0).
FLStatus directoryOf(const Path &p, uint32_t *dir) {
    if (!p.name) {
        *dir = 0;
        return flOK;
    }
    Node *d = nodeByName(p.parent, p.name, p.nameLength);
    if (!d || d->kind != nodeDir)
        return flPathNotFound;
    *dir = d->id;
    return flOK;
}

// ---- handles --------------------------------------------------------------------------------

Handle *handleOf(FLHandle h, uint8_t kind) {
    // A handle is its slot index plus one, so 0 is not a valid handle. The kind must match too,
    // which keeps a search handle out of the file operations.
    if (h < 1 || h > maxHandles)
        return nullptr;
    Handle *x = &vol.handles[h - 1];
    return x->kind == kind ? x : nullptr;
}

int handleFreeSlot() {
    for (int i = 0; i < int(maxHandles); ++i) {
        if (vol.handles[i].kind == handleFree)
            return i;
    }
    return -1;
}

// Frees what the handle owns and makes the slot free again. Nothing is committed here. The name's
// block size comes from its length, as it was allocated with one byte for the terminator.
void handleRelease(Handle &h) {
    extentsFree(h.pending);
    if (h.name)
        kitFree(h.name, uint32_t(std::strlen(h.name)) + 1);
    h = Handle{};
}

// Whether a file is open through another handle (for writing only, when
// `writersOnly`).
bool openElsewhere(const Handle *self, uint32_t nodeId, uint32_t parent, const char *name,
                   uint32_t nameLength, bool writersOnly) {
    // A file with a record is matched by its id, a new one, which has no record yet, by parent and
    // name. Passing nodeId 0 or a null name switches off that half of the test.
    for (const Handle &h : vol.handles) {
        if (&h == self || h.kind != handleFile || (writersOnly && !h.writable))
            continue;
        if (nodeId && h.nodeId == nodeId)
            return true;
        if (h.isNew && name && h.parent == parent && std::strlen(h.name) == nameLength &&
            std::memcmp(h.name, name, nameLength) == 0)
            return true;
    }
    return false;
}

void stamp(Node *n) {
    n->time = flCurrentTime();
    n->date = flCurrentDate();
}

void fillInfo(FLFileInfo *info, const Node *n, const char *name, uint32_t nameLength) {
    if (!info)
        return;
    // A null node stands for the root, which has no record and shows as an empty directory. When
    // longName is given it must have room for nameLength + 1 characters; the bytes are widened
    // unsigned, so that those above 0x7F keep their value.
    info->size = n ? n->size : 0;
    info->attributes = n ? n->attributes : uint16_t(FL_ATTR_DIRECTORY);
    info->time = n ? n->time : 0;
    info->date = n ? n->date : 0;
    info->nameLength = uint16_t(nameLength);
    if (info->longName) {
        for (uint32_t i = 0; i < nameLength; ++i)
            info->longName[i] = uint8_t(name[i]);
        info->longName[nameLength] = 0;
    }
}

// The content a handle sees: its own pending one when writable.
const ExtentList *contentOf(Handle &h, uint32_t *size) {
    // A writer sees its own uncommitted bytes, while a reader gets the file's record, looked up by
    // id on each call because a rename replaces the node. Null means that the file no longer has a
    // record.
    if (h.writable) {
        *size = h.size;
        return &h.pending;
    }
    Node *n = nodeById(h.nodeId);
    if (!n)
        return nullptr;
    *size = n->size;
    return &n->extents;
}

// Puts a writable handle's content into its file's record in RAM (the
// file is created when new); the caller commits.
FLStatus materialise(Handle &h, Node **out) {
    Node *n = nullptr;
    if (h.isNew) {
        if (h.parent) {
            Node *d = nodeById(h.parent);
            if (!d || d->kind != nodeDir)
                return flPathNotFound;
        }
        uint32_t length = uint32_t(std::strlen(h.name));
        // The name is looked up again because the directory may have changed since the open. A
        // file already there has its content replaced under its own id; a directory is refused.
        n = nodeByName(h.parent, h.name, length);
        if (n && n->kind == nodeDir)
            return flIsDirectory;
        if (!n) {
            n = nodeCreate(vol.nextId, h.parent, nodeFile, h.name, length);
            if (!n)
                return flNotEnoughMemory;
            // The id is used up only once the node exists, so a failed creation leaves nextId as
            // it was.
            ++vol.nextId;
        }
    } else {
        n = nodeById(h.nodeId);
        if (!n)
            return flFileNotFound;
    }
    vol.needsRemount = true; // from here on the RAM differs until committed
    // The extents are copied and not moved, because split and join go on using the handle's own
    // list afterwards.
    if (!extentsCopy(n->extents, h.pending))
        return flNotEnoughMemory;
    n->size = h.size;
    stamp(n);
    *out = n;
    return flOK;
}

// After a commit of a handle's content: the handle goes on from there.
void handleCommitted(Handle &h, const Node *n) {
    // The file now has a record, so the handle refers to it by id and its private name is freed.
    // With dirty cleared, a close without further writes commits nothing.
    if (h.name)
        kitFree(h.name, uint32_t(std::strlen(h.name)) + 1);
    h.name = nullptr;
    h.isNew = false;
    h.nodeId = n->id;
    h.dirty = false;
}

// ---- writing --------------------------------------------------------------------------------

// Writes `length` bytes at the handle's position into its pending content.
FLStatus writeAt(Handle &h, const uint8_t *data, uint32_t length) {
    // The new bytes go into `fresh`, and the handle's own list is replaced only after everything
    // has succeeded. Failures between activePush and activePop set s and do not return, so that
    // the pair stays balanced.
    ExtentList fresh;
    activePush(&fresh);
    Writer w{&fresh, vol.stage, stageBytes, 0, false};
    uint32_t from = h.position, to = h.position + length;
    FLStatus s = flOK;
    if (h.position == h.size && h.pending.count) {
        // An append after short last extents rewrites them with the new
        // bytes, so that a file grown in small pieces keeps few extents;
        // one that ends where the open unit goes on simply continues.
        const Extent last = h.pending.items[h.pending.count - 1];
        // True when the file's last extent ends exactly at the open unit's write position. New
        // bytes placed there merge with it in extentsPush, so there is nothing to gain from
        // rewriting the tail.
        bool continues = last.unit == vol.openUnit && last.offset + last.length == vol.openWp;
        uint32_t tail = 0, first = h.pending.count;
        // Walks back from the last extent while the sum stays below tailRewriteBytes. The first
        // extent that would reach the limit stops the walk, which bounds the bytes copied again by
        // one append.
        while (!continues && first > 0 &&
               tail + h.pending.items[first - 1].length < tailRewriteBytes)
            tail += h.pending.items[--first].length;
        if (tail) {
            // The old tail is read to the front of the stage buffer and counted as staged, so the
            // new bytes follow it. `from` moves back by the same amount, so that the join below
            // leaves out the extents being replaced.
            s = readExtents(h.pending, h.size - tail, vol.stage, tail);
            w.staged = tail;
            from -= tail;
        }
    }
    if (s == flOK)
        s = writerPut(w, data, length);
    if (s == flOK)
        s = writerFinish(w);
    ExtentList joined;
    if (s == flOK) {
        // The new content is the old part before `from`, the fresh extents, then the old part from
        // `to` on. For 20 bytes written at position 30 of a 100-byte file these are bytes 0-29,
        // the 20 new ones and bytes 50-99.
        if (!extentsSlice(h.pending, 0, from, joined) ||
            !extentsReserve(joined, joined.count + fresh.count))
            s = flNotEnoughMemory;
        for (uint32_t i = 0; s == flOK && i < fresh.count; ++i) {
            if (!extentsPush(joined, fresh.items[i]))
                s = flNotEnoughMemory;
        }
        if (s == flOK && to < h.size && !extentsSlice(h.pending, to, h.size - to, joined))
            s = flNotEnoughMemory;
    }
    activePop();
    extentsFree(fresh);
    if (s != flOK) {
        extentsFree(joined);
        return s;
    }
    extentsFree(h.pending);
    // The handle takes over the list's block, so `joined` must not be freed after this.
    h.pending = joined;
    h.position = to;
    if (to > h.size)
        h.size = to;
    h.dirty = true;
    return flOK;
}

// ---- operations -----------------------------------------------------------------------------

FLStatus openFile(IOreq *r) {
    Path p;
    FLStatus s = parsePath(r->irPath, p);
    if (s != flOK)
        return s;
    if (!p.name)
        return flIsDirectory;
    // ACCESS_CREATE implies writing, and it also starts with empty content: an existing file is
    // opened as if cut to zero length, though its record changes only at the commit.
    bool create = r->irFlags & ACCESS_CREATE;
    bool writable = create || (r->irFlags & ACCESS_READ_WRITE);
    Node *n = nodeByName(p.parent, p.name, p.nameLength);
    if (n && n->kind == nodeDir)
        return flIsDirectory;
    if (!n && !create)
        return flFileNotFound;
    // One writer per file. Readers are not counted here, so a file may be read through other
    // handles while it is written; they see the last committed record.
    if (writable && openElsewhere(nullptr, n ? n->id : 0, p.parent, p.name, p.nameLength, true))
        return flFileIsBusy;
    int slot = handleFreeSlot();
    if (slot < 0)
        return flTooManyOpenFiles;
    Handle &h = vol.handles[slot];
    h = Handle{};
    h.kind = handleFile;
    h.writable = writable;
    h.parent = p.parent;
    h.nodeId = n ? n->id : 0;
    // A new file gets no record yet. The handle keeps the parent and name until closing, splitting
    // or joining creates the file.
    if (!n) {
        h.isNew = true;
        h.name = static_cast<char *>(kitAlloc(p.nameLength + 1));
        if (!h.name) {
            h = Handle{};
            return flNotEnoughMemory;
        }
        std::memcpy(h.name, p.name, p.nameLength);
        h.name[p.nameLength] = 0;
    }
    if (writable && create) {
        h.dirty = true; // even an empty file comes into being at the close
    } else if (writable) {
        // Copies the list of extents and not the data. The record in the directory stays unchanged
        // while the handle is written to.
        if (!extentsCopy(h.pending, n->extents)) {
            handleRelease(h);
            return flNotEnoughMemory;
        }
        h.size = n->size;
    }
    r->irHandle = FLHandle(slot + 1);
    return flOK;
}

// Ends searches as well as files. A file's slot is released whatever the commit returns, so a
// failed close cannot be tried again with the same handle.
FLStatus closeFile(IOreq *r) {
    if (Handle *h = handleOf(r->irHandle, handleSearch)) {
        handleRelease(*h);
        return flOK;
    }
    Handle *h = handleOf(r->irHandle, handleFile);
    if (!h)
        return flBadFileHandle;
    FLStatus s = flOK;
    if (h->failed) {
        s = flWriteFault; // nothing of it is committed
    } else if (h->writable && h->dirty) {
        // Only here, and in split and join, does written content reach the file's record. Until
        // then it exists in the handle alone.
        Node *n = nullptr;
        s = materialise(*h, &n);
        if (s == flOK)
            s = commit(&n->id, 1, nullptr, 0);
    }
    handleRelease(*h);
    return s;
}

FLStatus readFile(IOreq *r) {
    Handle *h = handleOf(r->irHandle, handleFile);
    if (!h)
        return flBadFileHandle;
    if (r->irLength < 0 || (r->irLength && !r->irData))
        return flBadParameter;
    uint32_t size = 0;
    const ExtentList *content = contentOf(*h, &size);
    if (!content)
        return flFileNotFound;
    // The count is cut at the end of the file: at position 90 of 100 a request for 50 bytes
    // returns 10. At the end itself the result is flOK with irLength 0.
    uint32_t n = h->position < size ? size - h->position : 0;
    if (uint32_t(r->irLength) < n)
        n = uint32_t(r->irLength);
    FLStatus s = readExtents(*content, h->position, static_cast<uint8_t *>(r->irData), n);
    if (s != flOK) {
        r->irLength = 0;
        return s;
    }
    // The position moves only after a read that succeeded, so a failed read can be repeated from
    // the same place.
    h->position += n;
    r->irLength = int32_t(n);
    return flOK;
}

FLStatus writeFile(IOreq *r) {
    Handle *h = handleOf(r->irHandle, handleFile);
    if (!h)
        return flBadFileHandle;
    if (!h->writable)
        return flNoWriteAccess;
    if (h->failed)
        return flWriteFault;
    if (r->irLength < 0 || (r->irLength && !r->irData))
        return flBadParameter;
    uint32_t length = uint32_t(r->irLength);
    // irLength is both the request and the answer. It is cleared first so that every failure below
    // reports zero bytes written.
    r->irLength = 0;
    if (!length)
        return flOK;
    // A write that fails leaves the handle's content unusable: nothing of
    // it is committed at the close.
    FLStatus s = flOK;
    // Sizes and positions are returned in a signed 32-bit irLength, so a file must stay within
    // 0x7FFFFFFF bytes. The test adds the length to the size whatever the position is, and
    // subtracts so that it cannot overflow.
    if (h->size > 0x7FFFFFFFu - length)
        s = flBadParameter;
    else if (length > freeBytes())
        s = flNoSpaceInVolume;
    else
        s = writeAt(*h, static_cast<const uint8_t *>(r->irData), length);
    if (s != flOK) {
        // This sticks to the handle: later writes, splits and joins return flWriteFault, and so
        // does the close.
        h->failed = true;
        return s;
    }
    r->irLength = int32_t(length);
    return flOK;
}

FLStatus seekFile(IOreq *r) {
    Handle *h = handleOf(r->irHandle, handleFile);
    if (!h)
        return flBadFileHandle;
    uint32_t size = 0;
    if (!contentOf(*h, &size))
        return flFileNotFound;
    // An unknown mode gives -1 and is refused below. Offsets are signed: FL_SEEK_END with -10 in a
    // file of 100 bytes goes to 90.
    int64_t base = r->irFlags == FL_SEEK_START  ? 0
                   : r->irFlags == FL_SEEK_CURR ? int64_t(h->position)
                   : r->irFlags == FL_SEEK_END  ? int64_t(size)
                                                : -1;
    if (base < 0)
        return flBadParameter;
    // Added in 64 bits so that the sum cannot wrap. The end itself is allowed, as appending needs
    // it, but nothing beyond it, so a write cannot leave a hole.
    int64_t at = base + r->irLength;
    if (at < 0 || at > int64_t(size))
        return flBadParameter;
    h->position = uint32_t(at);
    r->irLength = int32_t(at);
    return flOK;
}

// Needs no handle. With a null irData it only tests whether the path exists; the root exists
// without a record.
FLStatus findFile(IOreq *r) {
    Path p;
    FLStatus s = parsePath(r->irPath, p);
    if (s != flOK)
        return s;
    FLFileInfo *info = static_cast<FLFileInfo *>(r->irData);
    if (!p.name) {
        fillInfo(info, nullptr, "", 0);
        return flOK;
    }
    Node *n = nodeByName(p.parent, p.name, p.nameLength);
    if (!n)
        return flFileNotFound;
    fillInfo(info, n, n->name, n->nameLength);
    return flOK;
}

// The next entry of a search, or false at its end.
bool searchNext(Handle &h, FLFileInfo *info) {
    // Steps 0 and 1 give "." and "..", whose name lengths are the step plus one. In a directory
    // directly under the root the parent has no record, so ".." is reported from a null node.
    if (h.searchStep == 0 || h.searchStep == 1) {
        const Node *self = nodeById(h.searchDir);
        const Node *parent = self && self->parent ? nodeById(self->parent) : nullptr;
        const Node *which = h.searchStep == 0 ? self : parent;
        fillInfo(info, which, h.searchStep == 0 ? "." : "..", h.searchStep + 1u);
        if (info && !which)
            info->attributes = FL_ATTR_DIRECTORY;
        ++h.searchStep;
        return true;
    }
    for (uint32_t i = 0; i < vol.nodeCount; ++i) {
        const Node *n = vol.nodes[i];
        // The search keeps its place by id and not by index, relying on the table's order. With
        // ids 3, 5 and 9, deleting 5 after it was returned still leads on to 9, with nothing
        // skipped or repeated.
        if (n->id > h.searchLast && n->parent == h.searchDir) {
            h.searchLast = n->id;
            fillInfo(info, n, n->name, n->nameLength);
            return true;
        }
    }
    return false;
}

FLStatus findFirst(IOreq *r) {
    Path p;
    FLStatus s = parsePath(r->irPath, p);
    if (s != flOK)
        return s;
    uint32_t dir = 0;
    s = directoryOf(p, &dir);
    if (s != flOK)
        return s;
    int slot = handleFreeSlot();
    if (slot < 0)
        return flTooManyOpenFiles;
    Handle &h = vol.handles[slot];
    h = Handle{};
    h.kind = handleSearch;
    h.searchDir = dir;
    h.searchStep = dir ? 0 : 2; // the root has no "." and ".."
    // The first entry is delivered by this same call. Only an empty root can end here, since any
    // other directory has at least ".".
    if (!searchNext(h, static_cast<FLFileInfo *>(r->irData))) {
        handleRelease(h);
        return flFileNotFound;
    }
    r->irHandle = FLHandle(slot + 1);
    return flOK;
}

FLStatus findNext(IOreq *r) {
    Handle *h = handleOf(r->irHandle, handleSearch);
    if (!h)
        return flBadFileHandle;
    if (!searchNext(*h, static_cast<FLFileInfo *>(r->irData))) {
        // The slot is free from here on, so the caller has no handle left to close after
        // flFileNotFound.
        handleRelease(*h); // the search ends itself
        return flFileNotFound;
    }
    return flOK;
}

FLStatus deleteEntry(IOreq *r, bool directory) {
    Path p;
    FLStatus s = parsePath(r->irPath, p);
    if (s != flOK)
        return s;
    if (!p.name)
        return flBadParameter;
    Node *n = nodeByName(p.parent, p.name, p.nameLength);
    if (!n)
        return flFileNotFound;
    // The kind must fit the function: removing a file as a directory gives flFileNotFound,
    // deleting a directory as a file gives flIsDirectory.
    if (directory != (n->kind == nodeDir))
        return directory ? flFileNotFound : flIsDirectory;
    // A directory must be empty, as its entries name it by id and would be left without a parent.
    // A running search in it also blocks the removal.
    if (directory) {
        for (uint32_t i = 0; i < vol.nodeCount; ++i) {
            if (vol.nodes[i]->parent == n->id)
                return flDirectoryNotEmpty;
        }
        for (const Handle &h : vol.handles) {
            if (h.kind == handleSearch && h.searchDir == n->id)
                return flFileIsBusy;
        }
    } else if (openElsewhere(nullptr, n->id, 0, nullptr, 0, false)) {
        return flFileIsBusy;
    }
    // The id is copied because nodeDelete frees the node, and the commit still has to name what
    // was removed.
    uint32_t id = n->id;
    // Set before the RAM is touched, so that bdCall drops the change if the operation ends without
    // a completed commit.
    vol.needsRemount = true;
    nodeDelete(id);
    return commit(nullptr, 0, &id, 1);
}

FLStatus renameEntry(IOreq *r) {
    Path from, to;
    FLStatus s = parsePath(r->irPath, from);
    if (s == flOK)
        s = parsePath(static_cast<const FLWchar *>(r->irData), to);
    if (s != flOK)
        return s;
    if (!from.name || !to.name)
        return flBadParameter;
    Node *n = nodeByName(from.parent, from.name, from.nameLength);
    if (!n)
        return flFileNotFound;
    Node *there = nodeByName(to.parent, to.name, to.nameLength);
    // Renaming to the same name succeeds without writing anything to the flash.
    if (there == n)
        return flOK;
    // The target may also be a new file that is open but has no record yet, so the handles are
    // asked as well as the table. The file being renamed may itself be open, because handles refer
    // to it by id and the id is kept.
    if (there || openElsewhere(nullptr, 0, to.parent, to.name, to.nameLength, false))
        return flFileAlreadyExists;
    if (n->kind == nodeDir) {
        // not into itself or below it
        for (uint32_t d = to.parent; d; d = nodeById(d) ? nodeById(d)->parent : 0) {
            // The walk goes up from the target's directory to the root. Moving /a to /a/b/c starts
            // at b, reaches a and is refused; otherwise a would become its own ancestor and be cut
            // off from the root.
            if (d == n->id)
                return flBadParameter;
        }
    }
    vol.needsRemount = true;
    // The node moves to a new block, so only the returned pointer may be used from here.
    n = nodeRename(n, to.parent, to.name, to.nameLength);
    if (!n)
        return flNotEnoughMemory;
    stamp(n);
    uint32_t id = n->id;
    return commit(&id, 1, nullptr, 0);
}

FLStatus makeDirectory(IOreq *r) {
    Path p;
    FLStatus s = parsePath(r->irPath, p);
    if (s != flOK)
        return s;
    // The root counts as existing, so creating it is refused in the same way as a taken name.
    if (!p.name || nodeByName(p.parent, p.name, p.nameLength))
        return flFileAlreadyExists;
    vol.needsRemount = true;
    Node *n = nodeCreate(vol.nextId, p.parent, nodeDir, p.name, p.nameLength);
    if (!n)
        return flNotEnoughMemory;
    ++vol.nextId;
    stamp(n);
    uint32_t id = n->id;
    return commit(&id, 1, nullptr, 0);
}

FLStatus splitFile(IOreq *r) {
    Handle *h = handleOf(r->irHandle, handleFile);
    if (!h)
        return flBadFileHandle;
    if (!h->writable)
        return flNoWriteAccess;
    if (h->failed)
        return flWriteFault;
    Path p;
    FLStatus s = parsePath(r->irPath, p);
    if (s != flOK)
        return s;
    if (!p.name)
        return flBadParameter;
    // The second part's name must be unused both in the directory and among new files open through
    // other handles.
    if (nodeByName(p.parent, p.name, p.nameLength) ||
        openElsewhere(h, 0, p.parent, p.name, p.nameLength, false))
        return flFileAlreadyExists;
    // The slot is looked for before anything changes, so that a full handle table leaves the file
    // whole.
    int slot = handleFreeSlot();
    if (slot < 0)
        return flTooManyOpenFiles;
    uint32_t at = h->position;
    Node *first = nullptr;
    s = materialise(*h, &first);
    if (s != flOK)
        return s;
    // `first` stays valid across this call: the table of pointers may be moved to grow, but the
    // nodes themselves are separate blocks.
    Node *second = nodeCreate(vol.nextId, p.parent, nodeFile, p.name, p.nameLength);
    if (!second)
        return flNotEnoughMemory;
    ++vol.nextId;
    ExtentList head, tail;
    // Only the lists are cut; no data moves in the flash. A 100-byte file at position 30 gives
    // parts of 30 and 70 bytes, and an extent lying across the cut appears in both lists, each
    // with its own piece.
    if (!extentsSlice(h->pending, 0, at, head) ||
        !extentsSlice(h->pending, at, h->size - at, tail)) {
        extentsFree(head);
        extentsFree(tail);
        return flNotEnoughMemory;
    }
    // The full list that materialise put there is freed first. The nodes then take over the blocks
    // of `head` and `tail`, which are not freed here.
    extentsFree(first->extents);
    first->extents = head;
    first->size = at;
    second->extents = tail;
    second->size = h->size - at;
    stamp(second);
    // Both records go into one commit, because together they hold what was one file.
    uint32_t ids[2] = {first->id, second->id};
    s = commit(ids, 2, nullptr, 0);
    if (s != flOK)
        return s;
    first = nodeById(ids[0]);
    second = nodeById(ids[1]);
    handleCommitted(*h, first);
    extentsFree(h->pending);
    h->size = first->size;
    if (h->position > h->size)
        h->position = h->size;
    // The handle goes on with the first part; the second part is opened.
    bool copied = extentsCopy(h->pending, first->extents);
    Handle &n = vol.handles[slot];
    n = Handle{};
    n.kind = handleFile;
    n.writable = true;
    n.nodeId = second->id;
    n.parent = second->parent;
    n.size = second->size;
    // Both files are already committed here, so running out of memory costs only the handle's
    // view: the second part stays closed, and the first handle is marked failed if its own list
    // could not be copied.
    if (!copied || !extentsCopy(n.pending, second->extents)) {
        h->failed = !copied;
        handleRelease(n);
        return flNotEnoughMemory;
    }
    r->irHandle = FLHandle(slot + 1);
    return flOK;
}

FLStatus joinFile(IOreq *r) {
    Handle *h = handleOf(r->irHandle, handleFile);
    if (!h)
        return flBadFileHandle;
    if (!h->writable)
        return flNoWriteAccess;
    if (h->failed)
        return flWriteFault;
    Path p;
    FLStatus s = parsePath(r->irPath, p);
    if (s != flOK)
        return s;
    if (!p.name)
        return flBadParameter;
    Node *second = nodeByName(p.parent, p.name, p.nameLength);
    if (!second)
        return flFileNotFound;
    if (second->kind == nodeDir)
        return flIsDirectory;
    // A file cannot be joined to itself: its record is deleted below while its extents would still
    // be needed.
    if (second->id == h->nodeId)
        return flBadParameter;
    // The second file disappears, so it must not be open through another handle, not even for
    // reading.
    if (openElsewhere(h, second->id, 0, nullptr, 0, false))
        return flFileIsBusy;
    if (h->size > 0x7FFFFFFFu - second->size)
        return flBadParameter;
    // Kept because the node is freed before the commit that reports the deletion.
    uint32_t secondId = second->id;
    // the second file's extents follow the first's in the handle's content
    for (uint32_t i = 0; i < second->extents.count; ++i) {
        // Only extents are appended, so the second file's data stays where it is in the flash. The
        // join is at the end of the content, whatever the handle's position.
        if (!extentsPush(h->pending, second->extents.items[i])) {
            h->failed = true; // its content is half joined: nothing of it may be committed
            return flNotEnoughMemory;
        }
    }
    h->size += second->size;
    h->dirty = true;
    Node *first = nullptr;
    s = materialise(*h, &first);
    if (s != flOK)
        return s;
    uint32_t firstId = first->id;
    nodeDelete(secondId);
    // The longer first file and the removal of the second are handed over in one commit, since
    // both refer to the same data until it is done.
    s = commit(&firstId, 1, &secondId, 1);
    if (s != flOK)
        return s;
    handleCommitted(*h, nodeById(firstId));
    return flOK;
}

FLStatus diskInfo(IOreq *r) {
    DiskInfo *d = static_cast<DiskInfo *>(r->irData);
    if (!d)
        return flBadParameter;
    // One unit and the reserve units are left out of the total, so the reported size is smaller
    // than the medium.
    uint32_t usable = (vol.units - 1 - vol.reserveUnits) * unitCapacity();
    d->bytesPerSector = 512;
    d->sectorsPerCluster = clusterBytes / 512;
    d->totalClusters = usable / clusterBytes;
    uint32_t free = freeBytes() / clusterBytes;
    // Capped so that the free count does not exceed the total; both are rounded down to whole
    // clusters.
    d->freeClusters = free < d->totalClusters ? free : d->totalClusters;
    return flOK;
}

FLStatus dispatch(FLFunctionNo function, IOreq *r) {
    // These three are handled before the mounted test, since mounting and formatting must work on
    // a volume that is not mounted.
    switch (function) {
    case FL_MOUNT_VOLUME:
        return mountVolume();
    case FL_DISMOUNT_VOLUME:
        dismountVolume();
        return flOK;
    case BD_FORMAT_PHYSICAL_DRIVE:
        return formatVolume(static_cast<const FormatParams2 *>(r->irData));
    default:
        break;
    }
    if (!vol.mounted)
        return flNotMounted;
    switch (function) {
    case FL_OPEN_FILE:
        return openFile(r);
    case FL_CLOSE_FILE:
        return closeFile(r);
    case FL_READ_FILE:
        return readFile(r);
    case FL_WRITE_FILE:
        return writeFile(r);
    case FL_SEEK_FILE:
        return seekFile(r);
    case FL_FIND_FILE:
        return findFile(r);
    case FL_FIND_FIRST_FILE:
        return findFirst(r);
    case FL_FIND_NEXT_FILE:
        return findNext(r);
    case FL_DELETE_FILE:
        return deleteEntry(r, false);
    case FL_REMOVE_DIR:
        return deleteEntry(r, true);
    case FL_RENAME_FILE:
        return renameEntry(r);
    case FL_MAKE_DIR:
        return makeDirectory(r);
    case FL_SPLIT_FILE:
        return splitFile(r);
    case FL_JOIN_FILE:
        return joinFile(r);
    case FL_GET_DISK_INFO:
        return diskInfo(r);
    case FL_DEFRAGMENT_VOLUME: {
        uint32_t reclaimed = 0;
        // A zero or negative irLength asks for 0 units. The count reclaimed is returned in
        // irLength even when the call fails.
        FLStatus s = reclaimUnits(r->irLength > 0 ? uint32_t(r->irLength) : 0, &reclaimed);
        r->irLength = int32_t(reclaimed);
        return s;
    }
    case FL_CHECK_VOLUME:
        if (!r->irData)
            return flBadParameter;
        return checkVolume(static_cast<FLCheckReport *>(r->irData), r->irFlags & FL_CHECK_DATA);
    default:
        return flBadFunction;
    }
}

// Registration and the volume's mutex: once per power-on.
FLStatus registerOnce() {
    if (!vol.registered) {
        // Set before the registration runs, so it is tried once and its result kept: a failure is
        // returned again by each later flInit. The two units start as noUnit because 0 would be a
        // real unit number.
        vol.registered = true;
        vol.metaUnit = noUnit;
        vol.openUnit = noUnit;
        flCreateMutex(&vol.mutex);
        flSysfunInit();
        vol.registration = flRegisterComponents();
    }
    return vol.registration;
}

} // namespace

// ---- registration ---------------------------------------------------------------------------

FLStatus flRegisterSocket(const FLSocket *socket) {
    if (!socket)
        return flBadParameter;
    if (vol.socketRegistered)
        return flTooManyComponents;
    // The structure is copied, so the caller's own need not live on. One socket, one MTD and one
    // FTL are accepted; a second of a kind gives flTooManyComponents.
    vol.socket = *socket;
    vol.socketRegistered = true;
    return flOK;
}

FLStatus flRegisterMTD(FLIdentifyRoutine identify) {
    if (!identify)
        return flBadParameter;
    if (vol.identify)
        return flTooManyComponents;
    vol.identify = identify;
    return flOK;
}

FLStatus flRegisterLogFTL() {
    if (vol.ftlRegistered)
        return flTooManyComponents;
    vol.ftlRegistered = true;
    return flOK;
}

// ---- entry points ---------------------------------------------------------------------------

FLStatus flInit() {
    // Identifies the medium and looks for the kit's headers but does not mount; that takes
    // FL_MOUNT_VOLUME. flBadFormat means that the medium was read but holds no volume of this kit.
    // On a mounted volume nothing is scanned again.
    FLStatus s = registerOnce();
    if (s != flOK)
        return s;
    if (!flTakeMutex(&vol.mutex))
        return flDriveNotAvailable;
    s = vol.mounted ? flOK : identifyMedium();
    if (s == flOK && !vol.mounted) {
        bool ours = false;
        s = scanHeaders(&ours);
        if (s == flOK && !ours)
            s = flBadFormat;
    }
    flFreeMutex(&vol.mutex);
    return s;
}

FLStatus bdCall(FLFunctionNo function, IOreq *request) {
    if (!request)
        return flBadParameter;
    if (!vol.registered || vol.registration != flOK)
        return flNotMounted;
    if (!flTakeMutex(&vol.mutex))
        return flDriveNotAvailable;
    // Cleared for each call, as it tells whether this operation left the RAM different from the
    // flash. The mutex is held until any such change has been dropped.
    vol.needsRemount = false;
    FLStatus s = dispatch(function, request);
    if (vol.needsRemount)
        abandonChanges(); // what failed half-way is dropped: the flash holds the truth
    flFreeMutex(&vol.mutex);
    return s;
}

// Uncommitted content is lost here, and handle numbers that callers still hold become invalid.
void flkit::handlesDrop() {
    for (Handle &h : vol.handles) {
        if (h.kind != handleFree)
            handleRelease(h);
    }
}

FLMemoryUse flMemoryUse() {
    FLMemoryUse m;
    m.fixedBytes = uint32_t(sizeof(Volume));
    m.heapBytes = vol.heapBytes;
    m.heapPeakBytes = vol.heapPeak;
    m.heapLimitBytes = heapLimitBytes;
    return m;
}

void flKitTestReset() {
    // The heap is started again by the test harness: forget the blocks.
    vol = Volume{};
    vol.metaUnit = noUnit;
    vol.openUnit = noUnit;
}

void flKitTestSetEraseCount(uint32_t unit, uint32_t count) {
    if (unit < vol.units)
        vol.unit[unit].eraseCount = count;
}

namespace {
Node *testNode(const char *path) {
    FLWchar wide[flMaxPathLength + 1];
    uint32_t n = 0;
    // A path that is too long is cut here and not refused, unlike in parsePath.
    for (; path[n] && n < flMaxPathLength; ++n)
        wide[n] = uint8_t(path[n]);
    wide[n] = 0;
    Path p;
    if (parsePath(wide, p) != flOK || !p.name)
        return nullptr;
    return nodeByName(p.parent, p.name, p.nameLength);
}
} // namespace

uint32_t flKitTestUnitOf(const char *path) {
    Node *n = testNode(path);
    // 0xFFFF is returned both for a missing entry and for one without extents, such as an empty
    // file or a directory.
    return n && n->extents.count ? n->extents.items[0].unit : 0xFFFFu;
}

uint32_t flKitTestExtentsOf(const char *path) {
    Node *n = testNode(path);
    return n ? n->extents.count : 0;
}
