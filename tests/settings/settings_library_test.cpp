// The symbology and decoder settings reach the decoder library: each row's
// property (named as the library names it) holds the row's default after
// start, takes a P and goes back on R. One-switch groups set several
// properties, polarities are handed over in the library's own values, the
// format option chooses the validation type and the template switch, and
// the texts become the library's configuration strings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kxd.h"
#include "kxerrors.h"
#include "settings_support.h"

using configtest::answer;
using configtest::run;

namespace {

// Sends configuration commands through run() and then asks the decoder library itself, with
// KXD_Get, what it now holds. A row that was accepted but never handed on therefore fails here,
// even if its command returned 0. Most of the checking is table-driven: command() builds the P, G
// or R form of a row's code, and property() or text() reads the library's side before and after.
// The tests start from a fresh reader because their first checks expect the start values. Inside a
// test the rows share that reader, so a row has to restore what it changed before the next one
// runs.
class SettingsLibrary : public ::testing::Test {
  protected:
    void SetUp() override { settingstest::freshReader(); }
    void TearDown() override { configMgr_testReset(); }
};

// Reads one integer property straight from the library. The odd start value matches no expectation
// in these tests, so a KXD_Get that fails without writing shows up as a wrong value too, not as a
// plausible 0. The check does not stop the test; it prints the property number and the caller goes
// on.
int32_t property(int id) {
    int32_t v = -12345;
    EXPECT_EQ(KXD_Get(decoder_open(), id, &v), KXD_OK) << id;
    return v;
}

// Reads a property that holds a string: KXD_Get writes a pointer into the integer, which must
// therefore be pointer-sized. The characters are copied into a std::string, so a caller can keep
// the result while later commands change the setting.
std::string text(int id) {
    intptr_t p = 0;
    EXPECT_EQ(KXD_Get(decoder_open(), id, &p), KXD_OK) << id;
    // Building a std::string from a null pointer is undefined, so a null becomes a visible word
    // that a failed comparison can print.
    return p ? reinterpret_cast<const char *>(p) : "(null)";
}

// The command of a full code: CC SS(SS) action PP value.
std::string command(const char *code, char action, const std::string &value = "") {
    // The action letter goes between the subgroup and the two-letter property, and the subgroup
    // has four letters under SY but two elsewhere. So SYC128EN with P and 0 becomes SYC128PEN0,
    // and VZDPBE with P and 1 becomes VZDPPBE1. A code of another length would be split in the
    // wrong place.
    size_t sub = std::strncmp(code, "SY", 2) == 0 ? 4 : 2;
    return std::string(code, 2 + sub) + action + (code + 2 + sub) + value;
}

// One row that maps to one library property. The value sent and the value expected afterwards are
// separate fields, so a row whose number is translated on the way can be described as well; in the
// table below the two are equal throughout.
struct Reach {
    const char *code;
    int property;
    int32_t atStart; // the property after start
    int32_t value;   // what the row is set to
    int32_t then;    // the property after it
};

// In each row the value sent differs from the start value, so a command that does nothing cannot
// pass; keep that when adding rows. Some properties appear twice because two codes reach them,
// such as SYCODAEN and SYCODFEN, or VZOPPA and VZOPAS. Switches that set several properties and
// values that are translated have their own tests further down.
const Reach reaches[] = {
    // clang-format off
    {"SYB412EN", decoderParam_B412enable, 0, 1, 1},
    {"SYB412RD", decoderParam_B412revDec, 0, 1, 1},
    {"SYC128EN", decoderParam_C128enable, 1, 0, 0},
    {"SYC128ML", decoderParam_C128minimumLength, 1, 0, 0},
    {"SYC128E2", decoderParam_C128enhanceMethod2, 0, 1, 1},
    {"SYCBAREN", decoderParam_CBARenable, 1, 0, 0},
    {"SYCBARCS", decoderParam_CBARchecksum, 0, 1, 1},
    {"SYCBARSS", decoderParam_CBARstartStopChar, 0, 1, 1},
    {"SYCBARML", decoderParam_CBARminimumLength, 2, 3, 3},
    {"SYCO11EN", decoderParam_CO11enable, 0, 1, 1},
    {"SYCO11CS", decoderParam_CO11checksum, 2, 1, 1},
    {"SYCO11SC", decoderParam_CO11stripCheck, 0, 1, 1},
    {"SYCO32EN", decoderParam_CO32enable, 0, 1, 1},
    {"SYCO39EN", decoderParam_CO39enable, 1, 0, 0},
    {"SYCO39EA", decoderParam_CO39ExtendedASCII, 0, 1, 1},
    {"SYCO39CS", decoderParam_CO39checksum, 0, 1, 1},
    {"SYCO39SS", decoderParam_CO39Startstop, 0, 1, 1},
    {"SYCO39ML", decoderParam_CO39minimumLength, 1, 0, 0},
    {"SYCO93EN", decoderParam_CO93enable, 1, 0, 0},
    {"SYCO93ML", decoderParam_CO93minimumLength, 1, 0, 0},
    {"SYGS1DEN", decoderParam_GS1Denable, 1, 0, 0},
    {"SYGS1DST", decoderParam_GS1Dstacked, 1, 0, 0},
    {"SYGS1DEX", decoderParam_GS1Dexpanded, 1, 0, 0},
    {"SYGS1DES", decoderParam_GS1DExpandedStack, 1, 0, 0},
    {"SYGS1DLI", decoderParam_GS1Dlimited, 1, 0, 0},
    {"SYH2O5EN", decoderParam_H2O5enable, 0, 1, 1},
    {"SYI2O5EN", decoderParam_I2O5enable, 1, 0, 0},
    {"SYI2O5CO", decoderParam_I2O5checksum, 0, 1, 1},
    {"SYI2O5LN", decoderParam_I2O5lengths, 2, 1, 1},
    {"SYM2O5EN", decoderParam_M2O5enable, 0, 1, 1},
    {"SYMSIPEN", decoderParam_MSIPenable, 0, 1, 1},
    {"SYMSIPCS", decoderParam_MSIPchecksum, 0, 1, 1},
    {"SYMSIPSC", decoderParam_MSIPstripCheck, 0, 1, 1},
    {"SYMSIPPE", decoderParam_MSIPenablePLE, 0, 1, 1},
    {"SYMSIPML", decoderParam_MSIPminimumLength, 1, 0, 0},
    {"SYN2O5EN", decoderParam_N2O5enable, 0, 1, 1},
    {"SYN2O5CS", decoderParam_N2O5checksum, 0, 1, 1},
    {"SYS2O5EN", decoderParam_S2O5enable, 0, 1, 1},
    {"SYS2O5CO", decoderParam_S2O5checksum, 0, 1, 1},
    {"SYA2O5EN", decoderParam_A2O5enable, 0, 1, 1},
    {"SYA2O5CO", decoderParam_A2O5checksum, 0, 1, 1},
    {"SYA2O5ML", decoderParam_A2O5minimumLength, 1, 0, 0},
    {"SYTELPEN", decoderParam_TELPenable, 0, 1, 1},
    {"SYTELPOA", decoderParam_TELPOutputASCII, 0, 1, 1},
    {"SYTRIOEN", decoderParam_TRIOenable, 0, 1, 1},
    {"SYTRIORV", decoderParam_TRIOreverse, 0, 1, 1},
    {"SYTRIOSS", decoderParam_TRIOStartstop, 0, 1, 1},
    {"SYUPC0EA", decoderParam_UPC0UPCEtoUPCA, 0, 1, 1},
    {"SYUPC0SU", decoderParam_UPC0SupplimEnable, 0, 1, 1},
    {"SYUPC0E8", decoderParam_UPC0ExpandEAN8to13, 0, 1, 1},
    {"SYUPC0AD", decoderParam_UPC0ExpandEANAto13, 0, 1, 1},
    {"SYUPC0DI", decoderParam_UPC0BooklandEAN13toISBN, 0, 1, 1},
    {"SYUPC0DN", decoderParam_UPC0BooklandEAN13toISSN, 0, 1, 1},
    {"SYUPC0AC", decoderParam_UPC0UPCAStripCheck, 0, 1, 1},
    {"SYUPC0AN", decoderParam_UPC0UPCAStripNumberSys, 0, 1, 1},
    {"SYUPC0N0", decoderParam_UPC0UPCAStripNumberSys0, 0, 1, 1},
    {"SYUPC0EC", decoderParam_UPC0UPCEStripCheck, 0, 1, 1},
    {"SYUPC0ES", decoderParam_UPC0UPCEStripNumberSys, 0, 1, 1},
    {"SYUPC0DC", decoderParam_UPC0UPC13StripCheck, 0, 1, 1},
    {"SYUPC0C8", decoderParam_UPC0UPC8StripCheck, 0, 1, 1},
    {"SYUPC0AM", decoderParam_UPC0sendAIMmodifier, 1, 0, 0},
    {"SYPHCOEN", decoderParam_PHCOenable, 0, 1, 1},
    {"SYPHCOCB", decoderParam_PHCOColorBars, 0, 1, 1},
    {"SYPHCOCN", decoderParam_PHCOBarCountMin, 4, 5, 5},
    {"SYPHCOCX", decoderParam_PHCOBarCountMax, 16, 15, 15},
    {"SYPHCOMI", decoderParam_PHCOMinValue, 15, 20, 20},
    {"SYPHCOMX", decoderParam_PHCOMaxValue, 131070, 1000, 1000},
    {"SYPHCORV", decoderParam_PHCOreverse, 0, 1, 1},
    {"SYAZTCEN", decoderParam_AZTCenable, 1, 0, 0},
    {"SYAZTCMR", decoderParam_AZTCmirror, 0, 1, 1},
    {"SYAZTCUS", decoderParam_AZTCultraSmall, 0, 1, 1},
    {"SYDATMEN", decoderParam_DATMenable, 1, 0, 0},
    {"SYDATMMR", decoderParam_DATMmirror, 0, 1, 1},
    {"SYDATMRE", decoderParam_DATMrectangle, 1, 0, 0},
    {"SYDATMRX", decoderParam_DATMrectExtend, 0, 1, 1},
    {"SYDATMFQ", decoderParam_DATMfocusQuality, 0, 1, 1},
    {"SYDATMHD", decoderParam_DATMhighDensity, 0, 1, 1},
    {"SYDTCOEN", decoderParam_DTCOenable, 1, 0, 0},
    {"SYDTCOMR", decoderParam_DTCOmirror, 0, 1, 1},
    {"SYP417EN", decoderParam_P417enable, 1, 0, 0},
    {"SYP417MI", decoderParam_P417MicroPDF417, 0, 1, 1},
    {"SYQRCOEN", decoderParam_QRCOenable, 1, 0, 0},
    {"SYQRCOMI", decoderParam_QRCOMicroQR, 0, 1, 1},
    {"SYQRCOMR", decoderParam_QRCOmirror, 0, 1, 1},
    {"SYQRCOM1", decoderParam_QRCOMode1QR, 0, 1, 1},
    {"SYQRCOCQ", decoderParam_QRCOcustomQR, 0, 1, 1},
    {"SYQRCOUS", decoderParam_QRCOultraSmall, 0, 1, 1},
    {"SYQRCOHD", decoderParam_QRCOhighDensity, 0, 1, 1},
    {"SYCODAEN", decoderParam_CODFenable, 0, 1, 1}, // one Codablock switch
    {"SYCODFEN", decoderParam_CODFenable, 0, 1, 1},
    {"SYMAXCEN", decoderParam_MAXCenable, 0, 1, 1},
    {"SYAUPOEN", decoderParam_AUPOenable, 0, 1, 1},
    {"SYAUPOSC", decoderParam_AUPOstripCheck, 0, 1, 1},
    {"SYCAPOEN", decoderParam_CAPOenable, 0, 1, 1},
    {"SYCO49EN", decoderParam_CO49enable, 0, 1, 1},
    {"SYGDMXEN", decoderParam_GDMXenable, 0, 1, 1},
    {"SYGDMXMR", decoderParam_GDMXmirror, 0, 1, 1},
    {"SYTRMKEN", decoderParam_TRMKenable, 0, 1, 1},
    {"SYTRMKMR", decoderParam_TRMKmirror, 0, 1, 1},
    {"SYHAXNEN", decoderParam_HAXNenable, 0, 1, 1},
    {"SYJAPOEN", decoderParam_JAPOenable, 0, 1, 1},
    {"SYKIX0EN", decoderParam_KIX0enable, 0, 1, 1},
    {"SYKOPOEN", decoderParam_KOPOenable, 0, 1, 1},
    {"SYUKROEN", decoderParam_UKROenable, 0, 1, 1},
    {"SYUKROCC", decoderParam_UKROcheckChar, 0, 1, 1},
    {"SYUPUIEN", decoderParam_UPUIenable, 0, 1, 1},
    {"SYUSIMEN", decoderParam_USIMenable, 0, 1, 1},
    {"SYUSPLEN", decoderParam_USPLenable, 0, 1, 1},
    {"SYUSPOEN", decoderParam_USPOenable, 0, 1, 1},
    {"VZDPBE", decoderParam_DPMbasicEtch, 0, 1, 1},
    {"VZDPBD", decoderParam_DPMbasicDots, 0, 1, 1},
    {"VZDPPD", decoderParam_DPMdotPeenDL, 0, 1, 1},
    {"VZDPPL", decoderParam_DPMdotPeenLD, 0, 1, 1},
    {"VZDPLC", decoderParam_DPMlaserChem, 0, 1, 1},
    {"VZDPDP", decoderParam_DPMdotPeen2LD, 0, 1, 1},
    {"VZDPBI", decoderParam_DPMbasicInkjet, 0, 1, 1},
    {"VZDPBH", decoderParam_DPMbasicHandheld, 0, 1, 1},
    {"VZDPSM", decoderParam_DPMsmallMirrored, 0, 1, 1},
    {"VZDTTL", decoderParam_setGiveUpTime, 320, 400, 400},
    {"VZDTLT", decoderParam_setLocateTime, 150, 100, 100},
    {"VZDTTF", decoderParam_setTimeoutFactor, 30, 20, 20},
    {"VZOPRO", decoderParam_ensureROI, 0, 1, 1},
    {"VZOPRL", decoderParam_roiLeft, 0, 1, 1},
    {"VZOPRT", decoderParam_roiTop, 0, 1, 1},
    {"VZOPRW", decoderParam_roiWidth, 0, 1, 1},
    {"VZOPRH", decoderParam_roiHeight, 0, 1, 1},
    {"VZOPLC", decoderParam_lowContrast, 1, 0, 0},
    {"VZOPZR", decoderParam_zoomROI, 0, 1, 1},
    {"VZOPEC", decoderParam_enhanceContrast, 0, 1, 1},
    {"VZOPSP", decoderParam_noKX6600Speedup, 0, 1, 1},
    {"VZOPPT", decoderParam_preprocessFilter, 0, 1, 1},
    {"VZOPCI", decoderParam_cellImage, 0, 1, 1},
    {"VZOPSE", decoderParam_securityLevel, 0, 1, 1},
    {"VZOPFQ", decoderParam_DATMfocusQuality, 0, 1, 1}, // the focus measurement
    {"VZOPAP", decoderParam_agcDesiredLight, 115, 100, 100},
    {"VZOPPA", decoderParam_prefixAimId, 0, 1, 1},
    {"VZOPAS", decoderParam_prefixAimId, 0, 1, 1},
    {"VZOPPI", decoderParam_positionedAimId, 1, 0, 0},
    {"VZOPVF", decoderParam_Verifone, 0, 1, 1},
    {"VZOPGB", decoderParam_gilbarco, 0, 1, 1},
    {"VZOPNC", decoderParam_ncr, 0, 1, 1},
    {"VZOPN2", decoderParam_ncr2, 0, 1, 1},
    {"VZOPWN", decoderParam_wincnix, 0, 1, 1},
    {"VZOPDF", decoderParam_dataFormattingEnable, 0, 1, 1},
    {"VZOPDV", decoderParam_dataValidationEnable, 0, 1, 1},
    // clang-format on
};

// The SYPHCOMX row, for example, expects 131070, sends SYPHCOPMX1000, expects 1000, then sends
// SYPHCORMX and expects 131070 again.
TEST_F(SettingsLibrary, EachRowSetsItsPropertyAndRRestoresIt) {
    for (const Reach &r : reaches) {
        // Adds the row's code to the message of a failed check, since the checks are the same
        // lines for the whole table.
        SCOPED_TRACE(r.code);
        // Besides the default, this catches a leak: if an earlier row with the same property was
        // not restored, the mismatch appears here.
        EXPECT_EQ(property(r.property), r.atStart);
        EXPECT_EQ(run(command(r.code, 'P', std::to_string(r.value))), 0) << answer;
        EXPECT_EQ(property(r.property), r.then);
        EXPECT_EQ(run(command(r.code, 'R')), 0) << answer;
        // Checking the return code of R is not enough; the library must hold the start value
        // again, or later rows that share the property would begin from a wrong state.
        EXPECT_EQ(property(r.property), r.atStart);
    }
}

// Covers the two enables that have no property of their own: SYUPC0EN stands for four library
// switches and SYCOMPEN for three. Each member is checked, so a group that forgets one is noticed.
TEST_F(SettingsLibrary, OneSwitchGroupsSetEveryMember) {
    // The two groups start in opposite states, UPC on and composite off, so the test covers
    // switching a group off as well as on.
    const int upc[] = {decoderParam_UPC0enableUPCA, decoderParam_UPC0enableUPCE,
                       decoderParam_UPC0enableEAN13, decoderParam_UPC0enableEAN8};
    const int composite[] = {decoderParam_COMPenableCCA, decoderParam_COMPenableCCB,
                             decoderParam_COMPenableCCC};
    for (int p : upc)
        EXPECT_EQ(property(p), 1) << p;
    for (int p : composite)
        EXPECT_EQ(property(p), 0) << p;
    // Each group is driven away from its default; sending the default would prove nothing about
    // the members.
    EXPECT_EQ(run("SYUPC0PEN0"), 0);
    EXPECT_EQ(run("SYCOMPPEN1"), 0);
    for (int p : upc)
        EXPECT_EQ(property(p), 0) << p;
    for (int p : composite)
        EXPECT_EQ(property(p), 1) << p;
    // The return code is not looked at here, because the exact answer text on the next line is the
    // stricter check. A G must give one EN for the whole group, not one per member.
    run("SYUPC0GEN");
    EXPECT_EQ(answer, "<SY><UPC0 EN=\"0\" /></SY>");
    run("SYCOMPGEN");
    EXPECT_EQ(answer, "<SY><COMP EN=\"1\" /></SY>");
    // One R per group has to bring back every member, UPC to 1 and composite to 0.
    EXPECT_EQ(run("SYUPC0REN"), 0);
    EXPECT_EQ(run("SYCOMPREN"), 0);
    for (int p : upc)
        EXPECT_EQ(property(p), 1) << p;
    for (int p : composite)
        EXPECT_EQ(property(p), 0) << p;
}

// The reader's 0 (dark on light), 1 (light on dark) and 2 (either) are
// the library's 1, -1 and 0; any other value is refused.
TEST_F(SettingsLibrary, PolaritiesInTheLibrarysValues) {
    // The start value is in the library's terms: Data Matrix begins at 0, either polarity, while
    // the other four begin at 1, dark on light.
    struct Polarity {
        const char *code;
        int property;
        int32_t atStart;
    } rows[] = {{"SYAZTCPO", decoderParam_AZTCpolarity, 1},
                {"SYDATMPO", decoderParam_DATMpolarity, 0},
                {"SYDTCOPO", decoderParam_DTCOpolarity, 1},
                {"SYGDMXPO", decoderParam_GDMXpolarity, 1},
                {"SYQRCOPO", decoderParam_QRCOpolarity, 1}};
    // Indexed by the reader's number, so sending 1 must leave -1 in the library.
    const int32_t library[3] = {1, -1, 0};
    for (const Polarity &r : rows) {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(property(r.property), r.atStart);
        // The order matters to the refusal checks below: the loop ends with 2, which leaves the
        // library at 0.
        for (int v = 0; v < 3; ++v) {
            EXPECT_EQ(run(command(r.code, 'P', std::to_string(v))), 0);
            EXPECT_EQ(property(r.property), library[v]) << v;
            // Reading back must give the reader's number again, not the library's: after a P of 1
            // the answer contains PO="1" although the property is -1. Only the attribute is
            // searched for, so the same check serves all five symbologies.
            run(command(r.code, 'G'));
            EXPECT_NE(answer.find("PO=\"" + std::to_string(v) + "\""), std::string::npos) << answer;
        }
        // Both neighbours of the valid range 0 to 2 are tried. A refused value must not reach the
        // library, which the check after them confirms.
        EXPECT_EQ(run(command(r.code, 'P', "3")), ERR_NOTSUPP);
        EXPECT_EQ(run(command(r.code, 'P', "-1")), ERR_NOTSUPP);
        EXPECT_EQ(property(r.property), 0); // still "either"
        EXPECT_EQ(run(command(r.code, 'R')), 0);
        EXPECT_EQ(property(r.property), r.atStart);
    }
    // Han Xin's polarity and mirror are taken and change nothing.
    EXPECT_EQ(run("SYHAXNPPO1,MR1"), 0);
}

// A format option picks the validation type and whether the format-data
// template runs as well.
TEST_F(SettingsLibrary, FormatOptionsChooseTheValidation) {
    // One option number and the two library properties it must produce. The numbers follow no
    // single formula: with the template added, 2 becomes 12 and 9 becomes 19, but 0 becomes 1 and
    // 7 becomes 18, so the pairs are written out.
    struct Option {
        int value;
        int32_t validation;
        int32_t templateToo;
    } options[] = {
        {0, ValidationDisabled, 0},
        {1, ValidationDisabled, 1},
        {2, ValidationMatchString, 0},
        {12, ValidationMatchString, 1},
        {3, ValidationGS1, 0},
        {13, ValidationGS1, 1},
        {4, ValidationUDI, 0},
        {14, ValidationUDI, 1},
        {5, ValidationISO15434, 0},
        {15, ValidationISO15434, 1},
        {6, ValidationISO15434_15418, 0},
        {16, ValidationISO15434_15418, 1},
        {7, ValidationPubSecSimpleAgeVerify, 0},
        {18, ValidationPubSecSimpleAgeVerify, 1},
        {9, ValidationPubSecParsing, 0},
        {19, ValidationPubSecParsing, 1},
        {10, ValidationPubSecJSON, 0},
        {20, ValidationPubSecJSON, 1},
    };
    // There is no reset between options, so each one must write both properties. After 12 has
    // turned the template on, 3 has to turn it off again as well as change the validation type.
    for (const Option &o : options) {
        SCOPED_TRACE(o.value);
        EXPECT_EQ(run("VZOPPFO" + std::to_string(o.value)), 0);
        EXPECT_EQ(property(decoderParam_dataValidationEnable), o.validation);
        EXPECT_EQ(property(decoderParam_dataFormattingEnable), o.templateToo);
        // The option must read back as the number that was sent, for example 18 and not 7 with the
        // template counted separately.
        run("VZOPGFO");
        EXPECT_EQ(answer, "<VZ><OP FO=\"" + std::to_string(o.value) + "\" /></VZ>");
    }
    // 11 changes nothing but the option.
    EXPECT_EQ(run("VZOPPFO11"), 0);
    // This is what option 20, the last row of the table, left behind. Appending a row or changing
    // the order changes the value expected here.
    EXPECT_EQ(property(decoderParam_dataValidationEnable), ValidationPubSecJSON);
    // The reset must clear both properties, even though the option current at that moment, 11, had
    // set neither.
    EXPECT_EQ(run("VZOPRFO"), 0);
    EXPECT_EQ(property(decoderParam_dataValidationEnable), ValidationDisabled);
    EXPECT_EQ(property(decoderParam_dataFormattingEnable), 0);
}

// Prefix, suffix, case and format data make the output template; the
// parse and match texts are handed over as they are; R gives the defaults.
TEST_F(SettingsLibrary, TextsBecomeTheLibrarysConfigurationStrings) {
    // The template before any text is set. The prefix, suffix and case rows below each alter one
    // part of it, so their expected strings can be compared with this one.
    EXPECT_EQ(text(decoderParam_formatData), "000000000000!,,");
    // The command is written out in full, since the texts differ in how they are quoted. In the
    // template the prefix lands before the exclamation mark, with the equals sign turned into its
    // hex form /3D, and the suffix follows the last comma. The case codes 1, 2 and 3 show up as
    // leading digits 02, 03 and 01, not as the same numbers. VZOPPFD replaces the whole template.
    struct Text {
        const char *command;
        int property;
        const char *then;
        const char *reset;
    } texts[] = {
        {"VZOPPPXA=", decoderParam_formatData, "000000000000A/3D!,,", "VZOPRPX"},
        {"VZOPPSX/0D", decoderParam_formatData, "000000000000!,,/0D", "VZOPRSX"},
        {"VZOPPFC1", decoderParam_formatData, "020000000000!,,", "VZOPRFC"},
        {"VZOPPFC2", decoderParam_formatData, "030000000000!,,", "VZOPRFC"},
        {"VZOPPFC3", decoderParam_formatData, "010000000000!,,", "VZOPRFC"},
        {"VZOPPFD\"9900000000000!,,\"", decoderParam_formatData, "9900000000000!,,", "VZOPRFD"},
        {"VZOPPSM\"1\"", decoderParam_configStringMatch, "1", "VZOPRSM"},
        {"VZOPPGP\"2\"", decoderParam_configGS1Parse, "2", "VZOPRGP"},
        {"VZOPPFP\"3\"", decoderParam_configDLparse, "3", "VZOPRFP"},
        {"VZOPPUD\"4\"", decoderParam_configUDIParse, "4", "VZOPRUD"},
        {"VZOPPIS\"5\"", decoderParam_configISOParse, "5", "VZOPRIS"},
        {"VZOPPIO\"6\"", decoderParam_configISO1Parse, "6", "VZOPRIO"},
    };
    for (const Text &t : texts) {
        SCOPED_TRACE(t.command);
        // Taken from the library, not from the table, so the row checks that R returns to whatever
        // stood before. Six rows share the format-data property, and each depends on the one
        // before it having been undone.
        std::string before = text(t.property);
        EXPECT_EQ(run(t.command), 0) << answer;
        EXPECT_EQ(text(t.property), t.then);
        EXPECT_EQ(run(t.reset), 0) << answer;
        // For a prefix this shows that the template was built again without it, not merely that
        // the prefix setting was cleared.
        EXPECT_EQ(text(t.property), before);
    }
}

} // namespace
