/*
 * Writes the configuration manager's XML answers: parameter values, command lists, result codes
 * and stored records. sendAllConfig and sendAllCommands walk the tree recursively and write
 * through a Responder, a table of functions that format short pieces and pass them to writeData,
 * which hands them to the comm driver. The table, the line-end text and the sink-full flag are
 * shared by the whole module. Once raised, the flag ends the walks early with ERR_BUFF and stays
 * up until it is cleared. The module also owns one setting, the line end that follows most tags.
 */
#include "Norvane/configMgr/configResponse.h"

#include <cstdio>
#include <cstring>

#include "Norvane/comm/comm.h"
#include "Norvane/configMgr/configInternal.h"
#include "Norvane/log/log.h"
#include "kxerrors.h"
#include "common/os/osCommon.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

namespace {

// Allocated text owned by this module and freed when it is replaced. It is null before
// readerEmitter_init, after a test reset and when an allocation fails, so read it through lineEnd.
char *lineEndString = nullptr;
bool sinkFull = false; // the byte sink took no more of this answer
uint32_t moduleID = 0;
// Scratch text of emitAttribute. Each call overwrites it, so its content has to be sent before the
// next parameter is formatted.
char valBuf[configMgr_valBufSize];
constexpr size_t pieceSize = 512;

// Indexed by character code, 0 to 31, so the order is fixed. configResponse_escape stops at the
// terminator and so never reaches entry 0.
const char *const controlNames[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                      "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                      "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                      "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

const char *lineEnd() {
    return lineEndString ? lineEndString : "";
}

void writeData(const char *buf, int len) {
    if (!commData) {
        utility_printStr("Error! Trying to send data before comm driver has been initialized.");
        // The text is not terminated: print its len bytes.
        utility_printStrNoCR("\tdata = \"");
        for (int i = 0; i < len; ++i)
            utility_putch(buf[i]);
        utility_printStrNoCR("\"\r\n");
        return;
    }
    // Only ERR_NOMEM, a full driver, leads to a second attempt; any other result, good or bad,
    // ends the loop. After a second ERR_NOMEM the piece is given up, and the emitter's void type
    // leaves callers unaware of it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int r = comm_sendData(commData, buf, size_t(len));
        if (r != ERR_NOMEM)
            return;
        log_writeMessage("Emitter full");
        uint32_t byteTime = 0;
        // A driver that cannot tell its byte time is taken to need 1000 microseconds a byte.
        if (comm_ioctl(commData, commIoctl_byteTime_us, &byteTime) != 0)
            byteTime = 1000;
        // Waits about as long as the piece takes to transmit, with a floor of 10 ms. At 1000
        // microseconds a byte, 500 bytes give 500000 and a wait of 500 ms, while 5 bytes give 5000
        // and wait 10 ms. The product is 64 bits wide so that a long piece on a slow line cannot
        // overflow it.
        uint64_t total = uint64_t(uint32_t(len)) * byteTime;
        os_delay_ms(total > 10000 ? uint32_t(total / 1000) : 10);
    }
}

// All null until readerEmitterInit fills it; the functions below take a null emitter as "not
// ready" and return ERR_DEVIO.
Responder readerEmitter;

// A 0 means that the text was handed to the emitter, not that it reached the host.
int send(const char *text, size_t n) {
    if (!readerEmitter.emitter)
        return ERR_DEVIO;
    readerEmitter.emitter(text, int(n));
    return 0;
}

// The format must use exactly three texts; callers with fewer pass empty strings for the rest.
int sendPiece(const char *fmt, const char *a, const char *b, const char *c) {
    char piece[pieceSize];
    int n = std::snprintf(piece, sizeof piece, fmt, a, b, c);
    // A piece that does not fit is refused whole instead of being sent cut, which would break the
    // XML. With 512 bytes the longest piece is 511 characters.
    if (n < 0 || size_t(n) >= sizeof piece)
        return ERR_INVAL;
    return send(piece, size_t(n));
}

int emitXmlAttributes(const char **atts) {
    if (!readerEmitter.emitter)
        return ERR_DEVIO;
    // The list holds name and value in turn and ends with a null name. The loop also looks at
    // atts[i + 2] to see whether another pair follows, so the null must stand in a name's place.
    for (int i = 0; atts && atts[i]; i += 2) {
        // Every attribute value is escaped here, once.
        char value[configMgr_valBufSize];
        configResponse_escape(atts[i + 1] ? atts[i + 1] : "", value, sizeof value);
        char piece[pieceSize + configMgr_valBufSize];
        // Each pair ends with one space, and a pair with a successor gets a second. Two pairs in
        // one call thus come out two spaces apart; callers wanting a single space make one call
        // per pair.
        int n = std::snprintf(piece, sizeof piece, "%s=\"%s\"%s ", atts[i], value,
                              atts[i + 2] ? " " : "");
        if (n < 0 || size_t(n) >= sizeof piece)
            return ERR_INVAL;
        send(piece, size_t(n));
    }
    return 0;
}

int emitXmlHeader(const char *version, const char *encoding) {
    return sendPiece("<?xml version=\"%s\" encoding=\"%s\"?>%s", version ? version : "1.0",
                     encoding ? encoding : "UTF-8", lineEnd());
}

int emitXmlDocType(const char *tag, const char *docType) {
    // A missing tag or document type counts as nothing to write, not as an error.
    if (!tag || !docType)
        return 0;
    return sendPiece("<!DOCTYPE %s SYSTEM \"%s\">%s", tag, docType, lineEnd());
}

int noEmitter(const char *tag) {
    utility_printStrNoCR("emitXmlTag! - ");
    utility_printStrNoCR(tag);
    utility_printStr(" - NO EMITTER");
    return ERR_DEVIO;
}

// The two flags choose among four forms. Opening and simple leaves the tag unfinished so that
// attributes can follow; opening alone finishes it. Closing and simple ends an unfinished tag
// without repeating its name, and closing alone writes a full end tag. An element begun as simple
// must also be ended as simple.
int emitXmlTag(const char *tag, bool opening, bool simple) {
    if (!readerEmitter.emitter)
        return noEmitter(tag);
    if (opening && simple)
        return sendPiece("<%s %s%s", tag, "", "");
    if (opening)
        return sendPiece("<%s>%s%s", tag, lineEnd(), "");
    if (simple)
        return sendPiece("/>%s%s%s", lineEnd(), "", "");
    return sendPiece("</%s>%s%s", tag, lineEnd(), "");
}

int emitXmlOpenTagAtts(const char *tag, const char **atts, bool opening, bool simple) {
    if (!readerEmitter.emitter)
        return noEmitter(tag);
    if (!opening)
        return emitXmlTag(tag, false, simple);
    // The simple form writes no attributes, even if some were passed: the tag stays open and the
    // caller adds them.
    if (simple)
        return sendPiece("<%s %s%s", tag, "", "");
    int r = sendPiece("<%s %s%s", tag, "", "");
    if (r == 0 && atts && atts[0])
        r = emitXmlAttributes(atts);
    return r == 0 ? sendPiece(">%s%s%s", lineEnd(), "", "") : r;
}

int emitXmlTagData(const char *tag, bool opening, const char **atts, const char *data) {
    if (!readerEmitter.emitter)
        return noEmitter(tag);
    int r = sendPiece("<%s%s%s", tag, "", "");
    if (r == 0 && atts && atts[0]) {
        // The tag piece ends directly after the name here, so the space before the first attribute
        // has to be sent separately.
        send(" ", 1);
        r = emitXmlAttributes(atts);
        if (r != 0) {
            char text[64];
            std::snprintf(text, sizeof text, "%s:%d (%lu)\r\n", "readerEmitter", __LINE__,
                          static_cast<unsigned long>(uint32_t(r)));
            log_writeMessage(text);
            return r;
        }
    }
    if (r == 0)
        r = opening ? sendPiece(">%s%s%s", lineEnd(), data ? data : "", "")
                    : sendPiece("/>%s%s%s", data ? data : "", "", "");
    return r == 0 ? emitXmlTag(tag, false, true) : r;
}

int emitXmlOpenTag(const char *tag) {
    return emitXmlTag(tag, true, false);
}
int emitXmlCloseTag(const char *tag) {
    return emitXmlTag(tag, false, false);
}
int emitXmlBeginTag(const char *tag) {
    return emitXmlTag(tag, true, true);
}
int emitXmlEndTag(const char *tag) {
    return emitXmlTag(tag, false, true);
}

Responder readerEmitterInit() {
    // Filled by position, so the order has to follow the fields of Responder.
    return Responder{writeData,       emitXmlAttributes,  emitXmlHeader,  emitXmlDocType,
                     emitXmlTag,      emitXmlOpenTagAtts, emitXmlTagData, emitXmlOpenTag,
                     emitXmlCloseTag, emitXmlBeginTag,    emitXmlEndTag};
}

bool anyAllows(ConfigList *cfg, uint32_t mask, bool exactX) {
    for (list_head *n = cfg->params.next; n != &cfg->params; n = n->next) {
        Parameter *p = list_entry(n, Parameter, item);
        // With exactX the mask is ignored and the parameter must allow X and nothing else. An act
        // of 0x11 (G and X) passes a SUPP_X mask but fails the exact test.
        if (exactX ? p->prop.act == SUPP_X : (p->prop.act & mask) != 0)
            return true;
    }
    return false;
}

void emitError(Parameter *p, Responder *r, int err) {
    char text[64];
    // The error takes the place of the value in an ordinary attribute, so one unreadable parameter
    // does not spoil the element. The angle brackets are escaped on the way out, and a long
    // description is cut at 63 characters.
    std::snprintf(text, sizeof text, "<val=%d desc=%s>", err, getErrorCodeStr(err));
    const char *atts[] = {p->name, text, nullptr};
    r->emitAttributes(atts);
}

// Kept outside onRetrieve because the restore callback receives only the storage class; emitStored
// sets it back to 0 for each class.
int storedCounter = 0;

int onRetrieve(StorageClass *c) {
    if (sinkFull)
        return 0; // the answer is full: the rest is not listed
    char record[configMgr_replayBufSize + 1];
    uint32_t n = 0;
    // Copies up to the record's length or its first zero byte, leaving out the double quotes, so a
    // saved text appears in the description without its delimiters.
    for (uint32_t i = 0; i < c->len && c->data[i]; ++i) {
        if (c->data[i] != '"')
            record[n++] = char(c->data[i]);
    }
    record[n] = 0;
    char number[16];
    std::snprintf(number, sizeof number, "%d", storedCounter++);
    readerEmitter.emitBeginTag("Param");
    const char *val_[] = {"Val", number, nullptr};
    const char *desc[] = {"Description", record, nullptr};
    readerEmitter.emitAttributes(val_);
    readerEmitter.emitAttributes(desc);
    readerEmitter.emitEndTag("Param");
    return 0;
}

int emitStored(StorageClass *c) {
    if (sinkFull)
        return ERR_BUFF;
    readerEmitter.emitOpenTag(c->name);
    storedCounter = 0;
    StorageRestore saved = c->ops.restore;
    // Listing borrows the replay: with onRetrieve in place of the class's own restore operation,
    // storage_restore prints the records instead of applying them. The original must be put back
    // afterwards, or the next real restore would only print.
    c->ops.restore = onRetrieve;
    storage_restore(c);
    c->ops.restore = saved;
    // The closing tag is sent even if the sink filled up during the listing; only the result tells
    // the caller that the list is incomplete.
    readerEmitter.emitCloseTag(c->name);
    return sinkFull ? ERR_BUFF : 0;
}

} // namespace

