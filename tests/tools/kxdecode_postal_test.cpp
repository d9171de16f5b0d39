// kxdecode reads every postal code, Korea Post and Pharmacode from rendered
// PNG files once their properties are set, as a user runs it: the exact
// text, the symbology's name and its AIM identifier.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_support.h"
#include "image_io.h"
#include "render.h"
#include "support/postal.h"
#include "support/temp_dir.h"
#include "support/zint_symbol.h"

namespace {

// Pharmacode 146, the postal enables 153-160 and 164, Korea Post 161; 273
// leaves the Australia Post check values out of the text.
const char *const kEnables = " --set 146=1 --set 153=1 --set 154=1 --set 155=1 --set 156=1"
                             " --set 157=1 --set 158=1 --set 159=1 --set 160=1 --set 161=1"
                             " --set 164=1 --set 273=1";

struct Case {
    SymbolModules modules;
    double module;
    double angle;
    const char *name;
    const char *text;
    const char *aim;
};

// Renders the case into a PNG file and runs kxdecode on it with `args`:
// its output and exit status.
std::string decodeFile(const TempDir &dir, const Case &c, const std::string &args, int *status) {
    const GreyImage img = renderPostalScene(c.modules, c.module, c.angle);
    const std::string file = dir.file("postal.png");
    std::string err;
    EXPECT_TRUE(image_save_png(file, img, err)) << err;
    return runCommandOutput(std::string(KXDECODE_PATH) + args + " '" + file + "'", status);
}

TEST(KxdecodePostal, ReadsEachCodeFromAFile) {
    const std::vector<Case> cases = {
        {postalShape(zintSymbol("POSTNET", "123456789")), 2.5, 0, "Postnet", "1234567895", "]Xt"},
        {postalShape(zintSymbol("PLANET", "12345678901")), 2.5, 93, "Planet", "123456789014",
         "]Xe"},
        {postalShape(zintSymbol("USPS_IMAIL", "01234567094987654321-012345678")), 2.5, 183,
         "IntelligentMail", "01234567094987654321012345678", "]Xi"},
        {postalShape(zintSymbol("AUSPOST", "12345678ABCDE")), 2.5, 275, "AustraliaPost",
         "59,12345678ABCDE", "]Xa"},
        {postalShape(zintSymbol("AUSREPLY", "12345678")), 2.5, 0, "AustraliaPost", "45,12345678",
         "]Xa"},
        {postalShape(zintSymbol("AUSROUTE", "34567890")), 2.5, 93, "AustraliaPost", "87,34567890",
         "]Xa"},
        {postalShape(zintSymbol("AUSREDIRECT", "98765432")), 2.5, 183, "AustraliaPost",
         "92,98765432", "]Xa"},
        {postalShape(zintSymbol("KIX", "2500GG30X2")), 2.5, 275, "DutchPost", "2500GG30X2", "]Xd"},
        {postalShape(zintSymbol("JAPANPOST", "15400233-16-4-205")), 2.5, 0, "JapanPost",
         "15400233-16-4-2056", "]Xj"},
        {postalShape(zintSymbol("RM4SCC", "SN34RD1A")), 2.5, 93, "RoyalMail", "SN34RD1A", "]Xr"},
        {postalModules(
             upuStates(UpuFields{3, 1600 * 3 + 40 * 17 + 5, 0xABC, 2, 0, 123456789, 3}, 75), true),
         2.5, 183, "UPU", "J18DWIUABCH000123456789N", "]Xu"},
        {postalModules(canadaPostStates("K1A0B1APT 12", 49), true), 2.5, 275, "CanadaPost",
         "K1A0B1APT 12", "]Xc"},
        {drawnHigh(zintSymbol("KOREAPOST", "123456"), 20), 2.5, 93, "KoreaPost", "1234569", "]Xk"},
        {drawnHigh(zintSymbol("PHARMA", "1310"), 16), 3, 4, "Pharmacode", "1310", "]XP"},
    };
    TempDir dir("kx_postal");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.text);
        int status = -1;
        std::string out = decodeFile(dir, c, std::string(kEnables) + " --json", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find(std::string("\"symbology\":\"") + c.name + "\""), std::string::npos)
            << out;
        EXPECT_NE(out.find(std::string("\"text\":\"") + c.text + "\""), std::string::npos) << out;
        EXPECT_NE(out.find(std::string("\"aim\":\"") + c.aim + "\""), std::string::npos) << out;
        // One symbol, one line.
        EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
        // Without its properties nothing is read.
        out = decodeFile(dir, c, "", &status);
        EXPECT_EQ(out.find(std::string(": ") + c.name + ":"), std::string::npos) << out;
    }
}

