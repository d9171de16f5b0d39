// Every row of the reader (RD), placeholder (BT), symbology (SY) and
// decoder (VZ) settings against its declaration: type, actions, attributes,
// owner and index, the value a G answers after start, a valid value that a
// P (an X for commands) sets and a G reads back, a refused value that
// leaves the owner's value as it was, and an action the row lacks. Then
// the listings: hidden rows left out, aliases that reach one setting, the
// order of sub-categories and parameters, and a category built once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kxerrors.h"
#include "settings_support.h"
#include "kxerrors.h"

using namespace configtest;

namespace {

// Fixture shared by the tests below. GoogleTest makes a new object for each TEST_F and runs SetUp
// and TearDown around it, so a test may leave settings changed, as the init test does, without
// putting them back for the next one.
class SettingsTable : public ::testing::Test {
  protected:
    // Rebuilds the database with the factory defaults and opens the decode manager. The start
    // values in the table hold only in this state, so a test that reads them has to do so before
    // it changes anything.
    void SetUp() override { settingstest::freshReader(); }
    void TearDown() override { configMgr_testReset(); }
};

// Actions (L needs the S bit) and attributes as the rows declare them.
constexpr uint32_t G_ = SUPP_G, X_ = SUPP_X;
// These sets decide which action the table test expects to be refused. GSLPR and GSLPRC both lack
// X, while GSLPRXC has X, C, G and P, so T is the letter left to try on it.
constexpr uint32_t GSLPR = SUPP_G | SUPP_S | SUPP_P | SUPP_R, GSLPRC = GSLPR | SUPP_C;
constexpr uint32_t GSLPRXC = GSLPRC | SUPP_X;
// The two flags are independent: HID rows are left out of G answers, DEP rows are still listed.
// RDSTOB carries both and therefore follows the hidden path when it is read.
constexpr uint32_t HID = ATTR_HIDDEN, DEP = ATTR_DEPRECATED;

// One expected declaration together with the values to try on it. It is an aggregate filled by
// position, so a new field belongs at the end with a default, otherwise the existing rows shift.
// The members from set onward may be left out of a row.
struct Row {
    // Split by position, not by a separator: SYC128EN is SY, C128, EN and RDQDS0 is RD, QD, S0.
    // The action letter is not part of it; command() inserts it.
    const char *code; // category, sub-category (four letters in SY), parameter
    uint32_t type, act, attr;
    const char *owner;
    int index;
    // Used twice for readable rows: as the answer before anything is changed, and again as the
    // value the row must return to after its reset. Command rows have no G, so there this text is
    // not compared.
    const char *atStart;            // what a G answers after start (hidden: the owner's value)
    // Should differ from atStart, since a set that changes nothing would pass the read-back
    // without proving that the value arrived.
    const char *set = nullptr;      // a valid value: P, or X for a command (null: none)
    // Needed where the answer is not the text that was sent: the byte row RDQDF0 takes A5 and
    // answers 0xA5, and RDQDN0 accepts 1 but still answers 0.
    const char *readBack = nullptr; // what a G answers after it (null: the value itself)
    // Tried one at a time after the row is back at its start value. VZOPPR has "0|21", so 0 and 21
    // are sent separately, and after each refusal a G must still answer 1.
    const char *refused = nullptr;  // values the owner refuses, '|' between them (null: none)
    int refusal = 0;                // the refusal's error
};

// The rows are walked in this order, and several codes reach the same owner setting, for example
// RDSTOB, RDPMFT and VZOPMD all at decoder 216. Each row therefore has to end at its start value
// before the next one runs. A row added here also needs its category's count raised in
// EveryRowOnItsOwner.
const Row rows[] = {
    // clang-format off
    {"RDQDS0", TYPE_BIT, GSLPRXC, 0, "qualData", 1, "0", "1"},
    {"RDQDN1", TYPE_BIT, GSLPRXC, 0, "qualData", 4, "0", "1"},
    {"RDQDL1", TYPE_BIT, GSLPRXC, 0, "qualData", 5, "0", "1"},
    {"RDQDN0", TYPE_BIT, GSLPRXC, 0, "qualData", 6, "0", "1", "0"},
    {"RDQDL0", TYPE_BIT, GSLPRXC, 0, "qualData", 7, "0", "1", "0"},
    {"RDQDRS", TYPE_BIT, GSLPRXC, 0, "qualData", 8, "0", "1"},
    {"RDQDUS", TYPE_BIT, GSLPRXC, 0, "qualData", 9, "0", "1"},
    {"RDQDTG", TYPE_BIT, GSLPRXC, 0, "qualData", 10, "0", "1"},
    {"RDQDLD", TYPE_BIT, GSLPRXC, 0, "qualData", 11, "0", "1"},
    {"RDQDIL", TYPE_BIT, GSLPRXC, 0, "qualData", 12, "0", "1"},
    {"RDQDSP", TYPE_BIT, GSLPRXC, 0, "qualData", 13, "0", "1"},
    {"RDQDSD", TYPE_BIT, GSLPRXC, 0, "qualData", 14, "0", "1"},
    {"RDQDTR", TYPE_BIT, GSLPRXC, 0, "qualData", 15, "0", "1"},
    {"RDQDB1", TYPE_BIT, GSLPRXC, 0, "qualData", 16, "0", "1", "0"},
    {"RDQDB2", TYPE_BIT, GSLPRXC, 0, "qualData", 17, "0", "1", "0"},
    {"RDQDBL", TYPE_BIT, GSLPRXC, 0, "qualData", 18, "0", "1", "0"},
    {"RDQDAF", TYPE_BIT, GSLPRXC, 0, "qualData", 19, "0", "1"},
    {"RDQDWT", TYPE_BIT, GSLPRXC, 0, "qualData", 20, "0", "1", "0"},
    {"RDQDBT", TYPE_BIT, GSLPRXC, 0, "qualData", 21, "0", "1", "0"},
    {"RDQDDL", TYPE_BIT, GSLPRXC, 0, "qualData", 22, "0", "1", "0"},
    {"RDQDWL", TYPE_BIT, GSLPRXC, 0, "qualData", 23, "0", "1", "0"},
    {"RDQDC0", TYPE_BIT, GSLPRXC, 0, "qualData", 25, "0", "1"},
    {"RDQDC1", TYPE_BIT, GSLPRXC, 0, "qualData", 26, "0", "1"},
    {"RDQDBA", TYPE_BIT, GSLPRXC, 0, "qualData", 27, "0", "1"},
    {"RDQDF0", TYPE_BYT, GSLPRXC, 0, "qualData", 34, "0x00", "A5", "0xA5"},
    {"RDQDP0", TYPE_BYT, GSLPRXC, 0, "qualData", 36, "0x00", "A5", "0xA5"},
    {"RDQDF1", TYPE_BYT, GSLPRXC, 0, "qualData", 35, "0x00", "A5", "0xA5"},
    {"RDQDP1", TYPE_BYT, GSLPRXC, 0, "qualData", 37, "0x00", "A5", "0xA5"},
    {"RDQDIS", TYPE_BIT, GSLPRXC, 0, "qualData", 32, "0", "1"},
    {"RDFBVB", TYPE_INT, GSLPRC, 0, "configMgr", 0, "0", "1"},
    {"RDFBSM", TYPE_INT, GSLPRC, 0, "main", 2, "0", "1"},
    {"RDFBEL", TYPE_STR, X_, 0, "fileCommands", 22, "", "x"},
    {"RDSTSE", TYPE_INT, GSLPRC, 0, "stand", 0, "1", "0"},
    {"RDSTSD", TYPE_INT, GSLPRC, 0, "validate", 4, "500", "700"},
    {"RDSTSB", TYPE_INT, GSLPRC, 0, "stand", 1, "1", "0"},
    {"RDSTOB", TYPE_INT, GSLPR, HID | DEP, "decoder", 216, "0", "1"},
    {"RDPMOT", TYPE_INT, GSLPR, DEP, "stand", 2, "1", "0"},
    {"RDPMFT", TYPE_INT, GSLPR, DEP, "decoder", 216, "0", "1"},
    {"RDPMOD", TYPE_INT, GSLPR, DEP, "stand", 4, "600", "700"},
    {"RDPMFD", TYPE_INT, GSLPR, DEP, "stand", 5, "0", "1"},
    {"RDILLO", TYPE_INT, GSLPRC, 0, "illum", 0, "0", "1"},
    {"RDILMB", TYPE_INT, GSLPRC, 0, "illum", 1, "100", "50", nullptr, "101", -6},
    // No infrared illumination: taken, and reads 0.
    {"RDILIO", TYPE_INT, GSLPRC, 0, "agc", 53, "0", "1", "0"},
    {"RDILQD", TYPE_INT, GSLPRC, 0, "agc", 54, "250", "100"},
    {"RDILAC", TYPE_INT, GSLPR, DEP, "illum", 2, "0", "3", nullptr, "9", -6},
    {"RDCMEV", TYPE_INT, X_, 0, "userEvent", 0, "0", "1"},
    {"RDCMP1", TYPE_INT, X_, 0, "userEvent", 1, "0", "1"},
    {"RDCMP2", TYPE_INT, X_, 0, "userEvent", 2, "0", "1"},
    {"RDCMP3", TYPE_INT, X_, 0, "userEvent", 3, "0", "1"},
    {"RDCMP4", TYPE_INT, X_, 0, "userEvent", 4, "0", "1"},
    // A keyword belongs to event 5 only.
    {"RDCMS1", TYPE_STR, X_, 0, "userEvent", 5, "", nullptr, nullptr, "x", ERR_INVAL},
    {"RDCMBD", TYPE_STR, X_, 0, "main", 6, "", "x"},
    {"RDCMDL", TYPE_STR, X_, 0, "fileCommands", 18, "", "x"},
    {"RDCMCL", TYPE_STR, X_, 0, "fileCommands", 19, "", "x"},
    {"RDCMRL", TYPE_STR, X_, 0, "fileCommands", 20, "", "x"},
    {"RDCMRB", TYPE_STR, X_, 0, "main", 7, "", "x"},
    // Erases the file system's region (tests/files); without a serial flash -7.
    {"RDCMFC", TYPE_STR, X_, 0, "fileCommands", 0, ""},
    {"RDCMRC", TYPE_STR, X_, 0, "configMgr", 1, "", "x"},
    {"RDCMEB", TYPE_INT, GSLPRC, HID, "configMgr", 2, "0", "1"},
    {"RDCMPL", TYPE_STR, X_, 0, "configMgr", 3, "", nullptr, nullptr, "x", -6},
    {"RDFSFM", TYPE_INT, X_, 0, "fileCommands", 2, "-1", "2"},
    {"RDFSSZ", TYPE_INT, X_, 0, "fileCommands", 3, "0", "1"},
    {"RDFSBA", TYPE_INT, X_, 0, "fileCommands", 4, "0", "1"},
    {"RDFSCR", TYPE_INT, X_, 0, "fileCommands", 5, "-1", "5"},
    {"RDFSFN", TYPE_STR, X_, 0, "fileCommands", 7, "", "x"},
    {"RDFSRB", TYPE_INT, X_, 0, "fileCommands", 6, "0", "1"},
    {"RDOFLE", TYPE_STR, GSLPRC, 0, "readerEmitter", 0, "", "x"},
    {"RDTCMD", TYPE_INT, GSLPRC, 0, "triggerCtrl", 0, "1", "0"},
    {"RDTCT1", TYPE_INT, GSLPRC, 0, "triggerCtrl", 1, "1", "0"},
    {"RDTCT2", TYPE_INT, GSLPRC, 0, "triggerCtrl", 2, "0", "1"},
    {"RDTCT3", TYPE_INT, GSLPRC, 0, "triggerCtrl", 3, "0", "1"},
    {"SYB412EN", TYPE_INT, GSLPRC, 0, "decoder", 64, "0", "1"},
    {"SYB412RD", TYPE_INT, GSLPRC, 0, "decoder", 65, "0", "1"},
    {"SYC128EN", TYPE_INT, GSLPRC, 0, "decoder", 67, "1", "0"},
    {"SYC128ML", TYPE_INT, GSLPRC, 0, "decoder", 68, "1", "0"},
    {"SYC128E2", TYPE_INT, GSLPRC, 0, "decoder", 69, "0", "1"},
    {"SYCBAREN", TYPE_INT, GSLPRC, 0, "decoder", 73, "1", "0"},
    {"SYCBARCS", TYPE_INT, GSLPRC, 0, "decoder", 74, "0", "1"},
    {"SYCBARSS", TYPE_INT, GSLPRC, 0, "decoder", 75, "0", "1"},
    {"SYCBARML", TYPE_INT, GSLPRC, 0, "decoder", 76, "2", "3"},
    {"SYCO11EN", TYPE_INT, GSLPRC, 0, "decoder", 78, "0", "1"},
    {"SYCO11CS", TYPE_INT, GSLPRC, 0, "decoder", 79, "2", "1"},
    {"SYCO11SC", TYPE_INT, GSLPRC, 0, "decoder", 80, "0", "1"},
    {"SYCO32EN", TYPE_INT, GSLPRC, 0, "decoder", 82, "0", "1"},
    {"SYCO39EN", TYPE_INT, GSLPRC, 0, "decoder", 84, "1", "0"},
    {"SYCO39EA", TYPE_INT, GSLPRC, 0, "decoder", 85, "0", "1"},
    {"SYCO39CS", TYPE_INT, GSLPRC, 0, "decoder", 86, "0", "1"},
    {"SYCO39SS", TYPE_INT, GSLPRC, 0, "decoder", 87, "0", "1"},
    {"SYCO39ML", TYPE_INT, GSLPRC, 0, "decoder", 88, "1", "0"},
    {"SYCO93EN", TYPE_INT, GSLPRC, 0, "decoder", 92, "1", "0"},
    {"SYCO93ML", TYPE_INT, GSLPRC, 0, "decoder", 93, "1", "0"},
    {"SYGS1DEN", TYPE_INT, GSLPRC, 0, "decoder", 119, "1", "0"},
    {"SYGS1DST", TYPE_INT, GSLPRC, 0, "decoder", 121, "1", "0"},
    {"SYGS1DEX", TYPE_INT, GSLPRC, 0, "decoder", 122, "1", "0"},
    {"SYGS1DES", TYPE_INT, GSLPRC, 0, "decoder", 123, "1", "0"},
    {"SYGS1DLI", TYPE_INT, GSLPRC, 0, "decoder", 124, "1", "0"},
    {"SYH2O5EN", TYPE_INT, GSLPRC, 0, "decoder", 126, "0", "1"},
    {"SYI2O5EN", TYPE_INT, GSLPRC, 0, "decoder", 132, "1", "0"},
    {"SYI2O5CO", TYPE_INT, GSLPRC, 0, "decoder", 133, "0", "1"},
    {"SYI2O5LN", TYPE_INT, GSLPRC, 0, "decoder", 134, "2", "1"},
    {"SYM2O5EN", TYPE_INT, GSLPRC, 0, "decoder", 146, "0", "1"},
    {"SYMSIPEN", TYPE_INT, GSLPRC, 0, "decoder", 150, "0", "1"},
    {"SYMSIPCS", TYPE_INT, GSLPRC, 0, "decoder", 151, "0", "1"},
    {"SYMSIPSC", TYPE_INT, GSLPRC, 0, "decoder", 152, "0", "1"},
    {"SYMSIPPE", TYPE_INT, GSLPRC, 0, "decoder", 153, "0", "1"},
    {"SYMSIPML", TYPE_INT, GSLPRC, 0, "decoder", 154, "1", "0"},
    {"SYN2O5EN", TYPE_INT, GSLPRC, 0, "decoder", 156, "0", "1"},
    {"SYN2O5CS", TYPE_INT, GSLPRC, 0, "decoder", 157, "0", "1"},
    {"SYS2O5EN", TYPE_INT, GSLPRC, 0, "decoder", 179, "0", "1"},
    {"SYS2O5CO", TYPE_INT, GSLPRC, 0, "decoder", 180, "0", "1"},
    {"SYA2O5EN", TYPE_INT, GSLPRC, 0, "decoder", 136, "0", "1"},
    {"SYA2O5CO", TYPE_INT, GSLPRC, 0, "decoder", 137, "0", "1"},
    {"SYA2O5ML", TYPE_INT, GSLPRC, 0, "decoder", 138, "1", "0"},
    {"SYTELPEN", TYPE_INT, GSLPRC, 0, "decoder", 182, "0", "1"},
    {"SYTELPOA", TYPE_INT, GSLPRC, 0, "decoder", 183, "0", "1"},
    {"SYTRIOEN", TYPE_INT, GSLPRC, 0, "decoder", 185, "0", "1"},
    {"SYTRIORV", TYPE_INT, GSLPRC, 0, "decoder", 186, "0", "1"},
    {"SYTRIOSS", TYPE_INT, GSLPRC, 0, "decoder", 187, "0", "1"},
    {"SYUPC0EN", TYPE_INT, GSLPRC, 0, "decoder", 191, "1", "0"},
    {"SYUPC0EA", TYPE_INT, GSLPRC, 0, "decoder", 192, "0", "1"},
    {"SYUPC0SU", TYPE_INT, GSLPRC, 0, "decoder", 193, "0", "1"},
    {"SYUPC0E8", TYPE_INT, GSLPRC, 0, "decoder", 194, "0", "1"},
    {"SYUPC0AD", TYPE_INT, GSLPRC, 0, "decoder", 195, "0", "1"},
    {"SYUPC0DI", TYPE_INT, GSLPRC, 0, "decoder", 196, "0", "1"},
    {"SYUPC0DN", TYPE_INT, GSLPRC, 0, "decoder", 197, "0", "1"},
    {"SYUPC0AC", TYPE_INT, GSLPRC, 0, "decoder", 198, "0", "1"},
    {"SYUPC0AN", TYPE_INT, GSLPRC, 0, "decoder", 199, "0", "1"},
    {"SYUPC0N0", TYPE_INT, GSLPRC, 0, "decoder", 200, "0", "1"},
    {"SYUPC0EC", TYPE_INT, GSLPRC, 0, "decoder", 201, "0", "1"},
    {"SYUPC0ES", TYPE_INT, GSLPRC, 0, "decoder", 202, "0", "1"},
    {"SYUPC0DC", TYPE_INT, GSLPRC, 0, "decoder", 203, "0", "1"},
    {"SYUPC0C8", TYPE_INT, GSLPRC, 0, "decoder", 204, "0", "1"},
    {"SYUPC0AM", TYPE_INT, GSLPRC, 0, "decoder", 205, "1", "0"},
    {"SYPHCOEN", TYPE_INT, GSLPRC, 0, "decoder", 162, "0", "1"},
    {"SYPHCOCB", TYPE_INT, GSLPRC, 0, "decoder", 163, "0", "1"},
    {"SYPHCOCN", TYPE_INT, GSLPRC, 0, "decoder", 164, "4", "5"},
    {"SYPHCOCX", TYPE_INT, GSLPRC, 0, "decoder", 165, "16", "15"},
    {"SYPHCOMI", TYPE_INT, GSLPRC, 0, "decoder", 166, "15", "20"},
    {"SYPHCOMX", TYPE_INT, GSLPRC, 0, "decoder", 167, "131070", "1000"},
    {"SYPHCORV", TYPE_INT, GSLPRC, 0, "decoder", 168, "0", "1"},
    {"SYAZTCEN", TYPE_INT, GSLPRC, 0, "decoder", 59, "1", "0"},
    {"SYAZTCPO", TYPE_INT, GSLPRC, 0, "decoder", 60, "0", "1", nullptr, "3", -19},
    {"SYAZTCMR", TYPE_INT, GSLPRC, 0, "decoder", 61, "0", "1"},
    {"SYAZTCUS", TYPE_INT, GSLPRC, 0, "decoder", 62, "0", "1"},
    {"SYCOMPEN", TYPE_INT, GSLPRC, 0, "decoder", 99, "0", "1"},
    {"SYDATMEN", TYPE_INT, GSLPRC, 0, "decoder", 101, "1", "0"},
    {"SYDATMPO", TYPE_INT, GSLPRC, 0, "decoder", 102, "2", "1", nullptr, "3", -19},
    {"SYDATMMR", TYPE_INT, GSLPRC, 0, "decoder", 103, "0", "1"},
    {"SYDATMRE", TYPE_INT, GSLPRC, 0, "decoder", 104, "1", "0"},
    {"SYDATMRX", TYPE_INT, GSLPRC, 0, "decoder", 105, "0", "1"},
    {"SYDATMFQ", TYPE_INT, GSLPRC, 0, "decoder", 106, "0", "1"},
    {"SYDATMHD", TYPE_INT, GSLPRC, 0, "decoder", 107, "0", "1"},
    {"SYDTCOEN", TYPE_INT, GSLPRC, 0, "decoder", 108, "1", "0"},
    {"SYDTCOPO", TYPE_INT, GSLPRC, 0, "decoder", 109, "0", "1", nullptr, "3", -19},
    {"SYDTCOMR", TYPE_INT, GSLPRC, 0, "decoder", 110, "0", "1"},
    {"SYP417EN", TYPE_INT, GSLPRC, 0, "decoder", 159, "1", "0"},
    {"SYP417MI", TYPE_INT, GSLPRC, 0, "decoder", 160, "0", "1"},
    {"SYQRCOEN", TYPE_INT, GSLPRC, 0, "decoder", 170, "1", "0"},
    {"SYQRCOPO", TYPE_INT, GSLPRC, 0, "decoder", 171, "0", "1", nullptr, "3", -19},
    {"SYQRCOMI", TYPE_INT, GSLPRC, 0, "decoder", 172, "0", "1"},
    {"SYQRCOMR", TYPE_INT, GSLPRC, 0, "decoder", 173, "0", "1"},
    {"SYQRCOM1", TYPE_INT, GSLPRC, 0, "decoder", 174, "0", "1"},
    {"SYQRCOCQ", TYPE_INT, GSLPRC, 0, "decoder", 175, "0", "1"},
    {"SYQRCOUS", TYPE_INT, GSLPRC, 0, "decoder", 176, "0", "1"},
    {"SYQRCOHD", TYPE_INT, GSLPRC, 0, "decoder", 177, "0", "1"},
    {"SYCODAEN", TYPE_INT, GSLPRC, 0, "decoder", 95, "0", "1"},
    {"SYCODFEN", TYPE_INT, GSLPRC, 0, "decoder", 97, "0", "1"},
    {"SYMAXCEN", TYPE_INT, GSLPRC, 0, "decoder", 148, "0", "1"},
    {"SYAUPOEN", TYPE_INT, GSLPRC, 0, "decoder", 56, "0", "1"},
    {"SYAUPOSC", TYPE_INT, GSLPRC, 0, "decoder", 57, "0", "1"},
    {"SYCAPOEN", TYPE_INT, GSLPRC, 0, "decoder", 71, "0", "1"},
    {"SYCO49EN", TYPE_INT, GSLPRC, 0, "decoder", 90, "0", "1"},
    {"SYGDMXEN", TYPE_INT, GSLPRC, 0, "decoder", 112, "0", "1"},
    {"SYGDMXPO", TYPE_INT, GSLPRC, 0, "decoder", 113, "0", "1", nullptr, "3", -19},
    {"SYGDMXMR", TYPE_INT, GSLPRC, 0, "decoder", 114, "0", "1"},
    {"SYTRMKEN", TYPE_INT, GSLPRC, 0, "decoder", 116, "0", "1"},
    {"SYTRMKMR", TYPE_INT, GSLPRC, 0, "decoder", 117, "0", "1"},
    {"SYHAXNEN", TYPE_INT, GSLPRC, 0, "decoder", 128, "0", "1"},
    {"SYHAXNPO", TYPE_INT, GSLPRC, HID, "decoder", 129, "0", "1", "0"},
    {"SYHAXNMR", TYPE_INT, GSLPRC, HID, "decoder", 130, "0", "1", "0"},
    {"SYJAPOEN", TYPE_INT, GSLPRC, 0, "decoder", 140, "0", "1"},
    {"SYKIX0EN", TYPE_INT, GSLPRC, 0, "decoder", 142, "0", "1"},
    {"SYKOPOEN", TYPE_INT, GSLPRC, 0, "decoder", 144, "0", "1"},
    {"SYUKROEN", TYPE_INT, GSLPRC, 0, "decoder", 189, "0", "1"},
    {"SYUKROCC", TYPE_INT, GSLPRC, 0, "decoder", 190, "0", "1"},
    {"SYUPUIEN", TYPE_INT, GSLPRC, 0, "decoder", 207, "0", "1"},
    {"SYUSIMEN", TYPE_INT, GSLPRC, 0, "decoder", 209, "0", "1"},
    {"SYUSPLEN", TYPE_INT, GSLPRC, 0, "decoder", 211, "0", "1"},
    {"SYUSPOEN", TYPE_INT, GSLPRC, 0, "decoder", 213, "0", "1"},
    {"VZDPBE", TYPE_INT, GSLPRC, 0, "decoder", 33, "0", "1"},
    {"VZDPBD", TYPE_INT, GSLPRC, 0, "decoder", 34, "0", "1"},
    {"VZDPPD", TYPE_INT, GSLPRC, 0, "decoder", 35, "0", "1"},
    {"VZDPPL", TYPE_INT, GSLPRC, 0, "decoder", 36, "0", "1"},
    {"VZDPLC", TYPE_INT, GSLPRC, 0, "decoder", 37, "0", "1"},
    {"VZDPDP", TYPE_INT, GSLPRC, 0, "decoder", 38, "0", "1"},
    {"VZDPBI", TYPE_INT, GSLPRC, 0, "decoder", 39, "0", "1"},
    {"VZDPBH", TYPE_INT, GSLPRC, 0, "decoder", 40, "0", "1"},
    {"VZDPSM", TYPE_INT, GSLPRC, 0, "decoder", 41, "0", "1"},
    {"VZDTTL", TYPE_INT, GSLPRC, 0, "decoder", 13, "320", "400"},
    {"VZDTLT", TYPE_INT, GSLPRC, 0, "decoder", 14, "150", "100"},
    {"VZDTTF", TYPE_INT, GSLPRC, 0, "decoder", 12, "30", "20"},
    {"VZDTCD", TYPE_INT, GSLPRC, 0, "decoder", 234, "100", "50"},
    {"VZDTTD", TYPE_INT, GSLPRC, 0, "decoder", 233, "0", "1"},
    {"VZDTQD", TYPE_INT, GSLPRC, 0, "decoder", 235, "600", "300"},
    {"VZOPPR", TYPE_INT, GSLPRC, 0, "decoder", 2, "1", "2", nullptr, "0|21", -6},
    {"VZOPRO", TYPE_INT, GSLPRC, 0, "decoder", 15, "0", "1"},
    {"VZOPRL", TYPE_INT, GSLPRC, 0, "decoder", 16, "0", "1"},
    {"VZOPRT", TYPE_INT, GSLPRC, 0, "decoder", 17, "0", "1"},
    {"VZOPRW", TYPE_INT, GSLPRC, 0, "decoder", 18, "0", "1"},
    {"VZOPRH", TYPE_INT, GSLPRC, 0, "decoder", 19, "0", "1"},
    {"VZOPLC", TYPE_INT, GSLPRC, 0, "decoder", 20, "1", "0"},
    {"VZOPZR", TYPE_INT, GSLPRC, 0, "decoder", 21, "0", "1"},
    {"VZOPEC", TYPE_INT, GSLPRC, 0, "decoder", 22, "0", "1"},
    {"VZOPSP", TYPE_INT, GSLPRC, 0, "decoder", 24, "0", "1"},
    {"VZOPPT", TYPE_INT, GSLPRC, 0, "decoder", 25, "0", "1"},
    {"VZOPCI", TYPE_INT, GSLPR, DEP, "decoder", 29, "0", "1"},
    {"VZOPSE", TYPE_INT, GSLPRC, 0, "decoder", 30, "0", "1"},
    {"VZOPAP", TYPE_INT, GSLPRC, 0, "decoder", 31, "115", "100"},
    {"VZOPAT", TYPE_INT, GSLPRC, 0, "decoder", 3, "0", "1"},
    {"VZOPTT", TYPE_INT, GSLPRC, 0, "decoder", 4, "1000", "500"},
    {"VZOPSD", TYPE_INT, GSLPRC, 0, "decoder", 5, "0", "1"},
    {"VZOPFQ", TYPE_INT, GSLPRC, 0, "decoder", 232, "0", "1"},
    {"VZOPCE", TYPE_INT, GSLPRC, 0, "decoder", 0, "1", "0"},
    {"VZOPUT", TYPE_INT, GSLPRC, 0, "decoder", 215, "1", "0"},
    {"VZOPMD", TYPE_INT, GSLPRC, 0, "decoder", 216, "0", "9", nullptr, "10", -6},
    {"VZOPDI", TYPE_INT, GSLPRC, 0, "decoder", 219, "0", "1"},
    {"VZOPRD", TYPE_STR, G_, 0, "decoder", 236, "0", nullptr},
    {"VZOPRP", TYPE_STR, G_, 0, "decoder", 237, "(0, 0)(0, 0)(0, 0)(0, 0)"},
    {"VZOPLW", TYPE_INT, G_, 0, "decoder", 238, "0", nullptr},
    {"VZOPLH", TYPE_INT, G_, 0, "decoder", 239, "0", nullptr},
    {"VZOPOT", TYPE_INT, GSLPRC, HID, "decoder", 214, "0", "1", "0"},
    {"VZOPPA", TYPE_INT, GSLPRC, HID, "decoder", 6, "0", "1"},
    {"VZOPAS", TYPE_INT, GSLPRC, 0, "decoder", 28, "0", "1"},
    {"VZOPPI", TYPE_INT, GSLPRC, 0, "decoder", 7, "1", "0"},
    {"VZOPVF", TYPE_INT, GSLPRC, 0, "decoder", 241, "0", "1"},
    {"VZOPGB", TYPE_INT, GSLPRC, 0, "decoder", 242, "0", "1"},
    {"VZOPNC", TYPE_INT, GSLPRC, 0, "decoder", 243, "0", "1"},
    {"VZOPN2", TYPE_INT, GSLPRC, 0, "decoder", 245, "0", "1"},
    {"VZOPWN", TYPE_INT, GSLPRC, 0, "decoder", 244, "0", "1"},
    {"VZOPDF", TYPE_INT, GSLPRC, 0, "decoder", 249, "0", "1"},
    {"VZOPDV", TYPE_INT, GSLPRC, 0, "decoder", 248, "0", "1"},
    {"VZOPFO", TYPE_INT, GSLPRC, 0, "decoder", 247, "0", "11"},
    {"VZOPPX", TYPE_STR, GSLPRC, 0, "decoder", 217, "", "x"},
    {"VZOPSX", TYPE_STR, GSLPRC, 0, "decoder", 218, "", "x"},
    {"VZOPFC", TYPE_INT, GSLPRC, 0, "decoder", 246, "0", "3", nullptr, "4", -6},
    {"VZOPFD", TYPE_STR, GSLPRC, 0, "decoder", 250, "", "x"},
    {"VZOPSM", TYPE_STR, GSLPRC, 0, "decoder", 252, "000000000000!,,", "020000000000!,,"},
    {"VZOPGP", TYPE_STR, GSLPRC, 0, "decoder", 253, "000000000000!,,", "020000000000!,,"},
    {"VZOPFP", TYPE_STR, GSLPRC, 0, "decoder", 251, "000000000000!,,", "020000000000!,,"},
    {"VZOPUD", TYPE_STR, GSLPRC, 0, "decoder", 254, "000000000000!,,", "020000000000!,,"},
    {"VZOPIS", TYPE_STR, GSLPRC, 0, "decoder", 255, "000000000000!,,", "020000000000!,,"},
    {"VZOPIO", TYPE_STR, GSLPRC, 0, "decoder", 256, "000000000000!,,", "020000000000!,,"},
    {"VZOPSR", TYPE_INT, GSLPRC, 0, "decoder", 257, "0", "1"},
    {"VZOPPF", TYPE_INT, GSLPRC, 0, "decoder", 258, "2", "1", "2"},
    {"VZOPLA", TYPE_INT, GSLPRC, 0, "decoder", 259, "0", "1"},
    {"VZOPXX", TYPE_STR, G_, 0, "decoder", 240, "", nullptr},
    {"VZOPSK", TYPE_INT, GSLPRC, 0, "decoder", 260, "0", "1"},
    {"VZVATT", TYPE_INT, GSLPRC, 0, "validate", 0, "1600", "800"},
    {"VZVAPT", TYPE_INT, GSLPRC, 0, "decoder", 287, "150", "100"},
    {"VZVABT", TYPE_INT, GSLPRC, 0, "validate", 2, "0", "1"},
    {"VZVAEB", TYPE_INT, GSLPRC, 0, "validate", 3, "0", "1"},
    {"VZVABD", TYPE_INT, GSLPRC, 0, "validate", 1, "0", "1"},
    {"VZIMET", TYPE_INT, GSLPR, DEP, "encoder", 0, "1", "0"},
    {"VZTPEV", TYPE_INT, X_, 0, "picture", 0, "0", "1"},
    {"VZTPTE", TYPE_INT, GSLPRC, 0, "picture", 1, "0", "1"},
    {"VZTPRO", TYPE_INT, GSLPRC, 0, "picture", 6, "0", "1"},
    {"VZTPAB", TYPE_INT, GSLPRC, 0, "picture", 7, "4", "2"},
    {"VZTPCB", TYPE_INT, GSLPRC, 0, "picture", 8, "0", "1"},
    {"VZTPXO", TYPE_INT, GSLPRC, 0, "picture", 2, "0", "1"},
    {"VZTPYO", TYPE_INT, GSLPRC, 0, "picture", 3, "0", "1"},
    {"VZTPWD", TYPE_INT, GSLPRC, 0, "picture", 4, "-1", "640"},
    {"VZTPHT", TYPE_INT, GSLPRC, 0, "picture", 5, "-1", "480"},
    {"VZTPPF", TYPE_INT, GSLPRC, 0, "picture", 9, "2", "1"},
    {"VZTPTT", TYPE_INT, GSLPRC, 0, "picture", 10, "100", "50"},
    {"VZSTSE", TYPE_INT, GSLPR, DEP, "stand", 0, "1", "0"},
    {"VZSTSD", TYPE_INT, GSLPR, DEP, "validate", 4, "500", "700"},
    // clang-format on
};

// Symbology codes have four-letter sub-categories and the other categories used here have two. The
// helpers that cut a code apart rely on this, so another category with longer names would have to
// be added here.
int subLength(const char *code) {
    return std::strncmp(code, "SY", 2) == 0 ? 4 : 2;
}

std::string category(const char *code) {
    return std::string(code, 2);
}
std::string subCategory(const char *code) {
    // Starts after the two category letters: SYUPC0EA gives UPC0, RDILMB gives IL.
    return std::string(code + 2, size_t(subLength(code)));
}
std::string parameter(const char *code) {
    // Takes everything after the sub-category, so SYUPC0EA gives EA. The code must be at least as
    // long as category and sub-category together, because std::string takes a pointer into it.
    return std::string(code + 2 + subLength(code));
}

// The command of one item: texts quoted (a value may hold ',').
std::string command(const Row &r, char action, const char *value = nullptr) {
    // The action letter stands between sub-category and parameter, and the value follows directly:
    // SYC128EN with P and 0 becomes SYC128PEN0, and RDQDF0 with P and A5 becomes RDQDPF0A5.
    // Without a value the command ends at the parameter, as for G and R.
    std::string c = category(r.code);
    c.append(subCategory(r.code)).append(1, action).append(parameter(r.code));
    // Only TYPE_STR values are quoted; numbers, bits and bytes go in bare. The quoting matters for
    // values such as 020000000000!,, whose commas are part of the text. A quote inside a value is
    // not escaped, so table values must not contain one.
    if (value && r.type == TYPE_STR)
        c.append(1, '"').append(value).append(1, '"');
    else if (value)
        c.append(value);
    return c;
}

// The record of a full code in the tree.
Parameter *record(const char *code) {
    // Carries the wanted code in and the match out through the callback's void pointer, since the
    // lambda below captures nothing.
    struct Find {
        const char *code;
        Parameter *found;
    } f{code, nullptr};
    // Walks the whole tree without stopping early, so if a code were there twice the last record
    // would win. Without a match the result stays null, which callers check before they use the
    // record.
    configMgr_forEachParameter(
        [](ConfigList *cat, ConfigList *sub, Parameter *p, void *ctx) {
            auto *w = static_cast<Find *>(ctx);
            // The first name is turned into a std::string so that the following + operators join
            // text. The joined form has no action letter, which is why the table's codes can be
            // compared with it directly.
            std::string full = std::string(cat->name) + sub->name + p->name;
            if (full == w->code)
                w->found = p;
        },
        &f);
    return f.found;
}

// The text of attribute `name` in a G answer; "(none)" when absent.
std::string attribute(const std::string &answer, const std::string &name) {
    // The leading space keeps the name from matching the tail of a longer one, and the =" ties it
    // to an attribute rather than to text elsewhere in the answer.
    std::string key = " " + name + "=\"";
    size_t at = answer.find(key);
    if (at == std::string::npos)
        return "(none)";
    // Moves from the start of the key to the first character of the value. From there up to the
    // next quote is the result, so PX="" gives an empty text, which stays distinct from the
    // "(none)" of a missing attribute.
    at += key.size();
    return answer.substr(at, answer.find('"', at) - at);
}

// What a G of the row answers: its attribute, or for a hidden row the
// owner's value through the record (a G never shows it).
std::string readValue(const Row &r) {
    // A G on a hidden row succeeds but shows no attribute, hence the check that the answer has no
    // equals sign. The value then comes from the record's own get. The record must exist; the
    // table test asserts that before it calls this.
    if (r.attr & HID) {
        EXPECT_EQ(run(command(r, 'G')), 0);
        EXPECT_EQ(answer.find('='), std::string::npos) << answer;
        Parameter *p = record(r.code);
        uintptr_t v = 0;
        EXPECT_EQ(p->get(p, &v), 0);
        // Keeps the low 32 bits and reads them as signed, so 0xFFFFFFFF becomes "-1" even where
        // uintptr_t is 64 bits wide. The result is decimal text, which suits the hidden rows
        // because they are TYPE_INT.
        return std::to_string(int32_t(uint32_t(v)));
    }
    EXPECT_EQ(run(command(r, 'G')), 0) << answer;
    return attribute(answer, parameter(r.code));
}

// Cuts at each bar and always returns at least one piece: "0|21" gives 0 and 21, "101" gives just
// 101, and an empty text gives one empty piece.
std::vector<std::string> split(const char *text) {
    std::vector<std::string> out;
    std::string s = text;
    for (size_t at = 0;;) {
        size_t bar = s.find('|', at);
        // For the last piece bar is npos, so the length comes out huge and substr cuts it off at
        // the end of the text.
        out.push_back(s.substr(at, bar - at));
        if (bar == std::string::npos)
            return out;
        at = bar + 1;
    }
}

// The first action letter the row does not allow.
char missingAction(uint32_t act) {
    // The order decides the outcome: GSLPR, GSLPRC and read-only rows give X, pure commands give
    // C, and GSLPRXC gives T. S, L and R are not tried. A row that allowed the five letters here
    // would give 0, which the caller treats as a failure.
    const struct {
        char letter;
        uint32_t bit;
    } letters[] = {{'X', SUPP_X}, {'C', SUPP_C}, {'G', SUPP_G}, {'P', SUPP_P}, {'T', SUPP_T}};
    for (const auto &l : letters) {
        if (!(act & l.bit))
            return l.letter;
    }
    return 0;
}

// Its factory default -1 names no channel: the owner refuses it at start
// and on R alike, and keeps the channel it has.
bool resetRefused(const Row &r) {
    // Matched by code because nothing else in the row tells it apart. Such a row has to be put
    // back with a P of its start value, since R leaves the changed value standing.
    return std::strcmp(r.code, "RDILAC") == 0;
}

// Works in two passes. The first compares declarations and start values while nothing has been
// changed; the second changes one row at a time and restores it. Merging them would let an earlier
// row influence the start value of a later one that shares its setting.
TEST_F(SettingsTable, EveryRowOnItsOwner) {
    // What the rows answer after start, before any of them is changed.
    int counted[3] = {0, 0, 0};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.code);
        // Sorts by the first letter alone: R counts as RD, S as SY and anything else as VZ, so a
        // row from a further category would be added to the VZ count.
        counted[r.code[0] == 'R' ? 0 : r.code[0] == 'S' ? 1 : 2]++;
        Parameter *p = record(r.code);
        // Fatal rather than an EXPECT, because the record is dereferenced right below and again
        // inside readValue for hidden rows.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->prop.type, r.type);
        EXPECT_EQ(p->prop.act, r.act);
        EXPECT_EQ(p->prop.attr, r.attr);
        EXPECT_STREQ(p->owner->name, r.owner);
        // Owner and index together name the setting behind a code. They need not be unique: RDSTSE
        // and VZSTSE both name stand 0.
        EXPECT_EQ(int(p->enumVal), r.index);
        if (r.act & SUPP_G) {
            EXPECT_EQ(readValue(r), r.atStart);
        } else {
            // A command has nothing to read, and the refusal must be ERR_NOTSUPP, the same error
            // as for any other action a row lacks.
            EXPECT_EQ(run(command(r, 'G')), ERR_NOTSUPP);
        }
    }
    // These numbers count the table's rows, so that a row dropped by accident is noticed. They
    // change together with the table.
    EXPECT_EQ(counted[0], 71);  // RD QD to TC
    EXPECT_EQ(counted[1], 118); // SY
    EXPECT_EQ(counted[2], 87);  // VZ

    // Then one row after the other: changed, read back, put back.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.code);
        Parameter *p = record(r.code);
        // The qualification rows need their own way back to the start value, because R is refused
        // on them.
        bool qualification = std::strncmp(r.code, "RDQD", 4) == 0;
        bool readable = r.act & SUPP_G;
        char missing = missingAction(r.act);
        ASSERT_NE(missing, 0);
        // G and C are sent without a value; X, P and T are given 1. For a command row this sends
        // C, so RDCMEV becomes RDCMCEV and must come back as ERR_NOTSUPP.
        EXPECT_EQ(run(command(r, missing, missing == 'G' || missing == 'C' ? nullptr : "1")),
                  ERR_NOTSUPP)
            << missing;
        // Rows that have both P and X, such as the qualification rows, are set with P. Read-only
        // rows end up with X here, but they have neither a valid nor a refused value, so it is not
        // sent.
        char setter = (r.act & SUPP_P) ? 'P' : 'X';
        if (r.set) {
            EXPECT_EQ(run(command(r, setter, r.set)), 0) << answer;
            if (readable) {
                // Without a readBack the answer must equal the text that was sent, so table values
                // are written just as a G prints them: 50, not 050.
                EXPECT_EQ(readValue(r), r.readBack ? r.readBack : r.set);
            } else if (r.type != TYPE_STR) {
                // A command cannot be read with G, so the number it was given is looked up in the
                // record: RDFSFM executed with 2 must leave 2 there. Text commands are only
                // checked for their return code.
                EXPECT_EQ(int32_t(uint32_t(p->val)), std::atoi(r.set)); // the command's value
            }
            if (qualification) {
                EXPECT_EQ(run(command(r, 'R')), ERR_INVAL); // results are cleared with XR only
                // Since R is refused, a P of zero clears the value. Byte rows get two digits, 00,
                // which reads back as 0x00.
                EXPECT_EQ(run(command(r, 'P', r.type == TYPE_BYT ? "00" : "0")), 0);
            } else if (resetRefused(r)) {
                EXPECT_EQ(run(command(r, 'R')), ERR_INVAL);
                // The refused reset must not touch the value: RDILAC was set to 3 and still
                // answers 3. Only the P that follows brings it back to 0.
                EXPECT_EQ(readValue(r), r.set);
                EXPECT_EQ(run(command(r, 'P', r.atStart)), 0);
            } else if (r.act & SUPP_R) {
                // The normal way back, which also proves that R restores the factory default.
                // Command rows have no R and fall through unchanged.
                EXPECT_EQ(run(command(r, 'R')), 0) << answer;
            }
            if (readable) {
                // Whichever branch ran, the row must be at its start value again. The refusal
                // checks below compare against that value, and other codes may reach the same
                // setting.
                EXPECT_EQ(readValue(r), r.atStart);
            }
        }
        if (r.refused) {
            for (const std::string &v : split(r.refused)) {
                // Uses the same setter as the valid value, so a command's refusal is tested with
                // X: RDCMS1 executed with "x" must return ERR_INVAL.
                EXPECT_EQ(run(command(r, setter, v.c_str())), r.refusal) << v;
                if (readable) {
                    EXPECT_EQ(readValue(r), r.atStart) << v;
                }
            }
        }
    }
}