void configResponse_setSinkFull() {
    sinkFull = true;
}

bool configResponse_sinkFull() {
    return sinkFull;
}

// Needed before a new answer: with the flag still up, a walk over a filled node writes its outer
// tags at most and returns ERR_BUFF.
void configResponse_clearSinkFull() {
    sinkFull = false;
}

void configResponse_escape(const char *text, char *out, uint32_t size) {
    uint32_t n = 0;
    // Read as unsigned bytes so that codes above 127 do not turn negative and pass for control
    // characters.
    for (const uint8_t *s = reinterpret_cast<const uint8_t *>(text); *s; ++s) {
        char form[16];
        uint8_t ch = *s;
        if (ch == '"')
            std::strcpy(form, "&quot;");
        else if (ch == '&')
            std::strcpy(form, "&amp;");
        else if (ch == '<')
            std::strcpy(form, "&lt;");
        else if (ch == '>')
            std::strcpy(form, "&gt;");
        else if (ch < 32)
            std::snprintf(form, sizeof form, "&lt;%s&gt;", controlNames[ch]);
        else if (ch < 127) {
            form[0] = char(ch);
            form[1] = 0;
        } else {
            // DEL (127) is dropped here as well.
            continue; // outside ASCII: dropped
        }
        size_t f = std::strlen(form);
        // A form goes in whole or not at all, so an escape sequence is never cut in half. With
        // size 8 and the text ab&cd, the ampersand's five characters just fit (2 + 5 + 1 = 8),
        // then c would need 9 and the loop stops. The size must be at least 1 for the terminator.
        if (n + f + 1 > size)
            break;
        std::memcpy(out + n, form, f);
        n += uint32_t(f);
    }
    out[n] = 0;
}

