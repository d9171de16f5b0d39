/*
 * Supplies QR module matrices for tests, either parsed from the zint program's dump or encoded
 * here from chosen codewords, and puts deliberate errors into them. An encoded symbol goes from
 * data blocks through rsCheck and interleaving to the positions given by qrModel2Placement, then
 * the mask, then the format word. The flip functions look positions up in the same way, so an
 * error lands on a chosen codeword.
 */
#include "qr_support.h"

#include <stdio.h>
#include <string.h>

#include "frame/context.h"

namespace qrtest {

// Only the closing quote is special inside single quotes, so a quote in the text closes the
// string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shellQuote(const std::string &s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// The number of rows gives the side, and a hex digit holds four modules, the leftmost in its high
// bit. When a row is too short the result is false but *out is already partly written.
bool zintSymbol(const std::string &args, Symbol *out) {
    const std::string cmd = "zint --dump " + args + " 2>/dev/null";
    FILE *f = popen(cmd.c_str(), "r");
    if (f == nullptr)
        return false;
    std::vector<std::string> rows;
    char line[1024];
    while (fgets(line, sizeof line, f) != nullptr) {
        std::string hex;
        for (char *p = line; *p; p++)
            if (isxdigit(static_cast<unsigned char>(*p)))
                hex += *p;
        if (!hex.empty())
            rows.push_back(hex);
    }
    const int rc = pclose(f);
    if (rc != 0 || rows.empty())
        return false;
    const int n = static_cast<int>(rows.size());
    out->side = n;
    out->modules.assign(static_cast<size_t>(n * n), 0);
    for (int r = 0; r < n; r++) {
        const std::string &h = rows[r];
        if (static_cast<int>(h.size()) * 4 < n)
            return false;
        for (int c = 0; c < n; c++) {
            const char d = h[c / 4];
            const int v =
                isdigit(static_cast<unsigned char>(d)) ? d - '0' : (toupper(d) - 'A' + 10);
            out->modules[r * n + c] = static_cast<uint8_t>((v >> (3 - c % 4)) & 1);
        }
    }
    return true;
}

// Appends the low n bits of value, opening a zero byte whenever bits is a multiple of 8. put(4, 4)
// then put(5, 8) gives 0x40 0x50 and bits 12.
BitWriter &BitWriter::put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; i--) {
        if (bits % 8 == 0)
            bytes.push_back(0);
        if ((value >> i) & 1)
            bytes.back() = static_cast<uint8_t>(bytes.back() | (0x80 >> (bits % 8)));
        bits++;
    }
    return *this;
}

std::vector<uint8_t> BitWriter::padded(int codewords) const {
    std::vector<uint8_t> v = bytes;
    v.resize(static_cast<size_t>(codewords), 0);
    return v;
}

void loadSymbol(DecoderContext *ctx, const Symbol &s) {
    ctx->matrix.moduleMatrix.rows = s.side;
    ctx->matrix.moduleMatrix.columns = s.side;
    memcpy(ctx->matrix.moduleMatrix.modules, s.modules.data(), s.modules.size());
}

// Divides the data, shifted up by ecc places, by the generator polynomial and returns the
// remainder, highest power first. With data present, ecc must be at least 1.
std::vector<uint8_t> rsCheck(const std::vector<uint8_t> &data, int ecc) {
    uint8_t exp[512], log[256];
    int x = 1;
    for (int i = 0; i < 255; i++) {
        exp[i] = static_cast<uint8_t>(x);
        log[x] = static_cast<uint8_t>(i);
        x <<= 1;
        if (x & 0x100)
            x ^= 0x11D;
    }
    // The second copy lets mul add two logs, at most 254 + 254 = 508, without reducing modulo 255.
    for (int i = 255; i < 512; i++)
        exp[i] = exp[i - 255];
    auto mul = [&](int a, int b) { return (a == 0 || b == 0) ? 0 : exp[log[a] + log[b]]; };
    std::vector<int> gen{1};
    // Multiplies gen by (x + a^i), highest power first: for ecc 2 it goes {1}, {1, 1}, {1, 3, 2}.
    for (int i = 0; i < ecc; i++) {
        std::vector<int> next(gen.size() + 1, 0);
        for (size_t j = 0; j < gen.size(); j++) {
            next[j] ^= gen[j];
            next[j + 1] ^= mul(gen[j], exp[i]);
        }
        gen = next;
    }
    std::vector<int> rem(static_cast<size_t>(ecc), 0);
    for (uint8_t d : data) {
        const int f = d ^ rem[0];
        rem.erase(rem.begin());
        rem.push_back(0);
        // gen[0] is 1 and just cancels the leading term, so the update starts at gen[1].
        for (int j = 0; j < ecc; j++)
            rem[j] ^= mul(gen[j + 1], f);
    }
    return std::vector<uint8_t>(rem.begin(), rem.end());
}

} // namespace qrtest

#include "qr/qr_grid.h"
#include "qr/qr_tables.h"

