// The shell functions on the global object: help, include, print, gc,
// gcparam, sleep_ms, format, wdt_pet and logMessage.
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "JSApp/engine/jsEngineInternal.h"
#include "JSApp/jse.h"
#include "JSApp/jsEngine.h"
#include "Norvane/log/log.h"
#include "Norvane/storage/fileSystem.h"
#include "drivers/wdt/wdt_hv3310.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

namespace {

// formatBytes bounds two things in format(): the buffer for one converted piece and, less one
// byte, the whole result. includeTimeout_sec is set again for each included file, so it limits one
// script and not a whole include() call.
enum : uint32_t { includeTimeout_sec = 5, formatBytes = 1024 };

const char *const helpLines[] = {
    "help([name ...])  Display usage and help messages",
    "include(name)     Include file into script",
    "print([exp ...])  Evaluate and print expressions",
    "gc()              Run the garbage collector",
    "gcparam()         Run the garbage collector",
    "sleep_ms(dt)      Sleep for dt milliseconds",
    "format            C style formatting",
    "wdt_pet           Pet the watchdog",
    "logMessage        Write message to log file",
};

// Arguments are ignored: the whole table is printed whatever names the script passes.
bool shellHelp(JSContext *, unsigned argc, JS::Value *vp) {
    utility_printStrNoCR(JS_GetImplementationVersion());
    utility_printStrNoCR("\r\n");
    utility_printStrNoCR(
        "Command                  Description\r\n=======                  ===========\r\n");
    for (const char *line : helpLines) {
        utility_printStrNoCR(line);
        utility_printStrNoCR("\r\n");
    }
    JS::CallArgsFromVp(argc, vp).rval().setUndefined();
    return true;
}

// Names go to the file system through c_str(), so an embedded NUL is refused here; otherwise
// "a\0b" would silently open "a". The slash test keeps out directory parts.
bool validName(const std::string &name) {
    return !name.empty() && name.size() <= jse_maxNameLength &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// Runs the named files in argument order and stops at the first that cannot be read or run, so
// later files are not touched but earlier ones have already taken effect. With no arguments the
// result is true.
bool shellInclude(JSContext *cx, unsigned argc, JS::Value *vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    char line[320];
    for (unsigned i = 0; i < args.length(); ++i) {
        std::string name;
        if (!jsEngine_toBytes(cx, args[i], &name))
            return false;
        uint32_t size = 0;
        char *text = nullptr;
        // A read with a null buffer only asks for the size. The extra byte leaves room for the
        // terminator and keeps the request above zero for an empty file.
        if (validName(name) && fileSystem_readFile(name.c_str(), nullptr, &size, 0) == 0)
            text = static_cast<char *>(mallocWrap(size_t(size) + 1));
        // got goes in as the buffer's capacity and comes back as the bytes read. An empty file
        // skips the second read; any count other than the size asked for earlier counts as a
        // failure, so a partly read script is not run.
        uint32_t got = size;
        if (text && size &&
            (fileSystem_readFile(name.c_str(), reinterpret_cast<uint8_t *>(text), &got, 0) != 0 ||
             got != size)) {
            freeWrap(text);
            text = nullptr;
        }
        // A refused name, a failed read and a failed allocation all arrive here with text null and
        // share one message.
        if (!text) {
            // A name that failed validName can be any length, so the precision of 255 keeps the
            // message, line ending included, inside the 320 bytes of line.
            std::snprintf(line, sizeof line,
                          "native_include: include: couldn't read file %.255s\r\n", name.c_str());
            utility_printStrNoCR(line);
            return false;
        }
        text[size] = 0;
        // The watchdog is set just before each run, so time spent on an earlier file does not
        // shorten the allowance of the next.
        wdt_log("native_include", __LINE__, includeTimeout_sec);
        wdt_setTimeout_sec(includeTimeout_sec);
        bool ran = jse_runScript(text, size, name.c_str());
        // The buffer is released before the result is tested, so success and failure both free it.
        freeWrap(text);
        if (!ran) {
            std::snprintf(line, sizeof line, "%s(): jse_runScript() failed to run '%.255s'\r\n",
                          "native_include", name.c_str());
            utility_printStrNoCR(line);
            return false;
        }
    }
    args.rval().setBoolean(true);
    return true;
}

// Each argument is converted and printed before the next is converted, so when a conversion fails
// the earlier arguments have already been printed. Text is passed as a C string and ends at its
// first NUL.
bool shellPrint(JSContext *cx, unsigned argc, JS::Value *vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    for (unsigned i = 0; i < args.length(); ++i) {
        std::string text;
        if (!jsEngine_toBytes(cx, args[i], &text))
            return false;
        jsReader_print(text.c_str());
    }
    args.rval().setUndefined();
    return true;
}

bool shellGc(JSContext *cx, unsigned argc, JS::Value *vp) {
    // JS_GC does a full collection before it returns, so the calling script waits for all of it.
    JS_GC(cx);
    JS::CallArgsFromVp(argc, vp).rval().setUndefined();
    return true;
}

// gcparam(name, value): the heap cap may be lowered, never raised above
// what the settings allow; the engine has no malloc limit of its own any
// more, so "maxMallocBytes" is taken and changes nothing.
bool shellGcParam(JSContext *cx, unsigned argc, JS::Value *vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    std::string name;
    // A missing or non-string first argument leaves name empty, which the comparison below then
    // rejects with the usual message.
    if (args.length() >= 1 && args[0].isString() && !jsEngine_toBytes(cx, args[0], &name))
        return false;
    if (name != "maxBytes" && name != "maxMallocBytes") {
        utility_printStr("the first argument argument must be either maxBytes or maxMallocBytes");
        return false;
    }
    double d = 0;
    // args.get(1) gives undefined when the argument is missing, so args[1] is read only once it is
    // known to exist. Writing the lower bound as !(d >= 1) also rejects NaN, for which every
    // ordered comparison is false. The floor test refuses fractions: 1.5 fails, 4294967295 passes.
    if (!args.get(1).isNumber() || !JS::ToNumber(cx, args[1], &d) || !(d >= 1) ||
        d > 4294967295.0 || d != std::floor(d)) {
        utility_printStr("the second argument must be convertable to uint32 with non-zero value");
        return false;
    }
    if (name == "maxBytes") {
        uint32_t value = uint32_t(d);
        uint32_t cap = jsEngine_heapCap();
        // The smaller value wins: with a cap of 8000000, a request for 9000000 sets 8000000 and a
        // request for 5000000 sets 5000000.
        JS_SetGCParameter(cx, JSGC_MAX_BYTES, value < cap ? value : cap);
    }
    args.rval().setUndefined();
    return true;
}

bool shellSleep(JSContext *cx, unsigned argc, JS::Value *vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // The result is undefined for a missing or non-number argument, where nothing sleeps, and a
    // boolean from jse_sleepCode otherwise.
    args.rval().setUndefined();
    if (args.length() < 1 || !args[0].isNumber())
        return true;
    double d = 0;
    if (!JS::ToNumber(cx, args[0], &d))
        return false;
    // The range is settled before the cast, because converting an out-of-range double to an
    // integer is undefined. NaN, zero and negatives give 0, 1.9 gives 1, and anything above
    // 2147483647, infinity included, gives 0x7FFFFFFF.
    uint32_t ms = !(d > 0) ? 0 : d > 2147483647.0 ? 0x7FFFFFFFu : uint32_t(d);
    // The guard is paused for the length of the sleep, and the value returned here must be handed
    // back to jsEngine_resumeGuard. No return may be added between the two calls.
    bool guarded = jsEngine_pauseGuard();
    bool slept = jse_sleepCode(ms);
    jsEngine_resumeGuard(guarded);
    args.rval().setBoolean(slept);
    return true;
}

// ---- format ------------------------------------------------------------------------

bool appendFormatted(std::string *out, const std::string &spec, ...) {
    char piece[formatBytes];
    va_list ap;
    va_start(ap, spec);
    int n = std::vsnprintf(piece, sizeof piece, spec.c_str(), ap);
    va_end(ap);
    // A negative count is a vsnprintf failure; it makes shellFormat return "format error" without
    // marking an engine failure.
    if (n < 0)
        return false;
    // vsnprintf returns the length the full text would have had, not what it stored. For "%2000d"
    // n is 2000 while piece holds 1023 characters and a NUL, so the append is clamped to 1023.
    out->append(piece, size_t(n) < sizeof piece ? size_t(n) : sizeof piece - 1);
    return true;
}

// One conversion of the format with its argument, converted to the type
// the conversion reads. False for what the format may not ask: %n, '*',
// %p, an unknown conversion, an argument that is missing.
bool convertOne(JSContext *cx, const std::string &format, size_t *at, const JS::CallArgs &args,
                unsigned *next, std::string *out, bool *engineFailed) {
    // at points to the '%' on entry and to the conversion letter on success, so the loop in
    // shellFormat steps past the whole conversion with its own increment.
    size_t i = *at + 1;
    std::string spec = "%";
    while (i < format.size() && std::strchr("-+ #0", format[i]))
        spec += format[i++];
    while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])))
        spec += format[i++];
    if (i < format.size() && format[i] == '.') {
        spec += format[i++];
        while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])))
            spec += format[i++];
    }
    // A '*' would make vsnprintf read an extra int that is not passed. This test catches it both
    // as a width and, after the '.', as a precision.
    if (i < format.size() && format[i] == '*')
        return false;
    // Length modifiers choose the integer width the argument becomes.
    int width = 32;
    // The two-letter modifiers must be tried before the single letters, or "hhd" would be read as
    // 'h' with a second 'h' as its conversion. Modifiers are not copied into spec, because the
    // integer cases add their own "ll".
    if (format.compare(i, 2, "hh") == 0) {
        width = 8;
        i += 2;
    } else if (format.compare(i, 2, "ll") == 0) {
        width = 64;
        i += 2;
    } else if (i < format.size() && std::strchr("hljztLq", format[i])) {
        width = format[i] == 'h' ? 16 : format[i] == 'L' ? 32 : 64;
        ++i;
    }
    // The format ended inside a conversion, as in "%5" or a lone trailing '%'.
    if (i >= format.size())
        return false;
    char conv = format[i];
    *at = i;
    if (!std::strchr("diouxXceEfFgGaAs", conv))
        return false;
    if (*next >= args.length())
        return false;
    // Arguments are consumed strictly in order; next belongs to shellFormat and carries over from
    // one conversion to the next.
    JS::HandleValue v = args[(*next)++];
    bool ok = true;
    switch (conv) {
    case 'd':
    case 'i': {
        // The value wraps to the chosen width and is then widened, so one "lld" serves every
        // width. "%hhd" with 300 becomes 44, and with 200 becomes -56.
        int64_t value = 0;
        if (width == 64) {
            ok = JS::ToInt64(cx, v, &value);
        } else if (width == 16) {
            int16_t x = 0;
            ok = JS::ToInt16(cx, v, &x);
            value = x;
        } else if (width == 8) {
            int8_t x = 0;
            ok = JS::ToInt8(cx, v, &x);
            value = x;
        } else {
            int32_t x = 0;
            ok = JS::ToInt32(cx, v, &x);
            value = x;
        }
        if (!ok)
            break;
        return appendFormatted(out, spec + "lld", static_cast<long long>(value));
    }
    case 'o':
    case 'u':
    case 'x':
    case 'X': {
        // The same scheme without a sign: "%hx" with -1 becomes 65535 and prints "ffff".
        uint64_t value = 0;
        if (width == 64) {
            ok = JS::ToUint64(cx, v, &value);
        } else if (width == 16) {
            uint16_t x = 0;
            ok = JS::ToUint16(cx, v, &x);
            value = x;
        } else if (width == 8) {
            uint8_t x = 0;
            ok = JS::ToUint8(cx, v, &x);
            value = x;
        } else {
            uint32_t x = 0;
            ok = JS::ToUint32(cx, v, &x);
            value = x;
        }
        if (!ok)
            break;
        return appendFormatted(out, spec + "ll" + conv, static_cast<unsigned long long>(value));
    }
    case 'c': {
        // The argument is taken as a number modulo 256, so 65 and 321 both print "A".
        uint8_t x = 0;
        if (!(ok = JS::ToUint8(cx, v, &x)))
            break;
        return appendFormatted(out, spec + "c", int(x));
    }
    case 's': {
        std::string text;
        if (!(ok = jsEngine_toBytes(cx, v, &text)))
            break;
        return appendFormatted(out, spec + "s", text.c_str());
    }
    default: {
        double d = 0;
        if (!(ok = JS::ToNumber(cx, v, &d)))
            break;
        // Floating conversions come here. Since a modifier such as 'L' was dropped from spec, the
        // plain double passed matches what vsnprintf reads.
        return appendFormatted(out, spec + conv, d);
    }
    }
    *engineFailed = true;
    // The breaks above are taken only when the engine could not convert the argument. engineFailed
    // lets shellFormat tell that apart from a bad format and fail the call instead of returning
    // text.
    return false;
}