// The element `name` (from "<name " to its "/>") of a listing; "" when none.
std::string element(const std::string &listing, const std::string &name) {
    // The space after the name demands an exact name that is followed by attributes. The first
    // match is taken, so the listing should hold a single category.
    size_t at = listing.find("<" + name + " ");
    if (at == std::string::npos)
        return "";
    // The length runs from the opening bracket through the closing "/>"; the 2 takes in those two
    // characters.
    return listing.substr(at, listing.find("/>", at) + 2 - at);
}

// The names of the elements with attributes, in order.
std::vector<std::string> elementNames(const std::string &listing) {
    std::vector<std::string> names;
    for (size_t at = listing.find('<'); at != std::string::npos; at = listing.find('<', at + 1)) {
        // A name ends at a space or at the closing bracket, and only those ended by a space are
        // kept. In <SY><C128 EN="0" /></SY> both <SY> and </SY> end at the bracket and drop out,
        // which leaves C128. An empty element written as <RD /> has the space too and would be
        // kept.
        size_t end = listing.find_first_of(" >", at);
        if (end != std::string::npos && listing[end] == ' ')
            names.push_back(listing.substr(at + 1, end - at - 1));
    }
    return names;
}

// The attribute names of one element, in order.
std::vector<std::string> attributeNames(const std::string &element) {
    std::vector<std::string> names;
    // Takes the two characters before each =" as the name, so it works only for two-letter
    // parameters. Stepping on by 2 passes the =" just found. An empty element text gives an empty
    // list.
    for (size_t at = element.find("=\""); at != std::string::npos; at = element.find("=\"", at + 2))
        names.push_back(element.substr(at - 2, 2));
    return names;
}