void readerEmitter_init() {
    // An existing line end marks the module as initialised, so a repeated call keeps a configured
    // one. If the allocation below failed, the next call tries again.
    if (lineEndString)
        return;
    readerEmitter = readerEmitterInit();
    lineEndString = static_cast<char *>(mallocWrap(4));
    if (lineEndString)
        lineEndString[0] = 0;
}

Responder *readerEmitter_getResponder() {
    // Fills the table on first use, so a responder is available even before readerEmitter_init.
    // The pointer refers to the module's own table and must not be freed.
    if (!readerEmitter.emitTag)
        readerEmitter = readerEmitterInit();
    return &readerEmitter;
}

uint32_t readerEmitter_moduleID() {
    return configMgr_handleModuleID(&moduleID);
}

// The word returned points at the module's own text, or at a constant empty one, and is valid only
// until the line end is set again.
int readerEmitter_getParam(int index, uintptr_t *out) {
    if (index != readerEmitterParam_lineEnd)
        return ERR_NOTSUPP;
    *out = reinterpret_cast<uintptr_t>(lineEnd());
    return 0;
}

int readerEmitter_setParam(int index, uintptr_t value) {
    if (index != readerEmitterParam_lineEnd)
        return ERR_NOTSUPP;
    // Null and configMgr_noValue both mean an empty line end, so resetting a parameter that has no
    // default text works without a special case.
    const char *text =
        value && value != configMgr_noValue ? reinterpret_cast<const char *>(value) : "";
    if (!text[0]) {
        // Empty again as after start-up (a long line end is not kept).
        freeWrap(lineEndString);
        lineEndString = static_cast<char *>(mallocWrap(4));
        if (lineEndString)
            lineEndString[0] = 0;
        return 0;
    }
    size_t n = std::strlen(text) + 1;
    char *copy = static_cast<char *>(mallocWrap(n));
    freeWrap(lineEndString);
    lineEndString = copy;
    if (copy)
        std::memcpy(copy, text, n);
    return 0;
}

