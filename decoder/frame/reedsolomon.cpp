// Reed-Solomon error-and-erasure decoding over the binary fields GF(2^m) and
// the prime fields GF(929), GF(1789) and GF(113).
//
// Both decoders run Berlekamp-Massey with the erasures folded in first, a
// root search over the block's locator powers and Forney's formula. Every
// error value is computed before the first cell is written, so a failing
// decode leaves the caller's block untouched.
#include "frame/reedsolomon.h"

#include <cstring>

#include "frame/context.h"

namespace {

// Correct check codewords too (set by property 268, or by the verifier for
// a grading decode).
bool correctChecksEnabled(const DecoderContext *ctx) {
    return (ctx->active.activeTransmitOptions & RS_OPTION_CORRECT_CHECKS) != 0;
}

// A block read from a symbol that error correction could not mend: the
// symbol was found and sampled, its modules misread (a near miss that a
// caller may try again with other passes).
// The small blocks of function information (an Aztec mode message, Han Xin
// function information, a MaxiCode primary message of 20 codewords) are
// read from every bull's-eye the locators try, texture included: they
// do not count.
void noteFailure(DecoderContext *ctx, int32_t r, int32_t n, int32_t type) {
    constexpr int32_t kMaxiPrimary = 20;
    if (ctx == nullptr || type == RS_FIELD_GF16 || type == RS_FIELD_AZTEC_MODE ||
        type == RS_FIELD_HANXIN_FUNC || (type == RS_FIELD_GF64 && n <= kMaxiPrimary))
        return;
    if (r == RS_ERR_LOCATOR || r == RS_ERR_TOO_MANY || r == RS_ERR_ROOTS || r == RS_ERR_ERASURES) {
        ctx->search.reasons.nearMisses++;
        if (type == RS_FIELD_DATAMATRIX || type == RS_FIELD_QR)
            ctx->search.reasons.matrixNearMisses++;
    }
}

// Corrections counted so far for the symbol (the result's auxWord1, -1 while
// unset): where this block's entries start in the verifier's position list.
int32_t correctionsSoFar(const DecoderContext *ctx) {
    return ctx->result.auxWord1 > 0 ? ctx->result.auxWord1 : 0;
}

// ---------------------------------------------------------------- tables --

struct BinarySet {
    int32_t q;
    int32_t poly;
    int32_t antilogOffset; // into binaryAntilog, 2(q-1)+1 entries
    int32_t logOffset;     // into binaryLog, q entries
};

// GF(16) 0x13, GF(64) 0x43, GF(128) 0x89, GF(256) 0x12d, 0x11d, 0x163,
// GF(1024) 0x409, GF(4096) 0x1069.
constexpr BinarySet kBinarySets[8] = {
    {16, 0x13, 0, 0},         {64, 0x43, 31, 16},         {128, 0x89, 158, 80},
    {256, 0x12d, 413, 208},   {256, 0x11d, 924, 464},     {256, 0x163, 1435, 720},
    {1024, 0x409, 1946, 976}, {4096, 0x1069, 3993, 2000},
};
constexpr int32_t kBinaryAntilogTotal = 3993 + 2 * 4095 + 1;
constexpr int32_t kBinaryLogTotal = 2000 + 4096;

// Table set of each binary type; -1 for the prime types.
constexpr int8_t kBinarySetOfType[RS_FIELD_TYPE_COUNT] = {0, 0, 0, 1,  2,  3, 4, 3,
                                                          5, 6, 7, -1, -1, 1, -1};

struct PrimeSet {
    int32_t p;
    int32_t generator;
    bool hasLog;
};

// Indexed 0: type 11, 1: type 12, 2: type 14.
constexpr PrimeSet kPrimeSets[3] = {{929, 3, true}, {1789, 2, false}, {113, 3, true}};

// Every field's tables, computed by the compiler: the decoder starts with
// them in read-only memory and nothing is built when a context is created.
struct RsTables {
    int32_t binaryAntilog[kBinaryAntilogTotal];
    int32_t binaryLog[kBinaryLogTotal];
    int32_t prime929Antilog[2 * 929 - 1], prime929Log[929], prime929Inv[929];
    int32_t prime1789Antilog[2 * 1789 - 1], prime1789Inv[1789];
    int32_t prime113Antilog[2 * 113 - 1], prime113Log[113], prime113Inv[113];
};

// Powers of the generator, their logarithms (`log` may be null) and the
// inverses (a^(P-2), by squaring) of one prime field.
template <int32_t P>
constexpr void primeTables(int32_t generator, int32_t *exp, int32_t *log, int32_t *inv) {
    int32_t x = 1;
    for (int32_t k = 0; k <= P - 1; ++k) {
        exp[k] = x;
        exp[k + P - 1] = x;
        if (log != nullptr && k < P - 1)
            log[x] = k;
        x = (x * generator) % P;
    }
    if (log != nullptr)
        log[0] = 0;
    inv[0] = 0;
    for (int32_t i = 1; i < P; ++i) {
        int64_t result = 1, base = i;
        for (int32_t e = P - 2; e > 0; e >>= 1) {
            if (e & 1)
                result = result * base % P;
            base = base * base % P;
        }
        inv[i] = static_cast<int32_t>(result);
    }
}

constexpr RsTables buildTables() {
    RsTables t{};
    for (const BinarySet &bs : kBinarySets) {
        int32_t *exp = t.binaryAntilog + bs.antilogOffset;
        int32_t *log = t.binaryLog + bs.logOffset;
        log[0] = -(bs.q - 1);
        exp[0] = 1;
        int32_t x = 1;
        for (int32_t k = 1; k <= bs.q - 1; ++k) {
            x <<= 1;
            if (x >= bs.q)
                x ^= bs.poly;
            exp[k] = x;
            exp[bs.q - 1 + k] = x;
            log[x] = k;
        }
    }
    primeTables<929>(3, t.prime929Antilog, t.prime929Log, t.prime929Inv);
    primeTables<1789>(2, t.prime1789Antilog, nullptr, t.prime1789Inv);
    primeTables<113>(3, t.prime113Antilog, t.prime113Log, t.prime113Inv);
    return t;
}

constexpr RsTables kTables = buildTables();

const int32_t *const binaryAntilog = kTables.binaryAntilog;
const int32_t *const binaryLog = kTables.binaryLog;
const int32_t *const kPrimeAntilog[3] = {kTables.prime929Antilog, kTables.prime1789Antilog,
                                         kTables.prime113Antilog};
const int32_t *const kPrimeLog[3] = {kTables.prime929Log, nullptr, kTables.prime113Log};
const int32_t *const kPrimeInv[3] = {kTables.prime929Inv, kTables.prime1789Inv,
                                     kTables.prime113Inv};

int primeSetOfType(int32_t type) {
    switch (type) {
    case RS_FIELD_PDF417:
        return 0;
    case RS_FIELD_TRELMARK:
        return 1;
    case RS_FIELD_DOTCODE:
        return 2;
    default:
        return -1;
    }
}

int binarySetOfType(int32_t type) {
    if (type < 0 || type >= RS_FIELD_TYPE_COUNT)
        return -1;
    return kBinarySetOfType[type];
}

// ------------------------------------------------------ binary arithmetic --

struct BinaryField {
    int32_t q;
    const int32_t *exp; // antilog
    const int32_t *log;

