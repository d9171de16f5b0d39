// Low-resolution UPC-A, EAN-13, EAN-8 and UPC-E. With one to four samples a
// module the one-module elements hardly show in the profile, so the reader
// fits the grey profile itself: it finds the symbol between two quiet
// zones, places the guards of each form whose module fits, and reads every
// seven-module digit window by comparing the samples with the blurred
// profile each digit pattern would give, the window re-anchored on the
// best fit. Parity, check digit and a bound on the overall fit error keep
// only sound reads; the digits then go through the UPC/EAN text rules.
#include <array>
#include <cmath>
#include <cstdint>

#include "databar/lowres.h"
#include "frame/context.h"
#include "frame/result.h"
#include "kxd.h"
#include "linear/engine.h"
#include "linear/upcean.h"

namespace {

// Element widths in modules, space first for the left-half sets: values
// 0-9 odd parity, 10-19 even parity. The right half uses the odd widths
// bar first.
constexpr uint8_t kWidths[20][4] = {{3, 2, 1, 1}, {2, 2, 2, 1}, {2, 1, 2, 2}, {1, 4, 1, 1},
                                    {1, 1, 3, 2}, {1, 2, 3, 1}, {1, 1, 1, 4}, {1, 3, 1, 2},
                                    {1, 2, 1, 3}, {3, 1, 1, 2}, {1, 1, 2, 3}, {1, 2, 2, 2},
                                    {2, 2, 1, 2}, {1, 1, 4, 1}, {2, 3, 1, 1}, {1, 3, 2, 1},
                                    {4, 1, 1, 1}, {2, 1, 3, 1}, {3, 1, 2, 1}, {2, 1, 1, 3}};

// The leading EAN-13 digit from the parity of the six left digits (bit 5
// the first, 1 odd).
constexpr uint8_t kEan13Parity[10] = {0x3F, 0x34, 0x32, 0x31, 0x2C, 0x26, 0x23, 0x2A, 0x29, 0x25};

enum Form : int32_t { kFormUpcA = 0, kFormEan13 = 1, kFormEan8 = 2, kFormUpcE = 3 };
constexpr int32_t kFormModules[4] = {95, 95, 67, 51};

// Blur widths tried, in modules, and the re-anchoring steps of a window.
constexpr float kBlurs[] = {0.35f, 0.6f, 0.85f};
constexpr int32_t kShiftSteps = 3;           // each side, a tenth of a module each
constexpr int32_t kShortlist = 4;            // patterns tried at every shift
constexpr int32_t kUpcESmallestModule = 870; // 1/1024 sample
// Largest root-mean-square fit error, as a share of the bar contrast.
constexpr float kMaxRmsError = 0.14f;
constexpr int32_t kMaxBars = 40;
// One digit window fitting worse than this is no digit of the form.
constexpr float kMaxWindowRmsError = 0.2f;
constexpr int32_t kWindowSamples = 40; // seven modules of up to 4.25 samples and more

struct Bar {
    float a, b; // samples
};

// One reading direction of the line: the profile in reading order and the
// fitted grey model.
struct Line {
    const int32_t *samples;
    int32_t count;
    bool forward;
    float light, dark; // quiet-zone and full-bar levels
    float sigma;       // blur of the model, samples
    int32_t at(int32_t i) const { return samples[forward ? i : count - 1 - i]; }
};

// How much of the sample at x the blurred bars cover (0 to 1).
float coverAt(const Line &line, const Bar *bars, int32_t barCount, float x) {
    const float inv = 1.0f / line.sigma, reach = 5.0f * line.sigma;
    float cover = 0.0f;
    for (int32_t k = 0; k < barCount; ++k) {
        if (bars[k].b < x - reach || bars[k].a > x + reach)
            continue;
        cover += lowres_normalCdf((x - bars[k].a) * inv) - lowres_normalCdf((x - bars[k].b) * inv);
    }
    return cover;
}

// Squared error of the model of `bars` against the samples [from, to].
float fitError(const Line &line, const Bar *bars, int32_t barCount, int32_t from, int32_t to) {
    if (from < 0)
        from = 0;
    if (to > line.count - 1)
        to = line.count - 1;
    float sum = 0.0f;
    for (int32_t i = from; i <= to; ++i) {
        const float cover = coverAt(line, bars, barCount, static_cast<float>(i) + 0.5f);
        const float model = line.light - (line.light - line.dark) * cover;
        const float d = static_cast<float>(line.at(i)) - model;
        sum += d * d;
    }
    return sum;
}

// A read of one form in one direction.
struct FormRead {
    int32_t digits[13]; // values 0-19 in symbol order (UPC-E: the six digits)
    int32_t count;
    float error;   // summed squared error
    int32_t shots; // samples compared
};

// Decodes the digit windows of a form from `pos` (samples), the bars so
// far in `bars`. Returns false when a window finds nothing usable.
class FormReader {
  public:
    FormReader(const Line &line, float module) : line_(line), m_(module) {}

