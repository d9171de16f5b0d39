/*
 * Turns postal codes into one state per bar, and states into module grids for the renderer. In
 * four-state codes bit 0 of a state is the ascender and bit 1 the descender. canadaPostStates()
 * and upuStates() work in the published bar values instead, group three bars into a 6-bit symbol,
 * add check symbols from gf64Parity() and convert to states only in finish(). Both return an empty
 * result for arguments they reject.
 */
#include "support/postal.h"

#include <algorithm>

#include "support/zint_symbol.h"

PostalStates postalStatesOf(const SymbolModules &m) {
    PostalStates s;
    // A single row shows no difference in height, so there are no states to read.
    if (m.rows < 2)
        return s;
    const int bottom = m.rows - 1;
    for (int c = 0; c < m.cols; ++c) {
        bool any = false;
        for (int r = 0; r < m.rows; ++r)
            any = any || m.dark(c, r);
        // A column without a dark cell is a gap. Every other column counts as a bar, so bars must
        // be one column wide.
        if (!any)
            continue;
        // With two rows, 1 is a tall bar and 0 a short one. With more, the top and bottom rows
        // give the two bits: both dark make 3, neither makes 0.
        if (m.rows == 2)
            s.push_back(m.dark(c, 0) ? 1 : 0);
        else
            s.push_back(static_cast<uint8_t>((m.dark(c, 0) ? 1 : 0) + (m.dark(c, bottom) ? 2 : 0)));
    }
    return s;
}

PostalStates zintPostalStates(const std::string &type, const std::string &data) {
    return postalStatesOf(zintSymbol(type, data));
}

// A half turn reverses the bars and swaps ascenders with descenders (3 - 1 = 2). Trackers and full
// bars look the same either way up, as do two-state values here, which are only reversed.
PostalStates postalTurned(const PostalStates &s, bool fourState) {
    PostalStates t(s.rbegin(), s.rend());
    if (fourState)
        for (auto &v : t)
            if (v == 1 || v == 2)
                v = static_cast<uint8_t>(3 - v);
    return t;
}

SymbolModules postalModules(const PostalStates &s, bool fourState) {
    // Rows: ascender part (3), tracker (2), descender part (3).
    SymbolModules m;
    // Bars alternate with one-column gaps and no gap follows the last: three states take 5
    // columns. There must be at least one state.
    m.cols = static_cast<int>(2 * s.size() - 1);
    m.rows = 3;
    m.cells.assign(static_cast<size_t>(m.cols * m.rows), 0);
    m.rowHeights = {3.0, 2.0, 3.0};
    for (size_t i = 0; i < s.size(); ++i) {
        const int c = static_cast<int>(2 * i);
        const bool top = fourState ? (s[i] & 1) != 0 : s[i] != 0;
        // Two-state bars share a base line: the lower two rows are dark for each bar and the state
        // decides only the top one.
        const bool bottom = fourState ? (s[i] & 2) != 0 : true;
        m.cells[static_cast<size_t>(c)] = top;
        m.cells[static_cast<size_t>(m.cols + c)] = 1;
        m.cells[static_cast<size_t>(2 * m.cols + c)] = bottom;
    }
    return m;
}

// Run widths between the outermost dark cells, ten units a column: dark, light, dark, dark gives
// 10, 10, 20. A row without dark cells gives an empty list.
std::vector<int32_t> moduleRowWidths(const SymbolModules &m, int row) {
    std::vector<int32_t> w;
    int first = 0;
    while (first < m.cols && !m.dark(first, row))
        ++first;
    int last = m.cols - 1;
    while (last > first && !m.dark(last, row))
        --last;
    for (int c = first; c <= last; ++c) {
        // The first column opens a run, so w.back() below has an element to add to.
        if (c == first || m.dark(c, row) != m.dark(c - 1, row))
            w.push_back(0);
        w.back() += 10;
    }
    return w;
}

SymbolModules drawnHigh(SymbolModules m, double height) {
    if (m.rows > 0)
        m.rowHeights.assign(static_cast<size_t>(m.rows), height / m.rows);
    return m;
}

SymbolModules postalShape(SymbolModules m) {
    if (m.rows == 3)
        m.rowHeights = {3.0, 2.0, 3.0};
    else if (m.rows == 2)
        m.rowHeights = {4.0, 4.0};
    return m;
}

