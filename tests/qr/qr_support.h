// Test support for the QR readers: zint dumps, bit streams, symbol editing.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

struct DecoderContext;

namespace qrtest {

// A square module matrix, row-major, 1 dark.
struct Symbol {
    int side = 0;
    std::vector<uint8_t> modules;
};

// Runs `zint --dump ARGS` (ARGS already shell-quoted) and parses the rows.
bool zintSymbol(const std::string &args, Symbol *out);
// Quotes a string for the shell.
std::string shellQuote(const std::string &s);

// Builds bit streams MSB first.
struct BitWriter {
    std::vector<uint8_t> bytes;
    int bits = 0;
    BitWriter &put(uint32_t value, int n);
    // Pads with zero bytes to `codewords` bytes.
    std::vector<uint8_t> padded(int codewords) const;
};

// Loads the symbol into the context's module matrix.
void loadSymbol(DecoderContext *ctx, const Symbol &s);

// Reed-Solomon check codewords over GF(256) 0x11D, roots a^0..a^(e-1).
std::vector<uint8_t> rsCheck(const std::vector<uint8_t> &data, int ecc);

} // namespace qrtest

namespace qrtest {

// Builds a Model 2 symbol (data modules and format only, no finder drawing)
// from data codewords: check codewords, interleaving, mask, format copies.
// `formatWord` overrides the format word when non-zero.
Symbol buildModel2(int version, int level, int mask, const std::vector<uint8_t> &data,
                   uint16_t formatWord = 0);
// Writes a 15-bit word into both format copies of a QR Code matrix.
void writeFormat(Symbol &s, uint16_t word);
// Writes one format copy (0 or 1).
void writeFormatCopy(Symbol &s, int copy, uint16_t word);
// Writes the Micro QR format word.
void writeMicroFormat(Symbol &s, uint16_t word);
// Inverts all modules of interleaved codeword i of a Model 2 symbol.
void flipCodeword(Symbol &s, int version, int index);
// Inverts all modules of codeword i of a Micro QR symbol.
void flipMicroCodeword(Symbol &s, int symbolNumber, int index);

} // namespace qrtest