    // The start guard's bars from the symbol's left edge.
    void startGuard(float edge) {
        push(edge, edge + m_);
        push(edge + 2 * m_, edge + 3 * m_);
        pos_ = edge + 3 * m_;
    }

    // `n` digit windows; the left half's windows begin with a space, the
    // right half's with a bar. `parity` lets the even set compete.
    // False when a window fits so badly that the form cannot be read here.
    bool digits(int32_t n, bool rightHalf, bool parity, FormRead &out) {
        for (int32_t k = 0; k < n; ++k) {
            int32_t from = static_cast<int32_t>(std::ceil(pos_ - 0.5f));
            int32_t to = static_cast<int32_t>(pos_ + 6.6f * m_);
            if (from < 0)
                from = 0;
            if (to > line_.count - 1)
                to = line_.count - 1;
            if (to - from + 1 > kWindowSamples || to < from)
                return false;
            // What the bars before the window add to its samples is the
            // same for every candidate.
            const int32_t context = barCount_ >= 2 ? barCount_ - 2 : 0;
            for (int32_t i = from; i <= to; ++i)
                base_[i - from] = coverAt(line_, bars_ + context, barCount_ - context,
                                          static_cast<float>(i) + 0.5f);
            // Every pattern on the grid, then the few best over the shifts.
            const int32_t values = parity ? 20 : 10;
            int32_t shortlist[kShortlist];
            float listed[kShortlist];
            int32_t listCount = 0;
            for (int32_t v = 0; v < values; ++v) {
                const float e = windowError(pos_, v, rightHalf, from, to);
                int32_t at = listCount < kShortlist ? listCount++ : kShortlist;
                while (at > 0 && listed[at - 1] > e) {
                    if (at < kShortlist) {
                        listed[at] = listed[at - 1];
                        shortlist[at] = shortlist[at - 1];
                    }
                    --at;
                }
                if (at < kShortlist) {
                    listed[at] = e;
                    shortlist[at] = v;
                }
            }
            float best = listed[0];
            int32_t bestValue = shortlist[0];
            float bestStart = pos_;
            for (int32_t s = -kShiftSteps; s <= kShiftSteps; ++s) {
                if (s == 0)
                    continue;
                const float ws = pos_ + 0.1f * static_cast<float>(s) * m_;
                for (int32_t c = 0; c < listCount; ++c) {
                    const float e = windowError(ws, shortlist[c], rightHalf, from, to);
                    if (e < best) {
                        best = e;
                        bestValue = shortlist[c];
                        bestStart = ws;
                    }
                }
            }
            const int32_t shots = to - from + 1;
            const float bound = kMaxWindowRmsError * (line_.light - line_.dark);
            if (best > bound * bound * static_cast<float>(shots))
                return false;
            out.digits[out.count++] = bestValue;
            out.error += best;
            out.shots += shots;
            placeDigit(bestStart, bestValue, rightHalf);
            pos_ = bestStart + 7 * m_;
        }
        return true;
    }

    // A guard of alternating space and bar modules beginning with a space
    // (`modules` long), fitted over small shifts like a digit.
    void guard(int32_t modules, FormRead &out) {
        const int32_t from = static_cast<int32_t>(std::ceil(pos_ - 0.5f));
        const int32_t to = static_cast<int32_t>(pos_ + (static_cast<float>(modules) - 0.4f) * m_);
        float best = -1.0f, bestStart = pos_;
        for (int32_t s = -kShiftSteps; s <= kShiftSteps; ++s) {
            const float ws = pos_ + 0.1f * static_cast<float>(s) * m_;
            const int32_t mark = barCount_;
            for (int32_t b = 1; b < modules; b += 2)
                push(ws + static_cast<float>(b) * m_, ws + static_cast<float>(b + 1) * m_);
            const float e = fitError(line_, bars_, barCount_, from, to);
            barCount_ = mark;
            if (best < 0.0f || e < best) {
                best = e;
                bestStart = ws;
            }
        }
        for (int32_t b = 1; b < modules; b += 2)
            push(bestStart + static_cast<float>(b) * m_,
                 bestStart + static_cast<float>(b + 1) * m_);
        out.error += best;
        out.shots += to - from + 1;
        pos_ = bestStart + static_cast<float>(modules) * m_;
    }