    int32_t mul(int32_t a, int32_t b) const {
        if (a == 0 || b == 0)
            return 0;
        return exp[log[a] + log[b]];
    }
    // a / b, b != 0.
    int32_t div(int32_t a, int32_t b) const {
        if (a == 0)
            return 0;
        return exp[log[a] + (q - 1) - log[b]];
    }
    // alpha^k for any k >= 0.
    int32_t pow(int32_t k) const { return exp[k % (q - 1)]; }
    // alpha^-l for 0 <= l <= q-1.
    int32_t powNeg(int32_t l) const { return exp[(q - 1) - l % (q - 1)]; }
};

// ------------------------------------------------------- prime arithmetic --

struct PrimeField {
    int32_t p;
    const int32_t *exp;
    const int32_t *log; // null: multiply directly
    const int32_t *inv;

    int32_t add(int32_t a, int32_t b) const {
        int32_t s = a + b;
        return s >= p ? s - p : s;
    }
    int32_t sub(int32_t a, int32_t b) const {
        int32_t s = a - b;
        return s < 0 ? s + p : s;
    }
    int32_t mul(int32_t a, int32_t b) const {
        if (a == 0 || b == 0)
            return 0;
        if (log == nullptr)
            return static_cast<int32_t>((static_cast<int64_t>(a) * b) % p);
        return exp[log[a] + log[b]];
    }
    int32_t pow(int32_t k) const { return exp[k % (p - 1)]; }
    int32_t powNeg(int32_t l) const { return exp[(p - 1) - l % (p - 1)]; }
};

// Degree of a polynomial of at most maxLen coefficients (-1 for zero).
int32_t degreeOf(const int32_t *poly, int32_t maxLen) {
    for (int32_t k = maxLen - 1; k >= 0; --k)
        if (poly[k] != 0)
            return k;
    return -1;
}

// ------------------------------------------------------- binary decoding --

struct CellAccess {
    uint8_t *bytes;
    uint16_t *words;
    int32_t step;