TEST_F(SettingsTable, WholeCategoryListingsLeaveHiddenRowsOut) {
    // Each entry gives a listing command, the sub-category whose element to look in, and the
    // hidden parameter that must not be there.
    struct Hidden {
        const char *listing, *element, *name;
    } hidden[] = {{"RDRDG", "ST", "OB"}, {"RDRDG", "CM", "EB"},     {"VZVZG", "OP", "OT"},
                  {"VZVZG", "OP", "PA"}, {"SYALLSG", "HAXN", "PO"}, {"SYALLSG", "HAXN", "MR"}};
    for (const Hidden &h : hidden) {
        SCOPED_TRACE(std::string(h.listing) + " " + h.element + " " + h.name);
        ASSERT_EQ(run(h.listing), 0);
        std::vector<std::string> names = attributeNames(element(answer, h.element));
        // A missing element would also give a count of 0, because element() returns an empty text
        // for it. The check on OP's visible neighbours after the loop covers that case for VZ.
        EXPECT_EQ(std::count(names.begin(), names.end(), h.name), 0);
    }
    // Their visible neighbours are there: the element is the right one.
    run("VZVZG");
    std::vector<std::string> op = attributeNames(element(answer, "OP"));
    EXPECT_EQ(std::count(op.begin(), op.end(), "AS"), 1);
    // The exact size also catches a hidden row that slips in under a name not looked for above. It
    // has to be raised when a visible OP row is added.
    EXPECT_EQ(op.size(), 51u); // 53 rows less the hidden OT and PA (the deprecated CI is listed)
}