namespace qrtest {

void writeFormatCopy(Symbol &s, int copy, uint16_t word) {
    const int n = s.side;
    // Index 6 is left out of both lists because the timing patterns run along row 6 and column 6.
    static const int rowCols[8] = {0, 1, 2, 3, 4, 5, 7, 8};
    static const int colRows[7] = {7, 5, 4, 3, 2, 1, 0};
    int bit = 14;
    if (copy == 0) {
        for (int c : rowCols)
            s.modules[8 * n + c] = (word >> bit--) & 1;
        for (int r : colRows)
            s.modules[r * n + 8] = (word >> bit--) & 1;
        return;
    }
    for (int r = n - 1; r >= n - 7; r--)
        s.modules[r * n + 8] = (word >> bit--) & 1;
    for (int c = n - 8; c <= n - 1; c++)
        s.modules[8 * n + c] = (word >> bit--) & 1;
}

void writeFormat(Symbol &s, uint16_t word) {
    writeFormatCopy(s, 0, word);
    writeFormatCopy(s, 1, word);
}

void writeMicroFormat(Symbol &s, uint16_t word) {
    const int n = s.side;
    int bit = 14;
    for (int c = 1; c <= 8; c++)
        s.modules[8 * n + c] = (word >> bit--) & 1;
    for (int r = 7; r >= 1; r--)
        s.modules[r * n + 8] = (word >> bit--) & 1;
}

Symbol buildModel2(int version, int level, int mask, const std::vector<uint8_t> &data,
                   uint16_t formatWord) {
    const QrBlockRow &row = qrBlocksModel2[version - 1][level];
    const int nb = row.shortBlocks + row.longBlocks;
    const int ecc = row.shortCodewords - row.shortData;
    std::vector<std::vector<uint8_t>> blocks(static_cast<size_t>(nb));
    size_t at = 0;
    for (int b = 0; b < nb; b++) {
        // Long blocks follow the short ones and hold one data codeword more. Missing data reads as
        // zero and surplus data is ignored.
        const int len = row.shortData + (b >= row.shortBlocks ? 1 : 0);
        for (int i = 0; i < len; i++)
            blocks[b].push_back(at + i < data.size() ? data[at + i] : 0);
        at += static_cast<size_t>(len);
    }
    std::vector<uint8_t> stream;
    // Runs to shortData inclusive to reach the extra codeword of the long blocks; the size test
    // skips short ones there.
    for (int i = 0; i <= row.shortData; i++)
        for (int b = 0; b < nb; b++)
            if (i < static_cast<int>(blocks[b].size()))
                stream.push_back(blocks[b][i]);
    std::vector<std::vector<uint8_t>> checks;
    for (int b = 0; b < nb; b++)
        checks.push_back(rsCheck(blocks[b], ecc));
    for (int i = 0; i < ecc; i++)
        for (int b = 0; b < nb; b++)
            stream.push_back(checks[b][i]);
    Symbol s;
    s.side = 4 * version + 17;
    s.modules.assign(static_cast<size_t>(s.side * s.side), 0);
    std::vector<uint16_t> pos(8 * QR_MAX_CODEWORDS);
    const int count = qrModel2Placement(version, pos.data(), static_cast<int>(pos.size()));
    for (int k = 0; k < count && k / 8 < static_cast<int>(stream.size()); k++)
        s.modules[pos[k]] = (stream[k / 8] >> (7 - k % 8)) & 1;
    applyQrDataMask(s.modules.data(), s.side, mask);
    static const int indicator[4] = {1, 0, 3, 2}; // level to format indicator
    writeFormat(s,
                formatWord != 0 ? formatWord : qrFormatWordsModel2[(indicator[level] << 3) | mask]);
    return s;
}

// The mask is an XOR, so inverting modules inverts the codeword's bits under any mask, and a
// second call restores them. Codeword 2 covers positions 16 to 23.
void flipCodeword(Symbol &s, int version, int index) {
    std::vector<uint16_t> pos(8 * QR_MAX_CODEWORDS);
    const int count = qrModel2Placement(version, pos.data(), static_cast<int>(pos.size()));
    for (int k = 8 * index; k < 8 * index + 8 && k < count; k++)
        s.modules[pos[k]] ^= 1;
}

void flipMicroCodeword(Symbol &s, int symbolNumber, int index) {
    std::vector<uint16_t> pos(256);
    const int count = qrMicroPlacement(symbolNumber, pos.data(), static_cast<int>(pos.size()));
    const int half = qrMicroSymbols[symbolNumber].halfCodeword;
    int start = 0;
    // The codeword at index half has four modules, so later ones start four earlier: with half 2,
    // codeword 3 starts at 8 + 8 + 4 = 20.
    for (int i = 0; i < index; i++)
        start += i == half ? 4 : 8;
    const int width = index == half ? 4 : 8;
    for (int k = start; k < start + width && k < count; k++)
        s.modules[pos[k]] ^= 1;
}

} // namespace qrtest