    int32_t get(int32_t j) const {
        int64_t at = static_cast<int64_t>(j) * step;
        return words ? words[at] : bytes[at];
    }
    void xorAt(int32_t j, int32_t value) const {
        int64_t at = static_cast<int64_t>(j) * step;
        if (words)
            words[at] = static_cast<uint16_t>(words[at] ^ value);
        else
            bytes[at] = static_cast<uint8_t>(bytes[at] ^ value);
    }
};

} // namespace

// --------------------------------------------------------- table builders --

int32_t recait00(int32_t type) {
    return binarySetOfType(type) < 0 ? -1 : 0;
}

int32_t recbit00(int32_t type) {
    return primeSetOfType(type) < 0 ? -1 : 0;
}

int32_t rsBuildBinaryTables(int32_t type, int32_t *antilog, int32_t *log) {
    const int set = binarySetOfType(type);
    if (set < 0)
        return -1;
    const BinarySet &bs = kBinarySets[set];
    const int32_t q = bs.q;
    log[0] = -(q - 1); // sentinel, never used as an exponent
    antilog[0] = 1;
    int32_t x = 1;
    for (int32_t k = 1; k <= q - 1; ++k) {
        x <<= 1;
        if (x >= q)
            x ^= bs.poly;
        antilog[k] = x;
        antilog[q - 1 + k] = x;
        log[x] = k; // alpha^(q-1) = 1 leaves log[1] = q-1
    }
    return 0;
}

int32_t rsBuildPrimeTables(int32_t type, int32_t *antilog, int32_t *log, int32_t *inverse) {
    const int set = primeSetOfType(type);
    if (set < 0)
        return -1;
    const PrimeSet &ps = kPrimeSets[set];
    const int32_t p = ps.p;
    if (!ps.hasLog)
        log = nullptr;
    int32_t x = 1;
    for (int32_t k = 0; k <= p - 1; ++k) {
        antilog[k] = x;
        antilog[k + p - 1] = x;
        if (log != nullptr && k < p - 1)
            log[x] = k;
        x = (x * ps.generator) % p;
    }
    if (log != nullptr)
        log[0] = 0;
    // The inverse of i: the multiple of i that is 1.
    inverse[0] = 0;
    for (int32_t i = 1; i < p; ++i) {
        int32_t m = i;
        int32_t j = 1;
        while (m != 1) {
            m += i;
            if (m >= p)
                m -= p;
            ++j;
        }
        inverse[i] = j;
    }
    return 0;
}

