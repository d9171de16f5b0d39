// XML answers of configuration commands: the responder (an operation table
// whose byte sink callers may swap for one command), the reader emitter
// that sends to the active comm driver with its line end (RD OF LE), and
// the answers built on it: parameter values as attributes, the result
// element "Response", whole lists and the listing of stored records.
#pragma once
#include <cstdint>

#include "Norvane/configMgr/configMgr.h"

typedef void (*Emitter)(const char *buf, int len);

typedef struct Responder_ {
    Emitter emitter;
    int (*emitAttributes)(const char **atts);
    int (*emitHeader)(const char *version, const char *encoding);
    int (*emitDocType)(const char *tag, const char *docType);
    int (*emitTag)(const char *tag, bool opening, bool simple);
    int (*emitOpenTagAtts)(const char *tag, const char **atts, bool opening, bool simple);
    int (*emitTagData)(const char *tag, bool opening, const char **atts, const char *data);
    int (*emitOpenTag)(const char *tag);
    int (*emitCloseTag)(const char *tag);
    int (*emitBeginTag)(const char *tag);
    int (*emitEndTag)(const char *tag);
} Responder;

enum { readerEmitterParam_lineEnd = 0 };
enum { configMgr_valBufSize = 512 };

void readerEmitter_init();
Responder *readerEmitter_getResponder();
uint32_t readerEmitter_moduleID();
int readerEmitter_getParam(int index, uintptr_t *out);
int readerEmitter_setParam(int index, uintptr_t value);
void readerEmitter_testReset();

int emitAttribute(Parameter *p, Responder *responder);
void emitResponse(int val, int responseLevel);
int sendAllConfig(ConfigList *cfg);
int sendAllCommands(ConfigList *cfg);
int emitSavedParameters();
int emitPlatformParameters();
// A byte sink that cannot take the rest of an answer says so: the answer
// in progress then stops at the next item, closes its XML and ends with
// ERR_BUFF. The intake clears the mark before every command.
void configResponse_setSinkFull();
bool configResponse_sinkFull();
void configResponse_clearSinkFull();
// A text escaped for an attribute value into out (size bytes, at least 1);
// copying stops before a character whose form would not fit.
void configResponse_escape(const char *text, char *out, uint32_t size);
