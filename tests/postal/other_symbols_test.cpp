// Pharmacode, KIX and BC412 carry no check character (KIX and Pharmacode)
// or a weak one: with every symbology enabled, the bars, rows and dots of
// other symbologies' renders must never read as one of them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "clutter.h"
#include "image_codecs.h"
#include "image_io.h"
#include "kxd_properties.h"
#include "modules.h"
#include "render.h"
#include "support/decoder_harness.h"
#include "support/temp_dir.h"
#include "support/zint_symbol.h"

namespace {

constexpr uint32_t kPharmacodeEx = 1u << 6, kKixEx = 1u << 16, kBc412Ex = 1u << 25;

std::vector<std::pair<int, int>> everySymbology() {
    std::vector<std::pair<int, int>> p = {{decoderParam_enableAll, 1},
                                          {decoderParam_enableExGroup, 1}};
    for (int id = decoderParam_HAXNenable; id <= decoderParam_TLC39enable; ++id)
        p.emplace_back(id, 1);
    return p;
}

struct Other {
    const char *type, *data;
    std::vector<std::string> extra;
};

// Linear, stacked, 2D and postal symbologies, short and long, among them
// the ones whose bars were read as Pharmacodes ("7", "15", "96", "224"):
// EAN-13 with an add-on, ITF, DotCode, KIX, MaxiCode and Codablock F.
const Other kOthers[] = {
    {"CODE128", "KX4270 test 123", {}},
    {"EANX", "590123412345+12", {}},
    {"EANX", "9780201379624+12345", {}},
    {"I25", "12345678901234", {}},
    {"I25", "9004", {}},
    {"ITF14", "1234567890123", {}},
    {"DOTCODE", "DotCode 1234", {}},
    {"MAXICODE", "MaxiCode test", {}},
    {"CODABLOCKF", "Codablock F text 12345", {}},
    {"CODE39", "CODE39 TEXT", {}},
    {"UPCA", "72527270270", {}},
    {"CODE93", "CODE93", {}},
    {"CODABAR", "A12345B", {}},
    {"MSI_PLESSEY", "123456", {}},
    {"C25STANDARD", "123456", {}},
    {"C25IND", "123456", {}},
    {"DATAMATRIX", "Data Matrix 12", {}},
    {"QRCODE", "QR text", {}},
    {"PDF417", "PDF417 text", {}},
    {"AZTEC", "Aztec 1", {}},
    {"RM4SCC", "SN34RD1A", {}},
    {"POSTNET", "12345", {}},
    {"TELEPEN", "Telepen", {}},
    {"CODE11", "123-45", {}},
    {"DBAR_OMN", "0123456789012", {}},
    {"CODE49", "CODE49 TEXT", {}},
    {"HANXIN", "Han Xin", {}},
    {"GRIDMATRIX", "Grid", {}},
    {"PLESSEY", "12345", {}},
};

// Every other symbology at 1.5 px a module upright, 2 px turned 30
// degrees and 3 px turned 15, lightly blurred and noisy: whatever reads,
// never a Pharmacode, KIX or BC412 result.
TEST(OtherSymbols, NeverReadAsPharmacodeKixOrBc412) {
    int shots = 0, reads = 0;
    for (const Other &o : kOthers)
        for (const auto &[module, angle] : {std::pair{1.5, 0.0}, {2.0, 30.0}, {3.0, 15.0}}) {
            const SymbolModules &m = zintSymbol(o.type, o.data, o.extra);
            SymbolPlacement place;
            place.modules = &m;
            place.moduleSize = module;
            place.angleDeg = angle;
            RenderOptions opts;
            opts.width = 640;
            opts.height = 480;
            opts.blurSigma = 0.5;
            opts.noiseSigma = 3;
            opts.seed = 11;
            const GreyImage img = render_symbols({place}, opts);
            TestDecoder dec(everySymbology());
            dec.decode(img);
            ++shots;
            reads += dec.results.empty() ? 0 : 1;
            for (const Delivered &d : dec.results)
                EXPECT_EQ(d.symbologyEx & (kPharmacodeEx | kKixEx | kBc412Ex), 0u)
                    << o.type << " " << o.data << " at " << module << " px, " << angle
                    << " degrees read as " << d.symbologyEx << ": " << d.text;
        }
    // The table is made of symbols that read: most shots read as themselves.
    EXPECT_GE(reads, shots / 2) << reads << " of " << shots;
}

// Printed text beside a Code 128, Pharmacode enabled: read across, the
// three strokes of an "e" (and strokes of letters on two lines) passed
// every width check and read as Pharmacodes ("7", "14"); the spaces
// between them are closed by the letters' sides a few pixels off the line,
// where a Pharmacode's spaces run on between its bars. The Code 128 reads,
// the text never as a Pharmacode.
TEST(OtherSymbols, TextStrokesAreNoPharmacode) {
    const SymbolModules &code128 = zintSymbol("CODE128", "KX4270 test 123");
    int codes = 0;
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        ClutterScene scene;
        scene.kind = ClutterKind::Text;
        scene.width = 640;
        scene.height = 480;
        scene.seed = seed;
        std::string err;
        const GreyImage ground = clutter_render(scene, &err);
        ASSERT_GT(ground.width, 0) << err;
        SymbolPlacement place;
        place.modules = &code128;
        place.moduleSize = 2;
        RenderOptions opts;
        opts.width = 640;
        opts.height = 480;
        opts.seed = seed;
        opts.ground = &ground;
        TestDecoder dec({{decoderParam_PHCOenable, 1}});
        const GreyImage shot = render_symbols({place}, opts);
        dec.decode(shot);
        for (const Delivered &d : dec.results) {
            EXPECT_EQ(d.symbologyEx & kPharmacodeEx, 0u)
                << "scene " << seed << ": Pharmacode " << d.text << " at " << d.corners[0][0] << ","
                << d.corners[0][1];
            codes += d.text == "KX4270 test 123" ? 1 : 0;
        }
    }
    EXPECT_EQ(codes, 4);
}

} // namespace

