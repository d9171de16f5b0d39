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

} // namespace
