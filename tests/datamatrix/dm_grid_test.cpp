// The grid decoder on the context (result fields, codeword copies) and the
// decode wrapper (mirror retry, AIM modifiers, hidden trigger text).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "datamatrix/dm_decode.h"
#include "datamatrix/dm_sample.h"
#include "dm_support.h"
#include "fakeclock.h"
#include "frame/context.h"

namespace {

// Grids from zint are placed in the context's module matrix, as a sampler would leave them, and
// decoded from there by dcddgd02 or by the wrapper dsmldws0; the checks then read the context's
// result. Settings and result live in the same context and outlast a call, so a test loads the
// matrix again before a new decode and calls SetUp again when it needs a clean state. The wrapper
// adds the mirrored attempt, the AIM modifier and the stop flag to the plain grid decode.
class DmGridTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fakeclock_set(0);
        ctx.reset(new DecoderContext());
    }
    // Only the matrix is replaced; settings and the last result stay as they are. The copy is not
    // checked against the matrix's capacity, so the grid must fit.
    void load(const DmGrid &g, bool transposed = false) {
        ModuleMatrix &mm = ctx->matrix.moduleMatrix;
        if (!transposed) {
            mm.rows = g.rows;
            mm.columns = g.columns;
            std::memcpy(mm.modules, g.modules.data(), g.modules.size());
            return;
        }
        // What a sampler sees of a mirrored symbol: the anti-diagonal reflection.
        mm.rows = g.columns;
        mm.columns = g.rows;
        // The reflection takes the dimensions of the source, while the matrix holds them
        // exchanged: an 8 x 18 symbol is stored as 18 x 8.
        dmReflectAntiDiagonal(g.modules.data(), mm.modules, g.rows, g.columns);
    }
    DmGrid zint(const std::vector<std::string> &args, const std::string &text) {
        DmGrid g;
        std::string err;
        EXPECT_TRUE(dmZint(args, text, g, err)) << err;
        return g;
    }
    std::string text() const {
        return std::string(reinterpret_cast<const char *>(ctx->result.data),
                           static_cast<size_t>(ctx->result.dataLength));
    }
    std::unique_ptr<DecoderContext> ctx;
};

TEST_F(DmGridTest, ResultFiguresAndCodewordCopies) {
    DmGrid g = zint({"--vers=24"}, "FIGURES");
    load(g);
    // Loading the second symbol leaves this option standing, so it need not be set again.
    ctx->active.activeTransmitOptions = 0x20000;
    DataMatrixDecodeInfo info{};
    ASSERT_GT(dcddgd02(ctx.get(), &info), 0);
    // This is a reference, so the checks after the second decode see the new figures.
    const DecodeResult &r = ctx->result;
    EXPECT_EQ(text(), "FIGURES");
    // The 144 x 144 symbol has two groups of blocks: 2 with 155 data codewords and 8 with 156,
    // each with 62 check codewords. That makes 310 + 1248 + 620 = 2178.
    EXPECT_EQ(r.secondDataLength, 2178);
    EXPECT_EQ(r.secondDataWords[0], 2);
    EXPECT_EQ(r.secondDataWords[1], 8);
    EXPECT_EQ(r.secondDataWords[2], 155);
    EXPECT_EQ(r.secondDataWords[3], 62);
    EXPECT_EQ(r.quality, 100);
    EXPECT_EQ(r.auxWord1, 0);
    EXPECT_EQ(r.auxWord2, 0);
    // Raw and corrected copies side by side in the second data block.
    EXPECT_EQ(std::memcmp(ctx->buffers.secondData, ctx->buffers.secondData + 2178, 2178), 0);

    // 16 x 16 with one block: its own figures; an error lowers the margin.
    DmGrid s = zint({"--vers=4"}, "AB");
    // One wrong module spoils one codeword. Twelve check codewords can repair six errors, so about
    // a sixth of the margin goes and 84 is left.
    s.modules[1 * 16 + 1] ^= 1;
    load(s);
    info = DataMatrixDecodeInfo{};
    ASSERT_GT(dcddgd02(ctx.get(), &info), 0);
    EXPECT_EQ(r.secondDataLength, 24);
    EXPECT_EQ(r.secondDataWords[0], 1);
    EXPECT_EQ(r.secondDataWords[1], 0);
    EXPECT_EQ(r.secondDataWords[2], 12);
    EXPECT_EQ(r.secondDataWords[3], 12);
    EXPECT_EQ(r.quality, 84);
    EXPECT_EQ(r.auxWord1, 1);
    // The corrected copy starts right after the raw one, here at offset 24, and the two differ
    // because the raw copy keeps the wrong codeword.
    EXPECT_NE(std::memcmp(ctx->buffers.secondData, ctx->buffers.secondData + 24, 24), 0);
}

TEST_F(DmGridTest, FailureLeavesNoData) {
    DmGrid g = zint({"--vers=2"}, "ABCDE");
    // Index 13 is row 1, column 1 of the 12 x 12 grid. The 40 flipped modules damage more
    // codewords than the three its 7 check codewords can repair.
    for (int k = 0; k < 40; ++k) {
        g.modules[static_cast<size_t>(13 + k)] ^= 1;
    }
    load(g);
    // A stale length is planted so that the zero afterwards proves the failed decode cleared it.
    ctx->result.dataLength = 33;
    DataMatrixDecodeInfo info{};
    EXPECT_EQ(dcddgd02(ctx.get(), &info), DM_ERR_ECC);
    EXPECT_EQ(ctx->result.dataLength, 0);
    // Sizes that are none: the result is left alone.
    ctx->matrix.moduleMatrix.rows = 200;
    ctx->matrix.moduleMatrix.columns = 200;
    EXPECT_EQ(dcddgd02(ctx.get(), &info), DM_ERR_SIZE);
    // A negative count must be refused too; the test leaves open which error code reports it.
    ctx->matrix.moduleMatrix.rows = -3;
    EXPECT_LT(dcddgd02(ctx.get(), &info), 0);
}