bool shellFormat(JSContext *cx, unsigned argc, JS::Value *vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    std::string format, out;
    if (!jsEngine_toBytes(cx, args.get(0), &format))
        return false;
    // Argument 0 is the format itself, so conversions start at 1. Surplus arguments are ignored.
    unsigned next = 1;
    bool good = true, engineFailed = false;
    for (size_t i = 0; i < format.size() && good; ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        good = convertOne(cx, format, &i, args, &next, &out, &engineFailed);
    }
    if (engineFailed)
        return false;
    // Any text already built is dropped, so a bad format gives this string alone.
    if (!good)
        out = "format error";
    // Each piece is bounded, but their sum and the literal text are not, so the total is cut to
    // 1023 bytes here.
    if (out.size() > formatBytes - 1)
        out.resize(formatBytes - 1);
    JSString *s = jsEngine_newString(cx, out.data(), out.size());
    if (!s)
        return false;
    args.rval().setString(s);
    return true;
}

bool shellWdtPet(JSContext *cx, unsigned argc, JS::Value *vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    args.rval().setUndefined();
    if (args.length() < 1 || !args[0].isNumber())
        return true;
    int32_t seconds = 0;
    if (!JS::ToInt32(cx, args[0], &seconds))
        return false;
    // A negative count becomes 0, which also keeps the casts to uint32_t below from turning it
    // into a huge timeout.
    if (seconds < 0)
        seconds = 0;
    wdt_log("wdt_pet", __LINE__, uint32_t(seconds));
    wdt_setTimeout_sec(seconds);
    // The script guard gets the same number of seconds as the hardware watchdog, so the two limits
    // stay in step.
    jsEngine_extendGuard(uint32_t(seconds));
    return true;
}

bool shellLogMessage(JSContext *cx, unsigned argc, JS::Value *vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    std::string text;
    if (!jsEngine_toBytes(cx, args.get(0), &text))
        return false;
    log_writeMessage(text.c_str());
    args.rval().setUndefined();
    return true;
}

// The number in each entry only sets the function's length property; the engine does not enforce
// it, so each function must cope with missing arguments itself. JS_FS_END must stay last, as it is
// what ends the walk over the table.
const JSFunctionSpec shellFunctions[] = {JS_FN("help", shellHelp, 0, 0),
                                         JS_FN("include", shellInclude, 1, 0),
                                         JS_FN("print", shellPrint, 0, 0),
                                         JS_FN("gc", shellGc, 0, 0),
                                         JS_FN("gcparam", shellGcParam, 2, 0),
                                         JS_FN("sleep_ms", shellSleep, 1, 0),
                                         JS_FN("format", shellFormat, 1, 0),
                                         JS_FN("wdt_pet", shellWdtPet, 1, 0),
                                         JS_FN("logMessage", shellLogMessage, 1, 0),
                                         JS_FS_END};

} // namespace

bool jsShell_init(JSContext *cx, JS::HandleObject global) {
    return JS_DefineFunctions(cx, global, shellFunctions);
}
