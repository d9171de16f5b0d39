// Stand-in declarations for the console print routines until the console
// utilities land (delete together with utility_pending.cpp).
#pragma once

void utility_printStr(const char *text);
