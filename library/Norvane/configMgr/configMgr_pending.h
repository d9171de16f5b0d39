// Stand-in declarations of the configuration manager and the reader's XML
// emitter until the configuration commands land (delete together with
// configMgr_pending.cpp).
#pragma once

void configMgr_init();
// Opens the parameter database and replays the stored settings; 7 is a
// normal start.
void configMgr_open(int recovery);
void readerEmitter_init();