RsTableView rsFieldTables(int32_t type) {
    const int binary = binarySetOfType(type);
    if (binary >= 0) {
        const BinarySet &bs = kBinarySets[binary];
        return {bs.q, binaryAntilog + bs.antilogOffset, binaryLog + bs.logOffset, nullptr};
    }
    const int prime = primeSetOfType(type);
    if (prime >= 0)
        return {kPrimeSets[prime].p, kPrimeAntilog[prime], kPrimeLog[prime], kPrimeInv[prime]};
    return {0, nullptr, nullptr, nullptr};
}

// ---------------------------------------------------------- binary decode --

int32_t rsDecodeBinary(DecoderContext *ctx, void *data, int32_t n, int32_t nsym,
                       const int32_t *erasures, int32_t erasureCount, int32_t step, int32_t type,
                       bool correctChecks) {
    if (erasureCount > nsym)
        return RS_ERR_ERASURES;
    const int set = binarySetOfType(type);
    if (set < 0)
        return RS_ERR_FIELD;
    if (ctx == nullptr || data == nullptr || erasureCount < 0 || nsym < 0 || step < 1 || n < 1)
        return RS_ERR_ARGUMENT;
    const BinarySet &bs = kBinarySets[set];
    if (n > bs.q - 1 || nsym > n || static_cast<int64_t>(n - 1) * step > INT32_MAX)
        return RS_ERR_ARGUMENT;
    if (erasureCount > 0 && erasures == nullptr)
        return RS_ERR_ARGUMENT;

    RsWorkArea &w = ctx->matrix.rs;
    const bool wide = (type == RS_FIELD_AZTEC10 || type == RS_FIELD_AZTEC12);
    const CellAccess cells{wide ? nullptr : static_cast<uint8_t *>(data),
                           wide ? static_cast<uint16_t *>(data) : nullptr, step};
    const BinaryField gf{bs.q, binaryAntilog + bs.antilogOffset, binaryLog + bs.logOffset};
    const int32_t b = (type == RS_FIELD_QR) ? 0 : 1;
    w.fieldSize = bs.q;
    w.antilog = gf.exp;
    w.log = gf.log;
    w.inverse = nullptr;
    w.firstRoot = b;
    w.cleanDataAllZero = 0;

    // Codeword values must lie in the field before they index a table.
    for (int32_t j = 0; j < n; ++j)
        if (cells.get(j) >= bs.q)
            return RS_ERR_ARGUMENT;

    // Erasures: array offsets j * step of distinct codewords inside the block.
    std::memset(w.erasureMark, 0, static_cast<size_t>(n) + 1);
    for (int32_t r = 0; r < erasureCount; ++r) {
        const int32_t off = erasures[r];
        if (off < 0 || off % step != 0 || off / step >= n)
            return RS_ERR_ARGUMENT;
        const int32_t l = n - off / step;
        if (w.erasureMark[l])
            return RS_ERR_ARGUMENT;
        w.erasureMark[l] = 1;
    }

    // Syndromes S_i = alpha^(b+i) r(alpha^(b+i)), by Horner over the cells.
    bool allZero = true;
    for (int32_t i = 0; i < nsym; ++i) {
        const int32_t root = gf.pow(b + i);
        int32_t h = 0;
        for (int32_t j = 0; j < n; ++j)
            h = gf.mul(h ^ cells.get(j), root);
        w.syndromes[i] = h;
        if (h != 0)
            allZero = false;
    }

    RsCorrectionRecord &rec = ctx->matrix.rsCorrections;
    const bool recording = rec.active != 0 && rec.positions != nullptr && rec.capacity > 0;
    if (allZero) {
        // A valid codeword, blank or not. Note whether the block's own data
        // cells are all zero for callers that weigh blank blocks.
        int32_t any = 0;
        for (int32_t j = 0; j < n - nsym; ++j)
            any |= cells.get(j);
        w.cleanDataAllZero = any == 0 ? 1 : 0;
        if (recording && !wide) {
            const int32_t lim = n < rec.capacity ? n : rec.capacity;
            for (int32_t k = 0; k < lim; ++k)
                rec.positions[k] = -1;
        }
        return RS_CLEAN;
    }

    // Berlekamp-Massey with erasures.
    const int32_t len = nsym + 2;
    std::memset(w.lambda, 0, sizeof(int32_t) * len);
    std::memset(w.correction, 0, sizeof(int32_t) * len);
    w.lambda[0] = 1;
    w.correction[0] = 1;
    int32_t L = 0;
    for (int32_t r = 0; r < nsym; ++r) {
        if (r < erasureCount) {
            const int32_t X = gf.pow(n - erasures[r] / step);
            for (int32_t k = r + 1; k >= 1; --k)
                w.lambda[k] ^= gf.mul(X, w.lambda[k - 1]);
            std::memcpy(w.correction, w.lambda, sizeof(int32_t) * len);
            ++L;
            continue;
        }
        int32_t delta = w.syndromes[r];
        for (int32_t k = 1; k <= L && k <= r; ++k)
            delta ^= gf.mul(w.lambda[k], w.syndromes[r - k]);
        // B <- x B
        for (int32_t k = len - 1; k >= 1; --k)
            w.correction[k] = w.correction[k - 1];
        w.correction[0] = 0;
        if (delta != 0) {
            for (int32_t k = 0; k < len; ++k)
                w.temp[k] = w.lambda[k] ^ gf.mul(delta, w.correction[k]);
            if (2 * L <= r + erasureCount) {
                for (int32_t k = 0; k < len; ++k)
                    w.correction[k] = gf.div(w.lambda[k], delta);
                L = r + 1 + erasureCount - L;
            }
            std::memcpy(w.lambda, w.temp, sizeof(int32_t) * len);
        }
    }
    const int32_t deg = degreeOf(w.lambda, len);
    if (L != deg || deg < 1)
        return RS_ERR_LOCATOR;
    if (2 * deg - erasureCount > nsym)
        return RS_ERR_TOO_MANY;

    // Chien search over the block's locator powers.
    int32_t found = 0;
    for (int32_t l = 1; l <= n && found < deg; ++l) {
        const int32_t y = gf.powNeg(l);
        int32_t v = w.lambda[deg];
        for (int32_t k = deg - 1; k >= 0; --k)
            v = gf.mul(v, y) ^ w.lambda[k];
        if (v == 0)
            w.roots[found++] = l;
    }
    if (found < deg)
        return RS_ERR_ROOTS;

    // Evaluator Omega = S Lambda mod x^nsym (only coefficients below deg used).
    for (int32_t k = 0; k < deg; ++k) {
        int32_t v = 0;
        for (int32_t m = 0; m <= k; ++m)
            v ^= gf.mul(w.syndromes[k - m], w.lambda[m]);
        w.omega[k] = k < nsym ? v : 0;
    }

    // Forney: compute every value first, write only when all are sound.
    for (int32_t r = 0; r < deg; ++r) {
        const int32_t l = w.roots[r];
        w.values[r] = 0;
        if (!(l > nsym || correctChecks))
            continue;
        const int32_t y = gf.powNeg(l);
        int32_t om = 0;
        for (int32_t k = deg - 1; k >= 0; --k)
            om = gf.mul(om, y) ^ w.omega[k];
        int32_t der = 0;
        int32_t ypow = 1; // y^(m-1) for odd m
        const int32_t y2 = gf.mul(y, y);
        for (int32_t m = 1; m <= deg; m += 2) {
            der ^= gf.mul(w.lambda[m], ypow);
            ypow = gf.mul(ypow, y2);
        }
        if (der == 0)
            return RS_ERR_ROOTS; // a repeated root: no sound correction
        int32_t e = gf.div(om, der);
        if (b == 0)
            e = gf.mul(e, gf.pow(l));
        w.values[r] = e;
    }
    const int32_t sofar = recording ? correctionsSoFar(ctx) : 0;
    for (int32_t r = 0; r < deg; ++r) {
        const int32_t l = w.roots[r];
        if (!(l > nsym || correctChecks))
            continue;
        cells.xorAt(n - l, w.values[r]);
        if (recording) {
            const int64_t at = static_cast<int64_t>(sofar) + r;
            if (at >= 0 && at < rec.capacity)
                rec.positions[at] = static_cast<int32_t>(static_cast<uint32_t>(rec.baseIndex) +
                                                         static_cast<uint32_t>((n - l) * step));
        }
    }
    return deg;
}

