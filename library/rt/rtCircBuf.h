// Byte ring buffer over a caller-supplied array: every byte of the array is
// used (empty when head is null, full when head == tail); all-or-nothing
// record transfers and partial byte transfers; safe between an interrupt
// handler and a task (each operation masks IRQ around its update).
#pragma once
#include <cstdint>

typedef struct RTCircBuf_ {
    uint8_t *start; // first byte of the array
    uint8_t *stop;  // one past the last byte
    uint8_t *head;  // oldest stored byte; null when empty
    uint8_t *tail;  // where the next byte goes
} RTCircBuf;

void rtCircBufInit(RTCircBuf *p, void *buf, uint32_t bufSize_bytes);
void rtCircBufClear(RTCircBuf *p);
int rtCircBufIsEmpty(const RTCircBuf *p);
int rtCircBufIsFull(const RTCircBuf *p);
uint32_t rtCircBufCount(RTCircBuf *p);
uint32_t rtCircBufFreeCount(RTCircBuf *p);
uint32_t rtCircBufPut(RTCircBuf *p, const void *src, uint32_t count);
uint32_t rtCircBufGet(RTCircBuf *p, void *dest, uint32_t count);
int rtCircBufPutAll(RTCircBuf *p, const void *src, uint32_t count);
int rtCircBufGetAll(RTCircBuf *p, void *dest, uint32_t count);
uint32_t rtCircBufPeek(RTCircBuf *p, void *dest, uint32_t count, uint32_t offset);
int rtCircBufFindChar(RTCircBuf *p, uint8_t c, uint32_t *index);
int rtCircBufContains(RTCircBuf *p, const void *bytes, uint32_t count);
uint32_t rtCircBufMove(RTCircBuf *dest, RTCircBuf *source, uint32_t maxCount);