namespace {

// Log and power tables of GF(64), built by repeated doubling; 0x43 reduces a value that reaches
// bit 6, so 32 doubled is 64 ^ 0x43 = 3. The powers are stored twice over because two logs add up
// to at most 124, which mul() can then look up without a remainder.
struct Gf64 {
    int exp[128];
    int log[64];
    Gf64() {
        int v = 1;
        for (int i = 0; i < 63; ++i) {
            exp[i] = exp[i + 63] = v;
            log[v] = i;
            v <<= 1;
            if (v & 64)
                v ^= 0x43;
        }
        log[0] = 0;
    }
    // Zero has no logarithm and must be caught before the lookup; log[0] is only a filler.
    int mul(int a, int b) const { return a == 0 || b == 0 ? 0 : exp[log[a] + log[b]]; }
};

const Gf64 &field() {
    static const Gf64 f;
    return f;
}

// Published bar values (0 full, 1 ascender, 2 descender, 3 tracker) to
// states, and a symbol value to its three published bars.
uint8_t stateOf(int published) {
    // Full and tracker trade places (0 to 3, 3 to 0); 1 and 2 mean the same in both numberings.
    return static_cast<uint8_t>(published == 0 ? 3 : published == 3 ? 0 : published);
}

void putSymbol(std::vector<int> &bars, int v) {
    // The highest bit pair comes first: 22 gives bars 1, 1, 2, and symbolAt() reads them back as
    // 16 + 4 + 2.
    bars.push_back((v >> 4) & 3);
    bars.push_back((v >> 2) & 3);
    bars.push_back(v & 3);
}

int symbolAt(const std::vector<int> &bars, size_t i) {
    return 16 * bars[i] + 4 * bars[i + 1] + bars[i + 2];
}

} // namespace

// Reed-Solomon check symbols, as the remainder of the data divided by the generator. Data values
// must lie in 0 to 63, and checks must be at least 1 because rem[0] is read.
std::vector<int> gf64Parity(const std::vector<int> &data, int checks) {
    const Gf64 &f = field();
    // Generator (x - a^1)...(x - a^checks), highest power first.
    std::vector<int> g{1};
    for (int i = 1; i <= checks; ++i) {
        std::vector<int> next(g.size() + 1, 0);
        for (size_t k = 0; k < g.size(); ++k) {
            // Multiplies g by (x - a^i); subtraction is XOR in this field, so the sign drops out.
            next[k] ^= g[k];
            next[k + 1] ^= f.mul(g[k], f.exp[i]);
        }
        g = next;
    }
    std::vector<int> rem(static_cast<size_t>(checks), 0);
    for (int d : data) {
        // One step of long division: the leading term goes, the remainder shifts up, and the rest
        // of g is subtracted. g[0] is 1 and needs no step of its own.
        const int factor = d ^ rem[0];
        rem.erase(rem.begin());
        rem.push_back(0);
        for (int k = 0; k < checks; ++k)
            rem[static_cast<size_t>(k)] ^= f.mul(factor, g[static_cast<size_t>(k + 1)]);
    }
    return rem;
}

namespace {

// Published bars of an N-table digit, a letter and an alphanumeric
// character (the Australia Post tables).
const int kN[10][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1},
                       {1, 2}, {2, 0}, {2, 1}, {2, 2}, {3, 0}};
const char *const kLetters[26] = {"002", "010", "011", "012", "020", "021", "022", "001", "101",
                                  "102", "110", "111", "000", "120", "121", "122", "200", "201",
                                  "202", "210", "211", "212", "220", "221", "222", "100"};
const char *const kAlnum[37] = {
    "222", "300", "301", "302", "310", "311", "312", "320", "321", "322", "000", "001", "002",
    "010", "011", "012", "020", "021", "022", "100", "101", "102", "110", "111", "112", "120",
    "121", "122", "200", "201", "202", "210", "211", "212", "220", "221", "003"};

bool putDigit(std::vector<int> &b, char c) {
    if (c < '0' || c > '9')
        return false;
    b.push_back(kN[c - '0'][0]);
    b.push_back(kN[c - '0'][1]);
    return true;
}
bool putLetter(std::vector<int> &b, char c) {
    if (c < 'A' || c > 'Z')
        return false;
    for (int k = 0; k < 3; ++k)
        b.push_back(kLetters[c - 'A'][k] - '0');
    return true;
}
bool putAlnum(std::vector<int> &b, char c) {
    int i = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'A' && c <= 'Z' ? 10 + c - 'A'
            : c == ' '             ? 36
                                   : -1;
    if (i < 0)
        return false;
    for (int k = 0; k < 3; ++k)
        b.push_back(kAlnum[i][k] - '0');
    return true;
}

PostalStates finish(std::vector<int> bars) {
    PostalStates s;
    for (int v : bars)
        s.push_back(stateOf(v));
    return s;
}

} // namespace