// Two codes that reach one owner setting answer alike, whichever was set.
TEST_F(SettingsTable, AliasesReachOneSetting) {
    struct Alias {
        const char *a, *b, *value;
    } aliases[] = {
        {"VZOPPA", "VZOPAS", "1"},     {"VZOPMD", "RDPMFT", "3"}, {"VZOPMD", "RDSTOB", "7"},
        {"RDPMFT", "RDSTOB", "2"},     {"RDSTSE", "VZSTSE", "0"}, {"RDSTSD", "VZSTSD", "750"},
        {"SYCODAEN", "SYCODFEN", "1"}, {"VZIMET", "ENIMET", "3"},
    };
    for (const Alias &al : aliases) {
        // Tests each pair in both directions, because a change could carry over from one code to
        // the other without the reverse being true.
        for (int way = 0; way < 2; ++way) {
            const char *from = way ? al.b : al.a, *to = way ? al.a : al.b;
            SCOPED_TRACE(std::string(from) + " -> " + to);
            Parameter *src = record(from), *dst = record(to);
            ASSERT_NE(src, nullptr);
            ASSERT_NE(dst, nullptr);
            uintptr_t before = 0;
            // Read through the record instead of a G, since some of these codes, RDSTOB and VZOPPA
            // among them, are hidden and a G would show no value.
            ASSERT_EQ(dst->get(dst, &before), 0);
            // Only the code and the type matter here, as command() uses nothing else of the row.
            // TYPE_INT keeps the value unquoted.
            Row r{from, TYPE_INT, 0, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0};
            EXPECT_EQ(run(command(r, 'P', al.value)), 0) << answer;
            uintptr_t after = 0;
            ASSERT_EQ(dst->get(dst, &after), 0);
            EXPECT_EQ(int32_t(uint32_t(after)), std::atoi(al.value));
            // Puts the old value back through the code that changed it. Otherwise the second
            // direction would start with the new value already in place and would pass without
            // proving anything.
            EXPECT_EQ(run(command(r, 'P', std::to_string(int32_t(uint32_t(before))).c_str())), 0);
        }
    }
    // Codablock: one library switch; clearing either turns both off.
    EXPECT_EQ(run("SYCODFPEN1"), 0);
    // Clears the other code, not the one just switched on, so the 0 that CODF answers next can
    // only come from the shared switch.
    EXPECT_EQ(run("SYCODAPEN0"), 0);
    run("SYCODFGEN");
    EXPECT_EQ(answer, "<SY><CODF EN=\"0\" /></SY>");
}