void readerEmitter_testReset() {
    freeWrap(lineEndString);
    lineEndString = nullptr;
    readerEmitter = readerEmitterInit();
}

int emitAttribute(Parameter *p, Responder *responder) {
    if (!p || !responder || !responder->emitAttributes)
        return ERR_INVAL;
    // A hidden parameter is skipped with 0, which a walk cannot tell from one that was written.
    if (p->prop.attr & ATTR_HIDDEN)
        return 0;
    // Must start at 0: the decoder's getter reads this word before filling it, and a parameter
    // without a get is shown with the value 0.
    uintptr_t v = 0;
    if (p->get) {
        int r = p->get(p, &v);
        // Only negative results count as errors; a positive one still lets the value be written.
        if (r < 0)
            return r;
    }
    // Number types use the low 32 bits only: the word 0xFFFFFFFF prints as -1 for TYPE_INT and as
    // 4294967295 for TYPE_UINT.
    uint32_t n = uint32_t(v);
    unsigned long ul = n;
    switch (p->prop.type) {
    case TYPE_STR: {
        const char *text = v && v != configMgr_noValue ? reinterpret_cast<const char *>(v) : "";
        size_t len = 0;
        // The length is counted within the buffer's limit, so a longer text is cut and always
        // leaves room for the terminator.
        while (len < sizeof valBuf - 1 && text[len])
            ++len;
        std::memcpy(valBuf, text, len);
        valBuf[len] = 0;
        break;
    }
    case TYPE_INT:
        std::snprintf(valBuf, sizeof valBuf, "%d", int(int32_t(n)));
        break;
    case TYPE_UINT:
        std::snprintf(valBuf, sizeof valBuf, "%lu", ul);
        break;
    case TYPE_HEX:
        std::snprintf(valBuf, sizeof valBuf, "0x%08lx", ul);
        break;
    case TYPE_SHR:
        // The narrower hex types show just their own low bits: 0x12345 prints as 0x2345 here, as
        // 0x45 for TYPE_BYT and as 0x5 for TYPE_BT4.
        std::snprintf(valBuf, sizeof valBuf, "0x%04X", unsigned(n & 0xFFFF));
        break;
    case TYPE_BYT:
        std::snprintf(valBuf, sizeof valBuf, "0x%02X", unsigned(n & 0xFF));
        break;
    case TYPE_BT4:
        std::snprintf(valBuf, sizeof valBuf, "0x%X", unsigned(n & 0xF));
        break;
    case TYPE_CHR:
        // A value of 0 gives an empty attribute, because the character written is itself the
        // terminator.
        std::snprintf(valBuf, sizeof valBuf, "%c", char(n));
        break;
    case TYPE_BIT:
        std::snprintf(valBuf, sizeof valBuf, "%d", n ? 1 : 0);
        break;
    default:
        // TYPE_ARRAY and combined types such as TYPE_NUMBER end here; sendAllConfig then shows the
        // error in place of the value.
        return ERR_INVAL;
    }
    const char *atts[] = {p->name, valBuf, nullptr};
    return responder->emitAttributes(atts);
}