PostalStates canadaPostStates(const std::string &text, int bars) {
    if (text.empty())
        return {};
    const char first = text[0];
    std::vector<int> b{1, 3}; // start: ascender, tracker
    if (!putAlnum(b, first))
        return {};
    size_t i = 1;
    bool ok = true;
    if (first >= 'A' && first <= 'L') {
        // The characters alternate digit and letter up to the sixth, as in A1A1A1. Once ok is
        // false the && stops further bars from being added.
        for (bool digit = true; i < 6 && i < text.size(); ++i, digit = !digit)
            ok = ok && (digit ? putDigit(b, text[i]) : putLetter(b, text[i]));
    } else if (first >= 'V' && first <= 'Z') {
        // This layout goes on with a letter and then alternates up to the seventh character; the
        // last three of its ten are a number.
        for (bool digit = false; i < 7 && i < text.size(); ++i, digit = !digit)
            ok = ok && (digit ? putDigit(b, text[i]) : putLetter(b, text[i]));
        if (text.size() != 10)
            return {};
        const int v = std::stoi(text.substr(7));
        // The number takes four bars of two bits, so it holds 0 to 255: 123 gives 1, 3, 2, 3.
        for (int sh = 6; sh >= 0; sh -= 2)
            b.push_back((v >> sh) & 3);
        i = text.size();
    } else if (first >= '1' && first <= '9') {
        for (; i < 4 && i < text.size(); ++i)
            ok = ok && putDigit(b, text[i]);
    }
    for (; i < text.size(); ++i)
        ok = ok && putAlnum(b, text[i]);
    if (!ok)
        return {};
    const bool numbered = bars == 56;
    const int parity = numbered ? 10 : 4;
    // 56 bars hold 16 symbols, 6 of them data. 38 bars hold 34 / 3 = 11, 7 of them data, with one
    // bar left over that a tracker fills before the stop.
    const int symbols = numbered ? (bars - 8) / 3 : (bars - 4) / 3;
    const int dataSymbols = symbols - parity;
    // The V-Z layout's number (four bars after the data symbols) lies
    // outside the code.
    std::vector<int> number;
    if (numbered) {
        // Relies on b ending in the number's four bars, as the V to Z branch leaves it, so 56 bars
        // go with that layout.
        number.assign(b.end() - 4, b.end());
        b.erase(b.end() - 4, b.end());
    }
    // Pad the data with trackers to whole symbols.
    const size_t dataBars = 2 + 3 * static_cast<size_t>(dataSymbols);
    if (b.size() > dataBars)
        return {};
    while (b.size() < dataBars)
        b.push_back(3);
    std::vector<int> data;
    // The two start bars are skipped; they are not part of the code.
    for (int k = 0; k < dataSymbols; ++k)
        data.push_back(symbolAt(b, 2 + 3 * static_cast<size_t>(k)));
    b.insert(b.end(), number.begin(), number.end());
    for (int p : gf64Parity(data, parity))
        putSymbol(b, p);
    while (b.size() < static_cast<size_t>(bars - 2))
        b.push_back(3);
    b.push_back(1);
    b.push_back(3);
    return finish(b);
}

PostalStates upuStates(const UpuFields &f, int bars) {
    if (bars != 57 && bars != 75)
        return {};
    // 39 data bars: format, the letters value around the fixed symbol 22,
    // the hexadecimal field, the indicator, the date or serial fields, the
    // fixed symbol 38, the ending indicator and the rest of the serial.
    std::vector<int> d(39, 3);
    d[0] = 0;
    d[1] = f.format & 3;
    auto put = [&](int from, int to, uint32_t v) {
        // Fills from the last bar back, two bits each, so the lowest bits end up last and bits
        // beyond the field are dropped.
        for (int i = to; i >= from; --i, v >>= 2)
            d[static_cast<size_t>(i)] = static_cast<int>(v & 3);
    };
    put(2, 5, f.letters >> 8);
    put(9, 12, f.letters & 0xFF);
    put(6, 8, 22);
    put(13, 18, f.hex);
    d[19] = f.service & 3;
    // Format 2 has room for 14 bits of serial beside the 16-bit date value, format 3 for 30 bits
    // and no date. In the other formats these bars stay trackers.
    if ((f.format & 3) == 2) {
        put(20, 27, f.dateValue);
        put(28, 29, f.serial >> 10);
        put(34, 38, f.serial & 0x3FF);
    } else if ((f.format & 3) == 3) {
        put(20, 29, f.serial >> 10);
        put(34, 38, f.serial & 0x3FF);
    }
    put(30, 32, 38);
    d[33] = f.ending & 3;
    std::vector<int> data;
    for (int k = 0; k < 13; ++k)
        data.push_back(symbolAt(d, 3 * static_cast<size_t>(k)));
    const std::vector<int> parity = gf64Parity(data, 12);
    // The check symbols stand between data bars 30 and 31 but cover all 39. The short form carries
    // the first 6 of the 12 (30 + 18 + 9 = 57 bars), the long form all of them (30 + 36 + 9 = 75).
    std::vector<int> b(d.begin(), d.begin() + 30);
    for (int k = 0; k < (bars == 75 ? 12 : 6); ++k)
        putSymbol(b, parity[static_cast<size_t>(k)]);
    b.insert(b.end(), d.begin() + 30, d.end());
    return finish(b);
}

GreyImage renderPostalScene(const SymbolModules &m, double module, double angle) {
    SymbolPlacement place;
    place.modules = &m;
    place.moduleSize = module;
    place.angleDeg = angle;
    RenderOptions opts;
    opts.width = 640;
    opts.height = 480;
    opts.blurSigma = 0.5;
    opts.noiseSigma = 3;
    return render_symbols({place}, opts);
}
