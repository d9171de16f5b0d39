// Bus monitor (0x23300000).
#pragma once
#include <cstdint>

void ahb_init();
void ahb_open();
void ahb_suspend();
void ahb_resume();
uint32_t ahb_readRevision();
