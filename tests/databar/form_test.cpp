// The form of a GS1 DataBar symbol, single row or stacked, composites too:
// every result of a shot carries the exact text and the symbology bit of
// the form rendered, never the other form's.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "frame/settings.h"
#include "kxd_properties.h"
#include "support/decoder_harness.h"
#include "support/composite_data.h"
#include "support/shot.h"
#include "support/zint_symbol.h"

namespace {

struct FormCase {
    const char *type;
    bool composite; // with a CC-A 2D part
    uint32_t bits;  // the joined result's symbology bits
};

const SymbolModules &formSymbol(const FormCase &f) {
    if (f.composite)
        return zintSymbol(f.type, kTwoD, {"--primary=0331234567890", "--mode=1"});
    return zintSymbol(f.type, "0331234567890");
}

// Decodes the shot; every result must be the symbol's text with the form's
// bits. The number of results.
size_t readsWithTheirForm(const FormCase &f, const ShotConditions &c) {
    TestDecoder dec({{decoderParam_COMPenableCCA, 1}, {decoderParam_COMPenableCCB, 1}});
    dec.decode(renderConditions(formSymbol(f), c));
    const std::string text = f.composite ? kGtinText + kTwoDText : kGtinText;
    for (const Delivered &d : dec.results) {
        EXPECT_EQ(d.text, text) << f.type << " at " << c.module << " px, " << c.angle << " deg";
        EXPECT_EQ(d.symbology, f.bits)
            << f.type << " at " << c.module << " px, " << c.angle << " deg" << std::hex;
    }
    return dec.results.size();
}

} // namespace

// A line that lost an element before the left pair read that pair as the
// right one (and its characters wrongly); the next line, four pixels on,
// read the left pair, and the two reads over one stretch were taken for the
// two rows of a stacked symbol: this single-row composite came out Stacked.
TEST(DataBarForm, PairNamedWronglyMakesNoStackedSymbol) {
    const FormCase omniCc{"DBAR_OMN_CC", true, SYM_DATABAR | SYM_CCA};
    readsWithTheirForm(omniCc, plainOrHeavyShot(true, 2, 131, 55));
}

// Single-row and stacked forms, alone and with a 2D part, over angles,
// plain and heavy: no result of the other form and no other text.
TEST(DataBarForm, EachFormKeepsItsBitOverAngles) {
    const FormCase forms[] = {
        {"DBAR_OMN", false, SYM_DATABAR},
        {"DBAR_OMN_CC", true, SYM_DATABAR | SYM_CCA},
        {"DBAR_STK", false, SYM_DATABAR_STACKED},
        {"DBAR_OMNSTK", false, SYM_DATABAR_STACKED},
    };
    int reads = 0, shots = 0;
    for (const FormCase &f : forms) {
        for (const double module : {1.5, 2.0}) {
            for (const bool heavy : {false, true}) {
                for (int k = 0; k < 6; ++k) {
                    const double angle = 11 + 60 * k + (heavy ? 0 : 30);
                    reads +=
                        readsWithTheirForm(f, plainOrHeavyShot(heavy, module, angle,
                                                               static_cast<uint32_t>(51 + k))) == 1;
                    ++shots;
                }
            }
        }
    }
    std::printf("read once: %d of %d\n", reads, shots);
    // Measured 86 of 96; the floor stands one under.
    EXPECT_GE(reads, 85);
}
