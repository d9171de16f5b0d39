// The GS1 application-identifier table: code, format codes and title of each
// of its 515 rows, in the order in which the element-string parser tries them.
#pragma once

#include <stdint.h>

inline constexpr int kGs1AiRows = 515;

extern const char gs1AiCode[kGs1AiRows][5];
extern const int32_t gs1AiFormat[kGs1AiRows][2];
extern const char *const gs1AiTitle[kGs1AiRows];

// The AIs whose values are dates (7003, 7011 and 8008 with a time).
inline constexpr int kGs1DateAis = 12;
extern const char gs1DateAi[kGs1DateAis][5];

// Row of an AI given as text (exact match), -1 when absent.
int gs1FindRow(const char *code, int length);