TEST_F(SettingsTable, SubCategoriesAndParametersAreListedInTheirOrder) {
    ASSERT_EQ(run("SYALLSG"), 0);
    // Comparing whole vectors checks names, order and completeness at once. The order is that of
    // the tree, not of the table above: PHCO comes after MAXC here but directly after UPC0 there.
    const std::vector<std::string> symbologies = {
        "AZTC", "B412", "C128", "CBAR", "CO11", "CO32", "CO39", "CO93", "COMP", "DATM", "DTCO",
        "GS1D", "H2O5", "I2O5", "M2O5", "MSIP", "N2O5", "P417", "QRCO", "S2O5", "A2O5", "TELP",
        "TRIO", "UPC0", "CODA", "CODF", "MAXC", "PHCO", "AUPO", "CAPO", "CO49", "GDMX", "TRMK",
        "HAXN", "JAPO", "KIX0", "KOPO", "UKRO", "UPUI", "USIM", "USPL", "USPO"};
    EXPECT_EQ(elementNames(answer), symbologies);
    EXPECT_EQ(attributeNames(element(answer, "UPC0")),
              (std::vector<std::string>{"EN", "EA", "SU", "E8", "AD", "DI", "DN", "AC", "AN", "N0",
                                        "EC", "ES", "DC", "C8", "AM"}));
    // RD in the tree: the command list first, then the sub-categories.
    std::string rd;
    ConfigList *root = configMgr_getConfigMgr();
    // The list is circular with its head inside the parent, so the walk ends when it is back at
    // the head. The head is no ConfigList itself and must not be passed to list_entry.
    for (list_head *n = root->configs.next; n != &root->configs; n = n->next) {
        ConfigList *cat = list_entry(n, ConfigList, item);
        if (std::strcmp(cat->name, "RD") != 0)
            continue;
        for (list_head *c = cat->configs.next; c != &cat->configs; c = c->next)
            rd += std::string(list_entry(c, ConfigList, item)->name) + " ";
    }
    // Every name is followed by a space, the last one too, which is why the expected text ends
    // with one.
    EXPECT_EQ(rd, "FD FW CP RR QD FB ST PM IL CM FS OF TC ");
    ASSERT_EQ(run("VZVZG"), 0);
    EXPECT_EQ(elementNames(answer),
              (std::vector<std::string>{"DP", "DT", "OP", "VA", "IM", "TP", "ST"}));
}