    // The end guard (bar, space, bar) against the samples up to the quiet
    // zone.
    void endGuard(FormRead &out) {
        const int32_t from = static_cast<int32_t>(std::ceil(pos_ - 0.5f));
        const int32_t to = static_cast<int32_t>(pos_ + 5.0f * m_);
        push(pos_, pos_ + m_);
        push(pos_ + 2 * m_, pos_ + 3 * m_);
        out.error += fitError(line_, bars_, barCount_, from, to);
        out.shots += to - from + 1;
        pos_ += 3 * m_;
    }

    float position() const { return pos_; }

  private:
    void push(float a, float b) {
        if (barCount_ < kMaxBars)
            bars_[barCount_++] = {a, b};
    }

    void placeDigit(float ws, int32_t value, bool rightHalf) {
        const uint8_t *w = kWidths[value];
        const float e1 = ws + w[0] * m_, e2 = e1 + w[1] * m_, e3 = e2 + w[2] * m_;
        if (rightHalf) {
            push(ws, e1);
            push(e2, e3);
        } else {
            push(e1, e2);
            push(e3, ws + 7 * m_);
        }
    }

    // The window's error with `value` placed at `ws`; a right-half window
    // has a bar at least one module wide after it.
    float windowError(float ws, int32_t value, bool rightHalf, int32_t from, int32_t to) const {
        const uint8_t *w = kWidths[value];
        const float e1 = ws + w[0] * m_, e2 = e1 + w[1] * m_, e3 = e2 + w[2] * m_;
        Bar own[3];
        int32_t n = 0;
        if (rightHalf) {
            own[n++] = {ws, e1};
            own[n++] = {e2, e3};
            own[n++] = {ws + 7 * m_, ws + 8 * m_};
        } else {
            own[n++] = {e1, e2};
            own[n++] = {e3, ws + 7 * m_};
        }
        const float range = line_.light - line_.dark;
        float sum = 0.0f;
        for (int32_t i = from; i <= to; ++i) {
            const float cover =
                base_[i - from] + coverAt(line_, own, n, static_cast<float>(i) + 0.5f);
            const float d = static_cast<float>(line_.at(i)) - (line_.light - range * cover);
            sum += d * d;
        }
        return sum;
    }