// The other lengths of each code and every test-encoder form and layout:
// each file gives its exact text under its own name, on one line.
TEST(KxdecodePostal, ReadsEveryLengthAndLayoutFromAFile) {
    const UpuFields upuC{
        2, 1600 * 3 + 40 * 17 + 5, 0xABC, 2, 5120 * 4 + 160 * 12 + 6 * 7 + 3, 12345, 1};
    const UpuFields upuShort{1, 1600 * 3 + 40 * 17 + 5, 0xABC, 2, 0, 0, 0};
    auto zint = [](const char *type, const char *data) {
        return postalShape(zintSymbol(type, data));
    };
    const std::vector<Case> cases = {
        {zint("POSTNET", "12345"), 2.5, 93, "Postnet", "123455", "]Xt"},
        {zint("POSTNET", "12345678901"), 2.5, 183, "Postnet", "123456789014", "]Xt"},
        {zint("PLANET", "1234567890123"), 2.5, 275, "Planet", "12345678901239", "]Xe"},
        {zint("USPS_IMAIL", "01234567094987654321"), 2.5, 0, "IntelligentMail",
         "01234567094987654321", "]Xi"},
        {zint("USPS_IMAIL", "01234567094987654321-01234"), 2.5, 93, "IntelligentMail",
         "0123456709498765432101234", "]Xi"},
        {zint("USPS_IMAIL", "01234567094987654321-01234567891"), 2.5, 275, "IntelligentMail",
         "0123456709498765432101234567891", "]Xi"},
        {zint("AUSPOST", "12345678"), 2.5, 183, "AustraliaPost", "11,12345678", "]Xa"},
        {zint("AUSPOST", "12345678ABCDEFGHIJ"), 2.5, 0, "AustraliaPost", "62,12345678ABCDEFGHIJ",
         "]Xa"},
        {postalModules(upuStates(upuC, 57), true), 2.5, 93, "UPU", "J18CWIUABCH051207512345F",
         "]Xu"},
        {postalModules(upuStates(upuC, 75), true), 2.5, 0, "UPU", "J18CWIUABCH051207512345F",
         "]Xu"},
        {postalModules(upuStates(upuShort, 57), true), 2.5, 275, "UPU", "J18WIUABCHT", "]Xu"},
        {postalModules(canadaPostStates("A1B2C3D", 34), true), 2.5, 0, "CanadaPost", "A1B2C3D",
         "]Xc"},
        {postalModules(canadaPostStates("H3Z2Y7SUITE 1500 LEVEL", 79), true), 2.5, 183,
         "CanadaPost", "H3Z2Y7SUITE 1500 LEVEL", "]Xc"},
        {postalModules(canadaPostStates("VA1B2C3005", 56), true), 2.5, 93, "CanadaPost",
         "VA1B2C3005", "]Xc"},
        {drawnHigh(zintSymbol("KOREAPOST", "123456"), 20), 2.5, 273, "KoreaPost", "1234569", "]Xk"},
        {drawnHigh(zintSymbol("PHARMA", "99999"), 16), 3, 4, "Pharmacode", "99999", "]XP"},
        // The shortest runs (three bars, too few for a start pattern's
        // usual seven edges) and the longest (sixteen wide bars).
        {drawnHigh(zintSymbol("PHARMA", "7"), 16), 3, 184, "Pharmacode", "7", "]XP"},
        {drawnHigh(zintSymbol("PHARMA", "7"), 16), 4, 0, "Pharmacode", "7", "]XP"},
        {drawnHigh(zintSymbol("PHARMA", "12"), 16), 3, 4, "Pharmacode", "12", "]XP"},
        {drawnHigh(zintSymbol("PHARMA", "12"), 16), 4, 93, "Pharmacode", "12", "]XP"},
        {drawnHigh(zintSymbol("PHARMA", "131070"), 16), 3, 0, "Pharmacode", "131070", "]XP"},
        {drawnHigh(zintSymbol("PHARMA", "131070"), 16), 4, 275, "Pharmacode", "131070", "]XP"},
    };
    TempDir dir("kx_postal_all");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.text);
        int status = -1;
        const std::string out = decodeFile(dir, c, std::string(kEnables) + " --json", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find(std::string("\"symbology\":\"") + c.name + "\""), std::string::npos)
            << out;
        EXPECT_NE(out.find(std::string("\"text\":\"") + c.text + "\""), std::string::npos) << out;
        EXPECT_NE(out.find(std::string("\"aim\":\"") + c.aim + "\""), std::string::npos) << out;
        EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    }
}