// A category's init operation builds it once: a second call registers
// nothing and sets no default over a changed value.
TEST_F(SettingsTable, ASecondCategoryInitChangesNothing) {
    ConfigList *root = configMgr_getConfigMgr();
    // Counts the categories directly below the root. It is a lambda so that the same walk can be
    // made before and after the repeated init calls.
    auto count = [root] {
        int n = 0;
        for (list_head *c = root->configs.next; c != &root->configs; c = c->next)
            ++n;
        return n;
    };
    int categories = count();
    // Both values differ from their factory defaults, C128 EN being 1 and DT TL 320 at start. If a
    // repeated init applied defaults again, the answers below would show 1 and 320 instead of 0
    // and 400.
    EXPECT_EQ(run("SYC128PEN0"), 0);
    EXPECT_EQ(run("VZDTPTL400"), 0);
    // SetUp has already built the tree, so these are repeated calls and must return without
    // registering anything.
    configSY_init();
    configVZ_init();
    configRD_init();
    configBT_init();
    EXPECT_EQ(count(), categories);
    run("SYC128GEN");
    EXPECT_EQ(answer, "<SY><C128 EN=\"0\" /></SY>");
    run("VZDTGTL");
    EXPECT_EQ(answer, "<VZ><DT TL=\"400\" /></VZ>");
    ASSERT_EQ(run("SYALLSG"), 0);
    // The category count would not notice sub-categories registered twice inside SY. This does: 42
    // is the number of symbologies in the ordered list of the test above.
    EXPECT_EQ(elementNames(answer).size(), 42u);
}

// Covers a category whose only purpose here is to hold a sub-category without parameters: reading
// it works and gives an empty element, setting in it fails.
TEST_F(SettingsTable, TheEmptyPlaceholderCategory) {
    EXPECT_EQ(run("BTRDG", 2), 0);
    EXPECT_EQ(answer, "<RD />");
    // The error is ERR_INVAL, not ERR_NOTSUPP, because no parameter is found whose actions could
    // be checked. The answer then carries two elements, the message with the full command and the
    // response with the error number.
    EXPECT_EQ(run("BTRDSXX1", 2), ERR_INVAL);
    EXPECT_EQ(answer, "<error=\"No Subcategory Parameters registered for BTRDSXX1\"/>"
                      "<Response Val=\"-6\" Description=\"INVAL\" />");
    // Asked for by name the empty sub-category answers <RD />, but the listing of the whole
    // category skips it and leaves only the category's opening and closing tags.
    EXPECT_EQ(run("BTBTG", 2), 0); // a listing leaves the empty sub-category out
    EXPECT_EQ(answer, "<BT></BT>");
}

} // namespace