    const Line &line_;
    float m_;
    float pos_ = 0.0f;
    Bar bars_[kMaxBars];
    int32_t barCount_ = 0;
    float base_[kWindowSamples];
};

int32_t checkDigitOf(const int32_t *digits, int32_t n) {
    // Weights 3, 1, 3, ... from the right of the digits before the check.
    int32_t sum = 0;
    for (int32_t i = 0; i < n; ++i)
        sum += ((n - i) % 2 == 1 ? 3 : 1) * digits[i];
    return (10 - sum % 10) % 10;
}

int32_t parityWord(const int32_t *values, int32_t n) {
    int32_t word = 0;
    for (int32_t i = 0; i < n; ++i)
        word = (word << 1) | (values[i] < 10 ? 1 : 0);
    return word;
}

// The UPC-E digits' number system and check digit from their parity; false
// for a pattern no UPC-E has, or a check digit that does not fit.
bool upceSystem(const int32_t *values, int32_t *system, int32_t *check) {
    const int32_t word = parityWord(values, 6);
    for (int32_t c = 0; c < 10; ++c)
        for (int32_t ns = 0; ns < 2; ++ns) {
            const int32_t pattern = ns == 0 ? upcEParity[c] : (~upcEParity[c]) & 0x3F;
            if (pattern != word)
                continue;
            int32_t e[6];
            for (int32_t i = 0; i < 6; ++i)
                e[i] = values[i] % 10;
            int32_t a[11] = {ns};
            const int32_t last = e[5];
            const int32_t x[4][10] = {{e[0], e[1], last, 0, 0, 0, 0, e[2], e[3], e[4]},
                                      {e[0], e[1], e[2], 0, 0, 0, 0, 0, e[3], e[4]},
                                      {e[0], e[1], e[2], e[3], 0, 0, 0, 0, 0, e[4]},
                                      {e[0], e[1], e[2], e[3], e[4], 0, 0, 0, 0, last}};
            const int32_t row = last <= 2 ? 0 : (last == 3 ? 1 : (last == 4 ? 2 : 3));
            for (int32_t i = 0; i < 10; ++i)
                a[1 + i] = x[row][i];
            if (checkDigitOf(a, 11) != c)
                return false;
            *system = ns;
            *check = c;
            return true;
        }
    return false;
}

// A form's decode is sound: parity that a symbol of the form can have and
// a matching check digit.
bool soundRead(int32_t form, const FormRead &r) {
    int32_t d[13];
    for (int32_t i = 0; i < r.count; ++i)
        d[i] = r.digits[i] % 10;
    if (form == kFormUpcE) {
        int32_t ns = 0, c = 0;
        return upceSystem(r.digits, &ns, &c);
    }
    if (form == kFormEan8) {
        for (int32_t i = 0; i < 8; ++i)
            if (r.digits[i] >= 10)
                return false;
        return checkDigitOf(d, 7) == d[7];
    }
    for (int32_t i = 6; i < 12; ++i)
        if (r.digits[i] >= 10)
            return false;
    const int32_t word = parityWord(r.digits, 6);
    int32_t lead = -1;
    for (int32_t l = 0; l < 10; ++l)
        if (kEan13Parity[l] == word)
            lead = l;
    if (lead < 0)
        return false;
    int32_t all[13] = {lead};
    for (int32_t i = 0; i < 12; ++i)
        all[1 + i] = d[i];
    return checkDigitOf(all, 12) == all[12];
}

struct Region {
    int32_t start, end; // first and last dark sample, reading order
    float light, dark;
};

// What one read with one model blur gave.
enum class Fit { kNone, kUnsound, kSound };

Fit readWithBlur(const LowResScanParams &p, const Region &region, const Line &line, float m,
                 float edge, int32_t form, FormRead &r);

float rmsOf(const FormRead &r) {
    return std::sqrt(r.error / static_cast<float>(r.shots));
}

// A sound read at one blur is refused when the digits another blur gives,
// though unsound, fit the samples clearly closer (a ratio of the rms
// errors): the sound one is then a chance fit of parity and check digit.
constexpr float kCloserUnsoundRatio = 1.25f;

// Reads one form in one direction with the model blur that fits the start
// guard best.
bool readForm(const LowResScanParams &p, const Region &region, bool forward, int32_t form,
              FormRead &best) {
    const int32_t modules = kFormModules[form];
    const float span = static_cast<float>(region.end - region.start + 1);
    const float m = span / static_cast<float>(modules);
    // The region reaches a little beyond the symbol where the blur dims the
    // quiet zone: a first bound with some room, the exact one on the fitted
    // symbol below.
    const int32_t module1024 = (region.end - region.start) * 1024 / modules;
    if (module1024 < p.minModuleSize * 15 / 16 || module1024 > p.maxModuleSize * 17 / 16)
        return false;
    // The blur and the edge where the model of the start guard fits best.
    Line line{p.samples, p.sampleCount, forward, region.light, region.dark, 0.0f};
    float edge = static_cast<float>(region.start), edgeError = -1.0f, sigma = 1.0f;
    for (float blur : kBlurs) {
        line.sigma = std::sqrt(blur * blur * m * m + 1.0f / 12.0f);
        for (int32_t s = -12; s <= 6; ++s) {
            const float e = static_cast<float>(region.start) + 0.1f * static_cast<float>(s);
            const Bar guard[2] = {{e, e + m}, {e + 2 * m, e + 3 * m}};
            const float err =
                fitError(line, guard, 2, region.start - 3, static_cast<int32_t>(e + 3.5f * m));
            if (edgeError < 0.0f || err < edgeError) {
                edgeError = err;
                edge = e;
                sigma = line.sigma;
            }
        }
    }
    line.sigma = sigma;
    // Below about 1.2 samples a module the guard is too short to tell the
    // blur: every blur is read and the closest fit kept.
    if (m < 1.2f) {
        bool found = false;
        float closestUnsound = -1.0f;
        FormRead r{};
        for (float blur : kBlurs) {
            line.sigma = std::sqrt(blur * blur * m * m + 1.0f / 12.0f);
            const Fit fit = readWithBlur(p, region, line, m, edge, form, r);
            if (fit == Fit::kUnsound && (closestUnsound < 0.0f || rmsOf(r) < closestUnsound))
                closestUnsound = rmsOf(r);
            if (fit == Fit::kSound && (!found || r.error < best.error)) {
                best = r;
                found = true;
            }
        }
        return found &&
               (closestUnsound < 0.0f || rmsOf(best) <= kCloserUnsoundRatio * closestUnsound);
    }
    return readWithBlur(p, region, line, m, edge, form, best) == Fit::kSound;
}

// One form read with the line's model blur from the start guard at `edge`.
Fit readWithBlur(const LowResScanParams &p, const Region &region, const Line &line, float m,
                 float edge, int32_t form, FormRead &r) {
    const int32_t modules = kFormModules[form];
    r = FormRead{};
    FormReader reader(line, m);
    reader.startGuard(edge);
    if (form == kFormUpcE) {
        if (!reader.digits(6, false, true, r))
            return Fit::kNone;
        reader.guard(6, r);
    } else {
        const int32_t half = form == kFormEan8 ? 4 : 6;
        if (!reader.digits(half, false, form != kFormEan8, r))
            return Fit::kNone;
        reader.guard(5, r);
        if (!reader.digits(half, true, false, r))
            return Fit::kNone;
        reader.endGuard(r);
    }
    // The symbol must end where the quiet zone begins, with a module in
    // range.
    const float end = reader.position();
    const float fitted = (end - edge) * 1024.0f / static_cast<float>(modules);
    // UPC-E carries its check digit only in the parity of six digits: below
    // 0.85 samples a module its fits are too loose to trust.
    const int32_t smallest = form == kFormUpcE ? kUpcESmallestModule : p.minModuleSize;
    if (fitted < static_cast<float>(smallest) || fitted > static_cast<float>(p.maxModuleSize))
        return Fit::kNone;
    if (std::fabs(end - static_cast<float>(region.end + 1)) > 1.5f * m + 1.0f)
        return Fit::kNone;
    if (rmsOf(r) > kMaxRmsError * (region.light - region.dark))
        return Fit::kNone;
    return soundRead(form, r) ? Fit::kSound : Fit::kUnsound;
}

// The symbol between two quiet zones: a run of at least upcQuietShort
// samples at the quiet level arms each end, one shorter than upcQuietFull
// is short; both short, or a region of 29 samples or less, is refused.
bool findRegion(const LowResScanParams &p, Region &region) {
    int32_t brightest = -1;
    for (int32_t i = 0; i < p.extremumCount; ++i)
        if (p.extrema[i] > 0 && p.extremumLevels[i] > brightest)
            brightest = p.extremumLevels[i];
    if (brightest < 0)
        return false;
    const int32_t o = 2 * brightest / 3;
    const int32_t quiet = brightest - 2 * (brightest - o) / 3;
    const int32_t n = p.sampleCount;
    const int32_t *s = p.samples;
    int32_t run = 0, start = -1, startRun = 0;
    for (int32_t i = 0; i < n && start < 0; ++i) {
        if (s[i] >= quiet) {
            ++run;
        } else {
            if (run >= p.upcQuietShort) {
                start = i;
                startRun = run;
            }
            run = 0;
        }
    }
    run = 0;
    int32_t end = -1, endRun = 0;
    for (int32_t i = n - 1; i >= 0 && end < 0; --i) {
        if (s[i] >= quiet) {
            ++run;
        } else {
            if (run >= p.upcQuietShort) {
                end = i;
                endRun = run;
            }
            run = 0;
        }
    }
    if (start < 0 || end < 0 || (startRun < p.upcQuietFull && endRun < p.upcQuietFull) ||
        end - start <= 29)
        return false;
    // Levels: the quiet zones beside the symbol and the darkest bars.
    int32_t lightSum = 0, lightCount = 0;
    // The sample next to the first bar is dimmed by the blur: left out.
    for (int32_t k = 2; k <= 4; ++k) {
        lightSum += s[start - k] + s[end + k];
        lightCount += 2;
    }
    int32_t darkest[3] = {256, 256, 256};
    int32_t minima = 0, maxima = 0;
    for (int32_t i = 0; i < p.extremumCount; ++i) {
        const int32_t at = p.extrema[i] < 0 ? -p.extrema[i] : p.extrema[i];
        if (at < start || at > end)
            continue;
        if (p.extrema[i] > 0) {
            ++maxima;
            continue;
        }
        ++minima;
        int32_t v = p.extremumLevels[i];
        for (int32_t &d : darkest)
            if (v < d) {
                const int32_t t = d;
                d = v;
                v = t;
            }
    }
    if (minima >= kLowResSmallList || maxima >= kLowResSmallList || minima == 0)
        return false;
    int32_t darkSum = 0, darkCount = 0;
    for (int32_t d : darkest)
        if (d < 256) {
            darkSum += d;
            ++darkCount;
        }
    region.start = start;
    region.end = end;
    region.light = static_cast<float>(lightSum) / static_cast<float>(lightCount);
    region.dark = static_cast<float>(darkSum) / static_cast<float>(darkCount);
    return region.light - region.dark >= 20.0f;
}

struct DirectionRead {
    int32_t form;
    FormRead read;
};

// One direction: every enabled form; a result only when exactly one form
// reads. 1 read, 0 none, KXD_STOP stop.
int32_t readDirection(DecoderContext *ctx, const LowResScanParams &p, const Region &forwardRegion,
                      bool forward, DirectionRead &out) {
    Region region = forwardRegion;
    if (!forward) {
        region.start = p.sampleCount - 1 - forwardRegion.end;
        region.end = p.sampleCount - 1 - forwardRegion.start;
    }
    int32_t reads = 0;
    bool eanDone = false;
    for (int32_t form = kFormUpcA; form <= kFormUpcE; ++form) {
        if ((p.upcEanForms >> form & 1) == 0)
            continue;
        // UPC-A and EAN-13 share one layout: read it once.
        if (form == kFormUpcA || form == kFormEan13) {
            if (eanDone)
                continue;
            eanDone = true;
        }
        if (uiiytp00(ctx) != 0)
            return KXD_STOP;
        FormRead r{};
        if (!readForm(p, region, forward, form, r))
            continue;
        if (form == kFormUpcA || form == kFormEan13) {
            // Which of the two it is the text rules say; either must be on
            // for what was read.
            const bool lead0 = parityWord(r.digits, 6) == 0x3F;
            const bool allowed = (p.upcEanForms >> kFormEan13 & 1) != 0 ||
                                 (lead0 && (p.upcEanForms >> kFormUpcA & 1) != 0);
            if (!allowed)
                continue;
        }
        ++reads;
        out.form = form;
        out.read = r;
    }
    return reads == 1 ? 1 : 0;
}

} // namespace