// zint's own PNG files as written (no quiet zone: kxdecode's margin retry
// gives one) and inside white borders, at zint's scales: Pharmacode read
// nothing at any of them (its lines and run walks left the image near its
// edge), Royal Mail and KIX only some (whole symbols a module or a few from
// the image's border were refused as cut by it). A KIX text must be a
// Dutch postcode (four digits, two letters) first: "QN8E8SS" is refused at
// every size.
TEST(KxdecodePostal, ZintPngFilesAsWrittenAndInBorders) {
    struct Row {
        const char *type, *data, *name, *text;
        std::vector<int> scales, borders; // border 0: as written
    };
    const Row rows[] = {
        {"PHARMA", "98481", "Pharmacode", "98481", {2, 3, 4, 5}, {0, 10, 30}},
        {"RM4SCC", "WWUQYQ4T", "RoyalMail", "WWUQYQ4T", {2, 3, 4, 5}, {0, 10, 30}},
        {"KIX", "1231FZ13XHS", "DutchPost", "1231FZ13XHS", {2, 3, 4, 5, 6}, {0, 30, 60}},
        {"KIX", "QN8E8SS", "DutchPost", "", {2, 4}, {0, 30}},
    };
    TempDir dir("kx_postal_zint");
    const std::string file = dir.file("zint.png");
    for (const Row &c : rows)
        for (int scale : c.scales)
            for (int border : c.borders) {
                SCOPED_TRACE(std::string(c.type) + " " + c.data + " scale " +
                             std::to_string(scale) + " border " + std::to_string(border));
                int status = -1;
                runCommandOutput(std::string("zint -b ") + c.type + " -d '" + c.data +
                                     "' --scale=" + std::to_string(scale) + " -o '" + file + "'",
                                 &status);
                ASSERT_EQ(status, 0) << "zint failed";
                if (border > 0) {
                    GreyImage img, framed;
                    std::string err;
                    ASSERT_TRUE(image_load(file, img, err)) << err;
                    framed.width = img.width + 2 * border;
                    framed.height = img.height + 2 * border;
                    framed.pixels.assign(static_cast<size_t>(framed.width) * framed.height, 255);
                    for (int y = 0; y < img.height; ++y)
                        for (int x = 0; x < img.width; ++x)
                            framed.pixels[static_cast<size_t>(y + border) * framed.width + x +
                                          border] =
                                img.pixels[static_cast<size_t>(y) * img.width + x];
                    ASSERT_TRUE(image_save_png(file, framed, err)) << err;
                }
                const std::string out =
                    runCommandOutput(std::string(KXDECODE_PATH) + " --all '" + file + "'", &status);
                const std::string got = out.substr(out.find_last_of('/') + 1);
                const std::string want =
                    *c.text == 0 ? "" : "zint.png: " + std::string(c.name) + ": " + c.text + "\n";
                EXPECT_EQ(got, want) << out;
            }
}

} // namespace