void emitResponse(int val, int responseLevel) {
    // No answer is written at levels -1, 0 and 3, nor while the exit log is being processed, so
    // that it does not mix with result elements.
    if (responseLevel < configMgr_verbLevelLow || responseLevel == configMgr_verbLevelDisableXML ||
        processExitLog)
        return;
    char number[16];
    std::snprintf(number, sizeof number, "%d", val);
    Responder *r = configManager.responder ? configManager.responder : readerEmitter_getResponder();
    r->emitBeginTag("Response");
    // One attribute a call: a single space between them.
    const char *val_[] = {"Val", number, nullptr};
    const char *desc[] = {"Description", getErrorCodeStr(val), nullptr};
    r->emitAttributes(val_);
    r->emitAttributes(desc);
    r->emitEndTag("Response");
}

int sendAllConfig(ConfigList *cfg) {
    if (!cfg)
        return ERR_INVAL;
    if (list_empty(&cfg->configs) && list_empty(&cfg->params))
        return 0;
    Responder *r = cfg->responder ? cfg->responder : readerEmitter_getResponder();
    int result = 0;
    // A node with parameters is treated as a leaf: it becomes one element with an attribute per
    // readable parameter, and its child lists are not visited.
    if (!list_empty(&cfg->params)) {
        if (anyAllows(cfg, SUPP_G | SUPP_S | SUPP_P | SUPP_R | SUPP_C, false)) {
            r->emitBeginTag(cfg->name);
            for (list_head *n = cfg->params.next; n != &cfg->params && !sinkFull; n = n->next) {
                Parameter *p = list_entry(n, Parameter, item);
                if (!(p->prop.act & SUPP_G))
                    continue;
                // A failed read is reported inside the element and the walk goes on, so one bad
                // parameter does not hide those after it.
                if (int e = emitAttribute(p, r); e < 0)
                    emitError(p, r, e);
            }
            r->emitEndTag(cfg->name);
            if (sinkFull)
                return ERR_BUFF;
        } else if (!anyAllows(cfg, 0, true) && list_empty(&cfg->configs)) {
            // Reached when no parameter allows G, S, P, R or C and none is a pure X command, for
            // example a node offering only Q. A node holding pure X commands writes nothing and
            // returns 0, since sendAllCommands lists those.
            return ERR_NOTSUPP;
        }
        return 0;
    }
    r->emitOpenTag(cfg->name);
    for (list_head *n = cfg->configs.next; n != &cfg->configs && !sinkFull; n = n->next) {
        ConfigList *child = list_entry(n, ConfigList, item);
        // Each child overwrites the result, so the caller sees the last child's; the sink-full
        // flag is checked separately and takes precedence.
        result = sendAllConfig(child);
    }
    // The root is recognised by its address. Only a listing of the whole tree adds the stored
    // records, and they go inside the root element, before its closing tag.
    if (cfg == &configManager && !sinkFull) {
        emitSavedParameters();
        emitPlatformParameters();
    }
    r->emitCloseTag(cfg->name);
    return sinkFull ? ERR_BUFF : result;
}