namespace {

// Three strokes `length` pixels long and three thick, four pixels apart,
// dark on light, in the middle of a light image: the strokes of an "e" of
// zint's human-readable text at its scale 3, which read across passed for
// the three narrow bars of a Pharmacode "7".
GreyImage threeStrokes(int length) {
    GreyImage img;
    img.width = 240;
    img.height = 200;
    img.pixels.assign(static_cast<size_t>(img.width) * img.height, 225);
    for (int k = 0; k < 3; ++k)
        for (int y = 90 + 7 * k; y < 93 + 7 * k; ++y)
            for (int x = 120 - length / 2; x < 120 - length / 2 + length; ++x)
                img.at(x, y) = 25;
    return img;
}

} // namespace

// A symbol of the fewest bars allowed (three by default) needs bars over
// six spaces long: three strokes eleven pixels long with spaces of four
// are no Pharmacode; the same strokes 40 pixels long are one ("7").
TEST(OtherSymbols, ShortStrokesOfTheFewestBarsAreNoPharmacode) {
    for (const auto &[length, text] : {std::pair{11, ""}, {40, "7"}}) {
        TestDecoder dec({{decoderParam_PHCOenable, 1}});
        dec.decode(threeStrokes(length));
        std::string got;
        for (const Delivered &d : dec.results)
            got += d.text;
        EXPECT_EQ(got, text) << "strokes " << length << " px long";
    }
}

// `img` inside a white border `border` pixels wide (zint writes a Code 128
// without its quiet zones).
GreyImage withBorder(const GreyImage &img, int border) {
    GreyImage out;
    out.width = img.width + 2 * border;
    out.height = img.height + 2 * border;
    out.pixels.assign(static_cast<size_t>(out.width) * out.height, 255);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            out.at(x + border, y + border) = img.at(x, y);
    return out;
}

// zint's own image of a Code 128 with its human-readable text under the
// bars, every symbology enabled: never a Pharmacode, and with quiet zones
// round it the Code 128 reads and nothing else. Read across near its side,
// the blocky "e" of the text (three strokes about 11 pixels long, 4 pixels
// apart at zint's scale 3) gave a Pharmacode "7".
TEST(OtherSymbols, ZintTextUnderACode128IsNoPharmacode) {
    if (!image_codecsAvailable)
        GTEST_SKIP() << "this build reads no PNG files";
    TempDir dir("kx_text");
    const std::string file = dir.file("text.png");
    for (const char *scale : {"--scale=3", "--scale=2", "--scale=4"}) {
        std::string out, errText;
        ASSERT_EQ(
            toolkit_run_command(
                {"zint", "-b", "CODE128", "-d", "Barcode sample", scale, "-o", file}, out, errText),
            0)
            << errText;
        GreyImage img;
        std::string err;
        ASSERT_TRUE(image_load(file, img, err)) << err;
        for (int border : {0, 60}) {
            TestDecoder dec(everySymbology());
            dec.decode(border > 0 ? withBorder(img, border) : img);
            std::vector<std::string> texts;
            for (const Delivered &d : dec.results) {
                texts.push_back(d.text);
                EXPECT_EQ(d.symbologyEx & kPharmacodeEx, 0u)
                    << scale << " border " << border << ": Pharmacode " << d.text << " at "
                    << d.corners[0][0] << "," << d.corners[0][1];
            }
            if (border > 0) {
                EXPECT_EQ(texts, std::vector<std::string>{"Barcode sample"}) << scale;
            }
        }
    }
}