int32_t recace00(DecoderContext *ctx, void *data, int32_t n, int32_t nsym, const int32_t *erasures,
                 int32_t erasureCount, int32_t step, int32_t type) {
    const bool correctChecks = ctx != nullptr && correctChecksEnabled(ctx);
    const int32_t r =
        rsDecodeBinary(ctx, data, n, nsym, erasures, erasureCount, step, type, correctChecks);
    noteFailure(ctx, r, n, type);
    return r;
}

// ----------------------------------------------------------- prime decode --

int32_t rsDecodePrime(DecoderContext *ctx, int32_t *data, int32_t n, int32_t nsym,
                      const int32_t *erasures, int32_t erasureCount, int32_t type,
                      bool correctChecks) {
    if (erasureCount >= nsym - 1)
        return RS_ERR_ERASURES;
    const int set = primeSetOfType(type);
    if (set < 0)
        return RS_ERR_FIELD;
    if (ctx == nullptr || data == nullptr || erasureCount < 0 || n < 1)
        return RS_ERR_ARGUMENT;
    const PrimeSet &ps = kPrimeSets[set];
    if (n > ps.p - 1 || nsym > n)
        return RS_ERR_ARGUMENT;
    if (erasureCount > 0 && erasures == nullptr)
        return RS_ERR_ARGUMENT;

    RsWorkArea &w = ctx->matrix.rs;
    const PrimeField gf{ps.p, kPrimeAntilog[set], kPrimeLog[set], kPrimeInv[set]};
    w.fieldSize = ps.p;
    w.antilog = gf.exp;
    w.log = gf.log;
    w.inverse = gf.inv;
    w.firstRoot = 1;
    w.cleanDataAllZero = 0;

    for (int32_t j = 0; j < n; ++j)
        if (data[j] < 0 || data[j] >= ps.p)
            return RS_ERR_ARGUMENT;
    std::memset(w.erasureMark, 0, static_cast<size_t>(n) + 1);
    for (int32_t r = 0; r < erasureCount; ++r) {
        const int32_t l = erasures[r];
        if (l < 1 || l > n || w.erasureMark[l])
            return RS_ERR_ARGUMENT;
        w.erasureMark[l] = 1;
    }

    bool allZero = true;
    for (int32_t i = 0; i < nsym; ++i) {
        const int32_t root = gf.pow(1 + i);
        int32_t h = 0;
        for (int32_t j = 0; j < n; ++j)
            h = gf.mul(gf.add(h, data[j]), root);
        w.syndromes[i] = h;
        if (h != 0)
            allZero = false;
    }
    if (allZero) {
        int32_t any = 0;
        for (int32_t j = 0; j < n - nsym; ++j)
            any |= data[j];
        w.cleanDataAllZero = any == 0 ? 1 : 0;
        return RS_CLEAN;
    }

    const int32_t len = nsym + 2;
    std::memset(w.lambda, 0, sizeof(int32_t) * len);
    std::memset(w.correction, 0, sizeof(int32_t) * len);
    w.lambda[0] = 1;
    w.correction[0] = 1;
    int32_t L = 0;
    for (int32_t r = 0; r < nsym; ++r) {
        if (r < erasureCount) {
            const int32_t X = gf.pow(erasures[r]);
            for (int32_t k = r + 1; k >= 1; --k)
                w.lambda[k] = gf.sub(w.lambda[k], gf.mul(X, w.lambda[k - 1]));
            std::memcpy(w.correction, w.lambda, sizeof(int32_t) * len);
            ++L;
            continue;
        }
        int32_t delta = w.syndromes[r];
        for (int32_t k = 1; k <= L && k <= r; ++k)
            delta = gf.add(delta, gf.mul(w.lambda[k], w.syndromes[r - k]));
        for (int32_t k = len - 1; k >= 1; --k)
            w.correction[k] = w.correction[k - 1];
        w.correction[0] = 0;
        if (delta != 0) {
            for (int32_t k = 0; k < len; ++k)
                w.temp[k] = gf.sub(w.lambda[k], gf.mul(delta, w.correction[k]));
            if (2 * L <= r + erasureCount) {
                const int32_t dinv = gf.inv[delta];
                for (int32_t k = 0; k < len; ++k)
                    w.correction[k] = gf.mul(w.lambda[k], dinv);
                L = r + 1 + erasureCount - L;
            }
            std::memcpy(w.lambda, w.temp, sizeof(int32_t) * len);
        }
    }
    const int32_t deg = degreeOf(w.lambda, len);
    if (L != deg || deg < 1)
        return RS_ERR_LOCATOR;
    // Two check codewords stay in reserve for detection.
    if (2 * deg - erasureCount >= nsym - 1)
        return RS_ERR_TOO_MANY;

    // Roots: the erasure powers need no evaluation.
    int32_t found = 0;
    if (deg == erasureCount) {
        for (int32_t r = 0; r < erasureCount; ++r)
            w.roots[found++] = erasures[r];
    } else {
        for (int32_t l = 1; l <= n && found < deg; ++l) {
            bool root = w.erasureMark[l] != 0;
            if (!root) {
                const int32_t y = gf.powNeg(l);
                int32_t v = w.lambda[deg];
                for (int32_t k = deg - 1; k >= 0; --k)
                    v = gf.add(gf.mul(v, y), w.lambda[k]);
                root = v == 0;
            }
            if (root)
                w.roots[found++] = l;
        }
    }
    if (found < deg)
        return RS_ERR_ROOTS;

    for (int32_t k = 0; k < deg; ++k) {
        int32_t v = 0;
        for (int32_t m = 0; m <= k; ++m)
            v = gf.add(v, gf.mul(w.syndromes[k - m], w.lambda[m]));
        w.omega[k] = k < nsym ? v : 0;
    }

    for (int32_t r = 0; r < deg; ++r) {
        const int32_t l = w.roots[r];
        w.values[r] = 0;
        if (!(l > nsym || correctChecks))
            continue;
        const int32_t y = gf.powNeg(l);
        int32_t om = 0;
        for (int32_t k = deg - 1; k >= 0; --k)
            om = gf.add(gf.mul(om, y), w.omega[k]);
        int32_t der = 0;
        int32_t ypow = 1; // y^(m-1)
        for (int32_t m = 1; m <= deg; ++m) {
            der = gf.add(der, gf.mul(gf.mul(m % gf.p, w.lambda[m]), ypow));
            ypow = gf.mul(ypow, y);
        }
        const int32_t yder = gf.mul(y, der);
        if (yder == 0)
            return RS_ERR_ROOTS; // a repeated root: no sound correction
        // e = -Omega(y) / Lambda'(y)
        w.values[r] = gf.sub(0, gf.mul(gf.mul(y, om), gf.inv[yder]));
    }
    for (int32_t r = 0; r < deg; ++r) {
        const int32_t l = w.roots[r];
        if (!(l > nsym || correctChecks))
            continue;
        data[n - l] = gf.sub(data[n - l], w.values[r]);
    }
    return deg;
}

int32_t recbce00(DecoderContext *ctx, int32_t *data, int32_t n, int32_t nsym,
                 const int32_t *erasures, int32_t erasureCount, int32_t type) {
    const bool correctChecks = ctx != nullptr && correctChecksEnabled(ctx);
    const int32_t r =
        rsDecodePrime(ctx, data, n, nsym, erasures, erasureCount, type, correctChecks);
    noteFailure(ctx, r, n, type);
    return r;
}
