// Host command intake: configuration command texts and raw host input.
// Until the configuration commands land only what the start-up code, the
// main task and the notifier chain use.
#pragma once
#include <cstdint>

// Byte sink of the XML responses.
typedef void (*Emitter)(const char *buf, int len);

void cmd_init();
void cmd_open();
// Runs one configuration command text; the result of the root handler.
int cmd_processCommand(char *buf, int len, int responseLevel, Emitter emitter);
// Raw host input (bytes typed on the host port).
void cmd_processRawData(const uint8_t *bytes, uint32_t count);
