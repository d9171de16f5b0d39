// The storage object: reads and writes files of the flash file system. File
// names must be 1 to 255 characters without a directory part; a name the
// file system would refuse is refused here with the method's error line.
// Failures write a line to the message log and play the error feedback.
#include <cstdio>
#include <cstring>
#include <string>

#include "JSApp/engine/jsEngineInternal.h"
#include "JSApp/jse.h"
#include "Norvane/crypt/crypt.h"
#include "Norvane/log/log.h"
#include "Norvane/storage/fileSystem.h"
#include "Norvane/feedback/feedback.h"
#include "drivers/wdt/wdt_hv3310.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

namespace {

// The class has no flags or hooks, and the methods do not look at their this value: the object is
// only a holder for functions that act on the one file system.
const JSClass storageClass = {"Storage", 0, nullptr, nullptr, nullptr, nullptr};

enum : uint32_t { eraseTimeout_sec = 30 };

// A failure: its line to the message log and the error feedback.
void failure(const char *format, const char *function, long value = 0) {
    // A longer message is cut to fit. Every format must start with a %s for the function and may
    // follow it with one %ld for the value; a format without the %ld leaves the value unused,
    // which printf rules allow.
    char line[160];
    std::snprintf(line, sizeof line, format, function, value);
    log_writeMessage(line);
    feedback_error();
}

// Keeps to names that reach the file system unchanged through c_str(): not empty, within the
// length limit, no slash, and no NUL that would cut the name short.
bool validName(const std::string &name) {
    return !name.empty() && name.size() <= jse_maxNameLength &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// The name argument as bytes; false when it is not a string.
bool nameArg(JSContext *cx, JS::HandleValue v, std::string *name, bool *ok) {
    *ok = true;
    // Numbers and other values are not converted to a name. False with ok still true means the
    // argument was no string, which callers handle themselves; false with ok cleared means the
    // engine failed, and the caller must return false at once.
    if (!v.isString())
        return false;
    if (!jsEngine_stringBytes(cx, v.toString(), name)) {
        *ok = false;
        return false;
    }
    return true;
}

// Returns true so that callers can end with it: a file system error code is an ordinary result for
// the script, not a failed call.
bool numberResult(const JS::CallArgs &args, int r) {
    args.rval().setInt32(r);
    return true;
}

bool getFull(JSContext *, unsigned argc, JS::Value *vp) {
    // True at exactly 100 percent; 99 still counts as not full.
    JS::CallArgsFromVp(argc, vp).rval().setBoolean(fileSystem_fullness_percent() == 100);
    return true;
}
bool getFullness(JSContext *, unsigned argc, JS::Value *vp) {
    JS::CallArgsFromVp(argc, vp).rval().setInt32(fileSystem_fullness_percent());
    return true;
}
// The setter for both properties. It accepts an assignment and discards the value, so the script
// sees no error and the next read asks the file system again.
bool readOnly(JSContext *, unsigned argc, JS::Value *vp) {
    JS::CallArgsFromVp(argc, vp).rval().setUndefined();
    return true;
}

bool storageRead(JSContext *cx, unsigned argc, JS::Value *vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // With null set first, each early return of true below hands the script null, while a return
    // of false fails the call itself.
    args.rval().setNull();
    std::string name;
    bool ok = true;
    if (!nameArg(cx, args.get(0), &name, &ok)) {
        if (!ok)
            return false;
        failure("%s() ERROR: invalid arg (name)", "jsRead");
        return true;
    }
    if (!validName(name)) {
        failure("%s() ERROR: filename too large (%ld B).", "jsRead", long(name.size()));
        return true;
    }
    uint32_t size = 0;
    if (fileSystem_readFile(name.c_str(), nullptr, &size, 0) != 0)
        return true; // no such file: null, silently
    // One byte more than the file, so that an empty file still asks for a non-zero amount and a
    // null result can only mean a failed allocation.
    char *text = static_cast<char *>(mallocWrap(size_t(size) + 1));
    if (!text) {
        failure("%s() ERROR: failed to allocate memory.", "jsRead");
        return true;
    }
    uint32_t got = size;
    // An empty file skips the second read and ends as an empty string, which a script can tell
    // apart from the null for a missing file.
    int r =
        size ? fileSystem_readFile(name.c_str(), reinterpret_cast<uint8_t *>(text), &got, 0) : 0;
    if (r != 0) {
        freeWrap(text);
        failure("%s() ERROR: fileSystem_readFile() ret %ld", "jsRead", r);
        return true;
    }
    // The length is got, the count the read reported, and not the size asked for earlier. No
    // terminator is written, since the length is passed explicitly and NUL bytes in the file are
    // kept.
    JSString *s = jsEngine_newString(cx, text, got);
    freeWrap(text);
    if (!s)
        return false;
    args.rval().setString(s);
    return true;
}

// write and append: (name, text).
bool storeText(JSContext *cx, const JS::CallArgs &args, bool append) {
    // The name used in the error lines, so the log shows which of the two methods failed.
    const char *who = append ? "jsAppend" : "jsWrite";
    std::string name, text;
    bool ok = true;
    // Argument errors are answered with the boolean false. Once the file system has been called,
    // the result is its numeric code instead, with 0 for success.
    if (!nameArg(cx, args.get(0), &name, &ok)) {
        if (!ok)
            return false;
        failure("%s() ERROR: invalid arg (name)", who);
        args.rval().setBoolean(false);
        return true;
    }
    if (!validName(name)) {
        failure("%s() ERROR: filename too large (%ld B).", who, long(name.size()));
        args.rval().setBoolean(false);
        return true;
    }
    // The text is converted only after the name has passed, so a refused name costs no conversion
    // and has no side effects from one.
    if (!jsEngine_toBytes(cx, args.get(1), &text))
        return false;
    // Data goes out as pointer and length, so NUL bytes within the text are written too.
    const uint8_t *data = reinterpret_cast<const uint8_t *>(text.data());
    int r = append ? fileSystem_appendFile(name.c_str(), data, uint32_t(text.size()))
                   : fileSystem_writeFile(name.c_str(), data, uint32_t(text.size()));
    if (r != 0) {
        if (append)
            failure("%s() ERROR: fileSystem_appendFile() ret: %ld", who, r);
        else
            failure("%s() ERROR %ld", who, r);
    }
    // Failures reach this line as well: the script gets the same code that was logged.
    return numberResult(args, r);
}

bool storageWrite(JSContext *cx, unsigned argc, JS::Value *vp) {
    return storeText(cx, JS::CallArgsFromVp(argc, vp), false);
}

bool storageAppend(JSContext *cx, unsigned argc, JS::Value *vp) {
    return storeText(cx, JS::CallArgsFromVp(argc, vp), true);
}

bool storageRename(JSContext *cx, unsigned argc, JS::Value *vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    std::string from, to;
    bool ok1 = true, ok2 = true;
    // The single & runs both conversions, where && would skip the second after a non-string first
    // name. Engine failures are checked first, because they too make strings false.
    bool strings = nameArg(cx, args.get(0), &from, &ok1) & nameArg(cx, args.get(1), &to, &ok2);
    if (!ok1 || !ok2)
        return false;
    // Both names must pass before the file system is called, so a bad target leaves the source
    // file alone.
    if (!strings || !validName(from) || !validName(to)) {
        failure("%s() ERROR: filename exceeds max length.", "jsRename");
        args.rval().setBoolean(false);
        return true;
    }
    int r = fileSystem_renameFile(from.c_str(), to.c_str());
    if (r != 0)
        failure("%s() ERROR: fileSystem_renameFile() ret: %ld", "jsRename", r);
    return numberResult(args, r);
}

bool storageErase(JSContext *cx, unsigned argc, JS::Value *vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    std::string name;
    bool ok = true;
    bool isName = nameArg(cx, args.get(0), &name, &ok);
    if (!ok)
        return false;
    if (!isName || !validName(name)) {
        failure("%s() ERROR: filename exceeds max length.", "jsErase");
        args.rval().setBoolean(false);
        return true;
    }
    // The longer timeout has to be in force before the erase starts, because the script cannot pet
    // the watchdog while the call below is blocking.
    wdt_setTimeout_sec(eraseTimeout_sec);
    int r = fileSystem_eraseFile(name.c_str());
    if (r != 0)
        failure("%s() ERROR: fileSystem_eraseFile() ret: %ld", "jsErase", r);
    return numberResult(args, r);
}

bool storageUpload(JSContext *cx, unsigned argc, JS::Value *vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    std::string name;
    bool ok = true;
    // The outcome is kept in isName so that an engine failure can be sorted out first; what
    // remains false is a non-string argument, which is logged and answered with false.
    bool isName = nameArg(cx, args.get(0), &name, &ok);
    if (!ok)
        return false;
    if (!isName || !validName(name)) {
        failure("%s() ERROR: invalid filename.", "jsUploadFile");
        args.rval().setBoolean(false);
        return true;
    }
    int r = fileSystem_uploadFile(name.c_str());
    if (r != 0)
        failure("%s() ERROR: fileSystem_uploadFile() ret: %ld", "jsUploadFile", r);
    return numberResult(args, r);
}

bool storageDefragment(JSContext *, unsigned argc, JS::Value *vp) {
    // The code is passed straight to the script; unlike the other operations, an error here writes
    // no log line and plays no feedback.
    return numberResult(JS::CallArgsFromVp(argc, vp), fileSystem_defragment());
}

bool nameResult(JSContext *cx, const JS::CallArgs &args, const char *name) {
    // A null name means there is no file to report and becomes undefined, so a script can loop
    // until it sees undefined.
    if (!name) {
        args.rval().setUndefined();
        return true;
    }
    JSString *s = jsEngine_newString(cx, name);
    if (!s)
        return false;
    args.rval().setString(s);
    return true;
}

bool storageFindFirst(JSContext *cx, unsigned argc, JS::Value *vp) {
    // No handle is passed or returned, so the position of the walk is kept outside this object.
    // Start with this call before findNextInternal, and do not interleave two walks.
    return nameResult(cx, JS::CallArgsFromVp(argc, vp), fileSystem_findFirst());
}

bool storageFindNext(JSContext *cx, unsigned argc, JS::Value *vp) {
    return nameResult(cx, JS::CallArgsFromVp(argc, vp), fileSystem_findNext());
}

bool storageSize(JSContext *cx, unsigned argc, JS::Value *vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    std::string name;
    bool ok = true;
    uint32_t size = 0;
    // A name that is no string or fails validName skips the read and leaves size at 0. A failed
    // read sets it back to 0, whatever the call may have stored. The script therefore gets 0 for a
    // missing file as well as for an empty one.
    if (nameArg(cx, args.get(0), &name, &ok) && validName(name) &&
        fileSystem_readFile(name.c_str(), nullptr, &size, 0) != 0)
        size = 0;
    if (!ok)
        return false;
    // Stored as a double because a uint32_t can exceed the int32 range: 3000000000 would not fit
    // setInt32.
    args.rval().setNumber(double(size));
    return true;
}

bool storageListFiles(JSContext *cx, unsigned argc, JS::Value *vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    std::string pattern;
    bool ok = true;
    bool given = nameArg(cx, args.get(0), &pattern, &ok);
    if (!ok)
        return false;
    // Without a string argument the file system gets a null pattern. The pattern does not pass
    // through validName, since it is not a file name.
    return numberResult(args, fileSystem_listFiles(given ? pattern.c_str() : nullptr));
}

bool storageExists(JSContext *cx, unsigned argc, JS::Value *vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    std::string name;
    bool ok = true;
    // The chain stops early, so the file system sees only names that passed the check. A false
    // result may also come from a failed conversion, so ok is tested before the answer is given.
    bool exists = nameArg(cx, args.get(0), &name, &ok) && validName(name) &&
                  fileSystem_doesFileExist(name.c_str());
    if (!ok)
        return false;
    args.rval().setBoolean(exists);
    return true;
}

// The first block comment of a script file, from "/*" through "*/", after
// the script check; null when the text has none.
bool storageGetHeader(JSContext *cx, unsigned argc, JS::Value *vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    std::string name;
    bool ok = true;
    bool isName = nameArg(cx, args.get(0), &name, &ok);
    if (!ok)
        return false;
    if (!isName || !validName(name)) {
        failure("%s() ERROR: filename too large (%ld B).", "jsGetHeader", long(name.size()));
        return false;
    }
    uint32_t size = 0;
    if (fileSystem_readFile(name.c_str(), nullptr, &size, 0) != 0)
        return false;
    char *text = static_cast<char *>(mallocWrap(size_t(size) + 1));
    if (!text) {
        log_writeMessage("storage_getHeader:malloc error.");
        return false;
    }
    uint32_t got = size;
    // Unlike read, a short count is refused here, because the script check below needs the
    // complete file.
    if (size &&
        (fileSystem_readFile(name.c_str(), reinterpret_cast<uint8_t *>(text), &got, 0) != 0 ||
         got != size)) {
        freeWrap(text);
        return false;
    }
    text[size] = 0;
    size_t length = 0;
    // The text is changed in place, and its resulting length comes back separately from the file
    // size. Everything after this must use length.
    if (crypt_decryptJavaScript(text, size, &length) != crypt_ok) {
        char line[320];
        std::snprintf(line, sizeof line, "jsStorage: failed to decrypt script '%s'\n",
                      name.c_str());
        utility_printStrNoCR(line);
        freeWrap(text);
        return false;
    }
    // The copy is bounded by length, and taking it here lets the buffer be freed once for all the
    // paths that follow.
    std::string script(text, length);
    freeWrap(text);
    size_t open = script.find("/*");
    size_t close = open == std::string::npos ? open : script.find("*/", open + 2);
    if (close == std::string::npos) {
        args.rval().setNull();
        return true;
    }
    JSString *s = jsEngine_newString(cx, script.data() + open, close + 2 - open);
    if (!s)
        return false;
    args.rval().setString(s);
    return true;
}

// findFirstInternal and findNextInternal take no arguments. The table must end with JS_FS_END,
// which stops JS_DefineFunctions.
const JSFunctionSpec storageMethods[] = {JS_FN("read", storageRead, 1, 0),
                                         JS_FN("write", storageWrite, 2, 0),
                                         JS_FN("append", storageAppend, 2, 0),
                                         JS_FN("rename", storageRename, 2, 0),
                                         JS_FN("erase", storageErase, 1, 0),
                                         JS_FN("uploadFile", storageUpload, 1, 0),
                                         JS_FN("defragment", storageDefragment, 0, 0),
                                         JS_FN("findFirstInternal", storageFindFirst, 0, 0),
                                         JS_FN("findNextInternal", storageFindNext, 0, 0),
                                         JS_FN("size", storageSize, 1, 0),
                                         JS_FN("listFiles", storageListFiles, 1, 0),
                                         JS_FN("doesFileExist", storageExists, 1, 0),
                                         JS_FN("getHeader", storageGetHeader, 1, 0),
                                         JS_FS_END};

} // namespace

bool jsStorage_init(JSContext *cx, JS::HandleObject global) {
    // The root keeps the new object alive and its pointer current if one of the definitions below
    // triggers a collection. The chain stops at the first failure and returns false, so a caller
    // must not go on as if storage were complete.
    JS::RootedObject storage(cx, JS_NewObject(cx, &storageClass));
    return storage && JS_DefineProperty(cx, global, "storage", storage, JSPROP_ENUMERATE) &&
           JS_DefineFunctions(cx, storage, storageMethods) &&
           JS_DefineProperty(cx, storage, "isFull", getFull, readOnly, JSPROP_ENUMERATE) &&
           JS_DefineProperty(cx, storage, "fullness_percent", getFullness, readOnly,
                             JSPROP_ENUMERATE);
}