int32_t lwreuc00(DecoderContext *ctx, LowResScanParams *p) {
    if ((p->upcEanForms & 0xF) == 0)
        return -1;
    const int32_t begun = lowres_beginReader(ctx, p, nullptr, 5);
    if (begun != 0)
        return begun;
    Region region{};
    if (!findRegion(*p, region))
        return -1;
    DirectionRead reads[2]{};
    int32_t found = 0, forward = 1;
    for (int32_t dir = 0; dir < 2; ++dir) {
        if ((p->upcDirections >> dir & 1) == 0)
            continue;
        const int32_t got = readDirection(ctx, *p, region, dir == 0, reads[found]);
        if (got == KXD_STOP)
            return KXD_STOP;
        if (lowres_filterTrial(dir, got) == 1) {
            forward = dir == 0 ? 1 : 0;
            ++found;
        }
    }
    if (found != 1)
        return -1;
    // The digits through the UPC/EAN text rules: conversions, check-digit
    // and number-system options and the AIM identifier follow the settings.
    const DirectionRead &d = reads[0];
    int32_t values[14];
    int32_t accepted = 0;
    if (d.form == kFormUpcE) {
        int32_t ns = 0, check = 0;
        upceSystem(d.read.digits, &ns, &check);
        values[0] = ns;
        for (int32_t i = 0; i < 6; ++i)
            values[1 + i] = d.read.digits[i] % 10;
        values[7] = parityWord(d.read.digits, 6);
        accepted = cducgt01(ctx, values, nullptr, 7);
    } else if (d.form == kFormEan8) {
        for (int32_t i = 0; i < 8; ++i)
            values[i] = d.read.digits[i];
        values[8] = 0xF;
        accepted = cducgt00(ctx, values, nullptr, 9);
    } else {
        for (int32_t i = 0; i < 12; ++i)
            values[i] = d.read.digits[i] % 10;
        values[12] = parityWord(d.read.digits, 6);
        accepted = cducgt00(ctx, values, nullptr, 13);
    }
    if (accepted != 1)
        return -1;
    p->regionStart = region.start;
    p->regionEnd = region.end;
    return lowres_accept(p, forward);
}
