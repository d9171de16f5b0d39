// Allocation counting for the tests: the library's malloc family is wrapped
// at link time (see CMakeLists.txt) and operator new is replaced.
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "frame_support.h"

namespace {
// Counting is off until allocCount_start, so allocations outside a start/stop pair leave the total
// alone.
bool counting = false;
uint64_t allocations = 0;
void note() {
    if (counting)
        allocations++;
}
} // namespace

extern "C" {
// A wrapped malloc call lands in __wrap_malloc, and __real_malloc is the linker's name for the
// original function.
void *__real_malloc(size_t size);
void *__real_calloc(size_t n, size_t size);
void *__real_realloc(void *p, size_t size);

void *__wrap_malloc(size_t size) {
    note();
    return __real_malloc(size);
}
void *__wrap_calloc(size_t n, size_t size) {
    note();
    return __real_calloc(n, size);
}
void *__wrap_realloc(void *p, size_t size) {
    note();
    return __real_realloc(p, size);
}
}

void *operator new(size_t size) {
    note();
    // Going straight to __real_malloc keeps one new from being counted again by the malloc
    // wrapper. A size of 0 becomes 1 because operator new must return a non-null pointer on
    // success.
    void *p = __real_malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
void *operator new[](size_t size) {
    return operator new(size);
}
void *operator new(size_t size, const std::nothrow_t &) noexcept {
    note();
    return __real_malloc(size == 0 ? 1 : size);
}
void *operator new[](size_t size, const std::nothrow_t &t) noexcept {
    return operator new(size, t);
}
void operator delete(void *p) noexcept {
    std::free(p);
}
void operator delete[](void *p) noexcept {
    std::free(p);
}
void operator delete(void *p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void *p, size_t) noexcept {
    std::free(p);
}

void allocCount_start() {
    // Zeroed before counting is switched on, so totals do not carry over between measurements.
    allocations = 0;
    counting = true;
}

uint64_t allocCount_stop() {
    counting = false;
    return allocations;
}