int sendAllCommands(ConfigList *cfg) {
    if (!cfg)
        return ERR_INVAL;
    if (list_empty(&cfg->configs) && list_empty(&cfg->params))
        return 0;
    Responder *r = cfg->responder ? cfg->responder : readerEmitter_getResponder();
    if (list_empty(&cfg->params)) {
        r->emitOpenTag(cfg->name);
        // The children's results can be ignored: a full sink is the one failure that matters here,
        // and the flag already records it.
        for (list_head *n = cfg->configs.next; n != &cfg->configs && !sinkFull; n = n->next)
            sendAllCommands(list_entry(n, ConfigList, item));
        r->emitCloseTag(cfg->name);
        return sinkFull ? ERR_BUFF : 0;
    }
    if (anyAllows(cfg, SUPP_X, false)) {
        r->emitBeginTag(cfg->name);
        for (list_head *n = cfg->params.next; n != &cfg->params && !sinkFull; n = n->next) {
            Parameter *p = list_entry(n, Parameter, item);
            // The element is opened if any parameter allows X, but only those allowing nothing
            // else are listed. A parameter with act 0x11 can therefore produce an element without
            // attributes.
            if (p->prop.act == SUPP_X) {
                // The value word; a text only when it is the default text (a
                // command's own text lives in the command's buffer).
                char text[16];
                const char *value = "";
                // The value comes from the record, not from the get accessor, so listing commands
                // does not call their owners. Whether a text is still the default is decided by
                // comparing pointers, not characters.
                if (!configMgr_isText(p))
                    std::snprintf(text, sizeof text, "%d", int(int32_t(uint32_t(p->val)))),
                        value = text;
                else if (configMgr_hasDefaultText(p) && p->val == p->resetVal)
                    value = reinterpret_cast<const char *>(p->val);
                const char *atts[] = {p->name, value, nullptr};
                r->emitAttributes(atts);
            }
        }
        r->emitEndTag(cfg->name);
    }
    return sinkFull ? ERR_BUFF : 0;
}

int emitSavedParameters() {
    return emitStored(&savedParams);
}

// Follows the saved records in a full listing. If those filled the sink, it returns ERR_BUFF
// without writing even its opening tag.
int emitPlatformParameters() {
    return emitStored(&platParams);
}