TEST_F(DmGridTest, MirroredRectangleOnlyWithMirrorReading) {
    DmGrid g = zint({"--vers=25"}, "RECT");
    ASSERT_EQ(g.rows, 8);
    ASSERT_EQ(g.columns, 18);
    int mirrored = -1;
    load(g, true); // 18 rows by 8 columns
    // Without the mirror setting the wrapper fails, and it still writes 0 over the -1 placed in
    // mirrored.
    EXPECT_EQ(dsmldws0(ctx.get(), &mirrored), -1);
    EXPECT_EQ(mirrored, 0);

    load(g, true);
    ctx->settings.mirrorOptions = 1;
    ASSERT_EQ(dsmldws0(ctx.get(), &mirrored), 0);
    EXPECT_EQ(mirrored, 1);
    EXPECT_EQ(text(), "RECT");
    EXPECT_EQ(ctx->result.resultFlags & 1, 1);
    // After a mirrored read the matrix is left upright, with the dimensions of the real symbol.
    EXPECT_EQ(ctx->matrix.moduleMatrix.rows, 8);
    EXPECT_EQ(ctx->matrix.moduleMatrix.columns, 18);

    // An unmirrored symbol with mirror reading on decodes directly.
    SetUp();
    load(g);
    // The new context has lost the setting made above, so it is set again.
    ctx->settings.mirrorOptions = 1;
    ASSERT_EQ(dsmldws0(ctx.get(), &mirrored), 0);
    EXPECT_EQ(mirrored, 0);
    EXPECT_EQ(ctx->result.resultFlags & 1, 0);
}

TEST_F(DmGridTest, AimModifiers) {
    struct Case {
        std::vector<std::string> args;
        std::string text;
        int modifier;
    };
    // The modifier is a character, not a number. FNC1 in first place raises '1' to '2', and an ECI
    // adds three to either: '4' and '5'.
    const Case cases[] = {
        {{}, "PLAIN", '1'},
        {{"--gs1"}, "[01]09501101530003", '2'},
        {{"--eci=26"}, "ECI", '4'},
        {{"--gs1", "--eci=26"}, "[01]09501101530003", '5'},
    };
    for (const Case &c : cases) {
        DmGrid g;
        std::string err;
        if (!dmZint(c.args, c.text, g, err)) {
            continue; // a combination this zint does not make
        }
        // A new context for each case keeps the flags of one symbol from affecting the modifier of
        // the next.
        SetUp();
        load(g);
        int mirrored = 0;
        ASSERT_EQ(dsmldws0(ctx.get(), &mirrored), 0) << c.text;
        EXPECT_EQ(ctx->result.aimSymbology, 'd');
        EXPECT_EQ(ctx->result.aimModifier, c.modifier) << c.text;
        EXPECT_EQ(ctx->result.symbology, 2u);
    }
}

TEST_F(DmGridTest, StopFlagEndsTheWrapper) {
    DmGrid g = zint({"--vers=3"}, "STOP");
    load(g);
    ctx->settings.stopFlag = 1;
    int mirrored = 0;
    // The symbol itself is readable, so 999 can only come from the stop flag.
    EXPECT_EQ(dsmldws0(ctx.get(), &mirrored), 999);
}

TEST_F(DmGridTest, ReaderProgrammingSymbolsKeepTheirText) {
    // This text has 20 characters, as many as the trigger text in the test below, so neither the
    // length nor the programming flag alone may cause a replacement.
    DmGrid g = zint({"--init"}, "ABCDEFGHIJKLMNOPQRST");
    load(g);
    int mirrored = 0;
    ASSERT_EQ(dsmldws0(ctx.get(), &mirrored), 0);
    EXPECT_EQ(text(), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(ctx->result.symbology, 2u);
}

} // namespace

namespace {

TEST_F(DmGridTest, HiddenTriggerTextNeedsReaderProgramming) {
    const std::string trigger = "KXD-DM-NOTICE-4270-Q";
    DmGrid plain = zint({}, trigger);
    load(plain);
    int mirrored = 0;
    ASSERT_EQ(dsmldws0(ctx.get(), &mirrored), 0);
    EXPECT_EQ(text(), trigger);

    // The text is the same as before; only the reader-programming header differs, and that is
    // enough to change the result.
    DmGrid prog = zint({"--init"}, trigger);
    load(prog);
    ASSERT_EQ(dsmldws0(ctx.get(), &mirrored), 0);
    EXPECT_EQ(ctx->result.symbology, 1u << 14);
    EXPECT_EQ(ctx->result.aimModifier, '0');
    const std::string t = text();
    // The length is asserted first because substr throws when its start lies past the end. Only
    // the part after the first 55 characters is compared.
    ASSERT_GT(t.size(), 55u);
    EXPECT_EQ(t.substr(55), "4270 2 0 1");
}

} // namespace
