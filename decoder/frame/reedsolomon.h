// Reed-Solomon error-and-erasure decoding for every matrix, stacked and postal
// symbology. recace00 serves the binary fields GF(2^m), recbce00 the prime
// fields. Blocks are corrected in place; a negative result leaves the block
// exactly as it was.
//
// Codeword convention: codeword c_0 is the coefficient of the highest power;
// codeword j has the locator power l = n - j (1 <= l <= n).
#pragma once

#include <cstdint>

struct DecoderContext;

// Field selector chosen by the caller.
enum RsFieldType : int32_t {
    RS_FIELD_GF16 = 0,        // GF(16) 0x13, b = 1 (no current caller)
    RS_FIELD_AZTEC_MODE = 1,  // GF(16) 0x13, b = 1: Aztec mode message
    RS_FIELD_HANXIN_FUNC = 2, // GF(16) 0x13, b = 1: Han Xin function information
    RS_FIELD_GF64 = 3,        // GF(64) 0x43, b = 1: MaxiCode, Aztec 6-bit codewords
    RS_FIELD_GRIDMATRIX = 4,  // GF(128) 0x89, b = 1
    RS_FIELD_DATAMATRIX = 5,  // GF(256) 0x12d, b = 1
    RS_FIELD_QR = 6,          // GF(256) 0x11d, b = 0: QR Code, Micro QR
    RS_FIELD_AZTEC8 = 7,      // GF(256) 0x12d, b = 1
    RS_FIELD_HANXIN_DATA = 8, // GF(256) 0x163, b = 1
    RS_FIELD_AZTEC10 = 9,     // GF(1024) 0x409, b = 1, 16-bit cells
    RS_FIELD_AZTEC12 = 10,    // GF(4096) 0x1069, b = 1, 16-bit cells
    RS_FIELD_PDF417 = 11,     // GF(929), generator 3, 32-bit values
    RS_FIELD_TRELMARK = 12,   // GF(1789), generator 2, 32-bit values
    RS_FIELD_AUSPOST = 13,    // GF(64) 0x43, b = 1: Australia Post
    RS_FIELD_DOTCODE = 14,    // GF(113), generator 3, 32-bit values
    RS_FIELD_TYPE_COUNT = 15
};

// Results of recace00 / recbce00 (>= 1: number of located codewords).
enum : int32_t {
    RS_CLEAN = 0,          // every syndrome zero, block unchanged
    RS_ERR_FIELD = -1,     // the field type does not belong to this decoder
    RS_ERR_ZERO_DATA = -2, // reserved: a clean all-zero block is reported as RS_CLEAN
    RS_ERR_LOCATOR = -3,   // the locator is inconsistent with the register length
    RS_ERR_TOO_MANY = -4,  // too many errata for the check codewords
    RS_ERR_ROOTS = -5,     // fewer roots than the locator's degree
    RS_ERR_ERASURES = -6,  // too many erasures
    RS_ERR_ARGUMENT = -7   // block description or codeword values outside the field
};

// Largest block of any field (GF(4096) has 4095 non-zero elements).
inline constexpr int32_t RS_MAX_BLOCK = 4095;
// Option bit of activeTransmitOptions: correct check codewords too.
inline constexpr uint32_t RS_OPTION_CORRECT_CHECKS = 0x20000u;

// The tables of every field are computed at compile time. recait00 answers
// 0 for a binary field type (its antilog and log tables are there), -1 for
// a prime or unknown type; recbit00 0 for prime field type 11, 12 or 14,
// -1 otherwise.
int32_t recait00(int32_t type);
int32_t recbit00(int32_t type);

// A field's tables: q (or p) elements, antilog 2(q-1)+1 entries, log q
// entries (null for GF(1789)), inverse q entries (prime fields only, else
// null). All null for an unknown type.
struct RsTableView {
    int32_t size;
    const int32_t *antilog;
    const int32_t *log;
    const int32_t *inverse;
};
RsTableView rsFieldTables(int32_t type);

// The tables built at run time, step by step (powers by shifting and
// reducing, inverses by stepping through the multiples), into the caller's
// arrays sized as above: 0, or -1 for a type of the other kind. Nothing
// reads these; they check the compiled tables.
int32_t rsBuildBinaryTables(int32_t type, int32_t *antilog, int32_t *log);
int32_t rsBuildPrimeTables(int32_t type, int32_t *antilog, int32_t *log, int32_t *inverse);

// Decode one block over a binary field. data points at the block's first
// cell (bytes, or 16-bit words for types 9 and 10); codeword j is cell
// j * step. erasures are array offsets j * step from data.
int32_t recace00(DecoderContext *ctx, void *data, int32_t n, int32_t nsym, const int32_t *erasures,
                 int32_t erasureCount, int32_t step, int32_t type);

// Decode one block of n 32-bit values over a prime field. erasures are
// locator powers n - j, in order of rising position j.
int32_t recbce00(DecoderContext *ctx, int32_t *data, int32_t n, int32_t nsym,
                 const int32_t *erasures, int32_t erasureCount, int32_t type);

// The same decoders with the option to correct check codewords given
// explicitly instead of read from the active settings.
int32_t rsDecodeBinary(DecoderContext *ctx, void *data, int32_t n, int32_t nsym,
                       const int32_t *erasures, int32_t erasureCount, int32_t step, int32_t type,
                       bool correctChecks);
int32_t rsDecodePrime(DecoderContext *ctx, int32_t *data, int32_t n, int32_t nsym,
                      const int32_t *erasures, int32_t erasureCount, int32_t type,
                      bool correctChecks);

// Whether a type goes to recbce00.
inline bool rsIsPrimeField(int32_t type) {
    return type == RS_FIELD_PDF417 || type == RS_FIELD_TRELMARK || type == RS_FIELD_DOTCODE;
}
