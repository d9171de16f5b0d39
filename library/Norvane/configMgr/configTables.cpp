// The settings tree: every category with its sub-categories in listing order,
// and every parameter with its code, type, actions, attributes, factory default
// and owner index. Generated from the settings tables; edit with care, the
// order of rows is the order of start-up, listing and output.
#include "Norvane/configMgr/configTables.h"

#include "Norvane/configMgr/configOwners.h"

// clang-format off
namespace {

// Describes the whole settings tree as static data in three levels: parameter tables first, then
// sub-category tables that name them, then configCategories, the one way in, because the rest sits
// in an unnamed namespace. A setting is found by category, sub-category and parameter code, and
// its row leads on to an owner and an index within that owner. A code therefore has to be unique
// only within its own table. Several values are reachable through two or three rows with the same
// owner and index, and the defaults of such rows must agree. Stored records are command text, so
// changing a code strands records saved under the old one.
Parameter paramsCMGE[] = {
    CONFIG_NUM("CR", TYPE_UINT, 0x2F, ATTR_NONE, 5000, &owner_comm, 0),
};
// Text rows use CONFIG_TEXT, which takes no type argument, so turning a numeric setting into a
// text one means changing the macro and not just the default. Further indexes of owner_main (2, 5,
// 6 and 7) are used by tables of category RD, so a new row here must not take them.
Parameter paramsCMMO[] = {
    CONFIG_TEXT("CM", 0x2F, ATTR_NONE, "UK", &owner_main, 0),
    CONFIG_NUM("AD", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_main, 1),
};
// PA is a TYPE_CHR row whose default is written as a number: 78 is the ASCII code of the letter N.
// The owner indexes jump from 4 to 11 at FO, so the index of a row cannot be worked out from its
// position.
Parameter paramsCMSE[] = {
    CONFIG_NUM("BA", TYPE_INT, 0x2F, ATTR_NONE, 115200, &owner_serial, 0),
    CONFIG_NUM("DB", TYPE_INT, 0x2F, ATTR_NONE, 8, &owner_serial, 1),
    CONFIG_NUM("PA", TYPE_CHR, 0x2F, ATTR_NONE, 78, &owner_serial, 2),
    CONFIG_NUM("SB", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_serial, 3),
    CONFIG_NUM("FC", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_serial, 4),
    CONFIG_NUM("FO", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_serial, 11),
};
// MF and PN have the narrower actions value 0x07, which lacks the bits 0x08 and 0x20 of the 0x2F
// below them, and they take no default argument. The indexes go from 1 to 4 here. The numbering
// that ends at 6 in this table is carried on by the next USB tables from 7.
Parameter paramsCMUB[] = {
    CONFIG_TEXT_NONE("MF", 0x07, ATTR_NONE, &owner_usb, 0),
    CONFIG_TEXT_NONE("PN", 0x07, ATTR_NONE, &owner_usb, 1),
    CONFIG_NUM("FS", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_usb, 4),
    CONFIG_NUM("PD", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_usb, 5),
    CONFIG_NUM("RS", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_usb, 6),
};
// The rows of owner_protocol are spread over three tables: index 0 is here, 1 and 7 are in
// paramsPKOP and 2 to 6 are in paramsIMCP. Look through all three before giving out a new index.
Parameter paramsCMCP[] = {
    CONFIG_NUM("PM", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_protocol, 0),
};
// Row position and owner index run together here, 0 to 6. Inserting a row in the middle changes
// the listing order but must leave the indexes of the rows after it as they are.
Parameter paramsCMHD[] = {
    CONFIG_NUM("IC", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_hid, 0),
    CONFIG_NUM("IS", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_hid, 1),
    CONFIG_NUM("RL", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_hid, 2),
    CONFIG_NUM("CC", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_hid, 3),
    CONFIG_NUM("IE", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_hid, 4),
    CONFIG_NUM("OM", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_hid, 5),
    CONFIG_NUM("EA", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_hid, 6),
};
// The six tables from here to paramsCMUC have an owner each but share one run of indexes, 7 to 22,
// which follows on from owner_usb's 6. This one takes 7 to 11, so a sixth row could not simply use
// 12: that number is the SN row of paramsCMUN.
Parameter paramsCMUK[] = {
    CONFIG_NUM("SN", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_usbUK, 7),
    CONFIG_NUM("NE", TYPE_INT, 0x2F, ATTR_NONE, 2, &owner_usbUK, 8),
    CONFIG_NUM("EM", TYPE_INT, 0x2F, ATTR_NONE, 3, &owner_usbUK, 9),
    CONFIG_NUM("IN", TYPE_INT, 0x2F, ATTR_NONE, 1000, &owner_usbUK, 10),
    CONFIG_NUM("PD", TYPE_HEX, 0x2F, ATTR_NONE, 0x8201, &owner_usbUK, 11),
};
// PD is a TYPE_HEX row with a default of its own in each of the six tables: 0x8201, 0x8202,
// 0x8203, 0x8253, 0x8210 and 0x8211 in table order. A copied table needs a new PD value as well as
// new indexes.
Parameter paramsCMUN[] = {
    CONFIG_NUM("SN", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_usbUN, 12),
    CONFIG_NUM("IN", TYPE_INT, 0x2F, ATTR_NONE, 1000, &owner_usbUN, 13),
    CONFIG_NUM("PD", TYPE_HEX, 0x2F, ATTR_NONE, 0x8202, &owner_usbUN, 14),
};
// Takes 15 and 16 of the shared run. SN defaults to 1 here as it does in the UK, UN and IP tables,
// while the UV and UC tables start it at 0.
Parameter paramsCMUP[] = {
    CONFIG_NUM("SN", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_usbUP, 15),
    CONFIG_NUM("PD", TYPE_HEX, 0x2F, ATTR_NONE, 0x8203, &owner_usbUP, 16),
};
// The PD default 0x8253 does not follow the sequence of the tables before it, so it must be kept
// as written and not derived from a neighbour.
Parameter paramsCMIP[] = {
    CONFIG_NUM("SN", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_usbIP, 17),
    CONFIG_NUM("PD", TYPE_HEX, 0x2F, ATTR_NONE, 0x8253, &owner_usbIP, 18),
};
// SN defaults to 0 in this table and the next, unlike the four before them. A row copied from
// paramsCMIP would bring the wrong default along.
Parameter paramsCMUV[] = {
    CONFIG_NUM("SN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_usbUV, 19),
    CONFIG_NUM("PD", TYPE_HEX, 0x2F, ATTR_NONE, 0x8210, &owner_usbUV, 20),
};
// Ends the shared run of indexes at 22. Another table of this kind would have to continue from
// there, not restart at 0.
Parameter paramsCMUC[] = {
    CONFIG_NUM("SN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_usbUC, 21),
    CONFIG_NUM("PD", TYPE_HEX, 0x2F, ATTR_NONE, 0x8211, &owner_usbUC, 22),
};
// EN and VA appear again in paramsPMSM with the same owner. Only the index keeps the two pairs
// apart: 1 and 2 here, 3 and 4 there.
Parameter paramsPMSB[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_power, 1),
    CONFIG_NUM("VA", TYPE_INT, 0x2F, ATTR_NONE, 5000, &owner_power, 2),
};
// MC is listed last but has index 0, which shows that the list position and the owner index are
// independent. VA's default of 8600 belongs to index 4 and is separate from the 5000 of index 2 in
// paramsPMSB.
Parameter paramsPMSM[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_power, 3),
    CONFIG_NUM("VA", TYPE_INT, 0x2F, ATTR_NONE, 8600, &owner_power, 4),
    CONFIG_NUM("MC", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_power, 0),
};
// Eight of the nine rows have the actions value 0x10 and take no default argument. GC is the
// exception, a TYPE_HEX row with 0x01 and a default of -1. LS carries ATTR_LOCK_EXCEPTION, an
// attribute it shares with just one other row of the tree, AI in paramsFBIN. The other indexes of
// owner_fileCommands are spread over RD and JS tables, up to 23.
Parameter paramsSTFS[] = {
    CONFIG_TEXT_NONE("LS", 0x10, ATTR_LOCK_EXCEPTION, &owner_fileCommands, 1),
    CONFIG_TEXT_NONE("RD", 0x10, ATTR_NONE, &owner_fileCommands, 11),
    CONFIG_TEXT_NONE("RM", 0x10, ATTR_NONE, &owner_fileCommands, 9),
    CONFIG_TEXT_NONE("RI", 0x10, ATTR_NONE, &owner_fileCommands, 15),
    CONFIG_TEXT_NONE("RR", 0x10, ATTR_NONE, &owner_fileCommands, 12),
    CONFIG_TEXT_NONE("RP", 0x10, ATTR_NONE, &owner_fileCommands, 13),
    CONFIG_TEXT_NONE("RA", 0x10, ATTR_NONE, &owner_fileCommands, 14),
    CONFIG_NUM("GC", TYPE_HEX, 0x01, ATTR_NONE, -1, &owner_fileCommands, 16),
    CONFIG_TEXT_NONE("CF", 0x10, ATTR_NONE, &owner_fileCommands, 17),
};
// The actions value changes in groups: 0x11 for the first ten rows, 0x3F for the five from DR to
// IF, then 0x2F, with CD alone at 0x10. The last three rows belong to owner_cycle, whose indexes
// start again at 0, so CI with index 0 does not clash with TM, which is index 0 of owner_focus. DR
// and MD are TYPE_UINT although their defaults are written in hex: 0x204020 is 2113568 and 0xF0A
// is 3850.
Parameter paramsFCTS[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x11, ATTR_NONE, 0, &owner_focus, 1),
    CONFIG_TEXT_NULL("TM", 0x11, ATTR_NONE, &owner_focus, 0),
    CONFIG_NUM("MN", TYPE_UINT, 0x11, ATTR_NONE, 0, &owner_focus, 2),
    CONFIG_NUM("XN", TYPE_UINT, 0x11, ATTR_NONE, 0, &owner_focus, 3),
    CONFIG_NUM("MF", TYPE_UINT, 0x11, ATTR_NONE, 0, &owner_focus, 4),
    CONFIG_NUM("XF", TYPE_UINT, 0x11, ATTR_NONE, 0, &owner_focus, 5),
    CONFIG_NUM("M2", TYPE_UINT, 0x11, ATTR_NONE, 0, &owner_focus, 6),
    CONFIG_NUM("X2", TYPE_UINT, 0x11, ATTR_NONE, 0, &owner_focus, 7),
    CONFIG_NUM("M3", TYPE_UINT, 0x11, ATTR_NONE, 0, &owner_focus, 8),
    CONFIG_NUM("X3", TYPE_UINT, 0x11, ATTR_NONE, 0, &owner_focus, 9),
    CONFIG_NUM("DR", TYPE_UINT, 0x3F, ATTR_NONE, 0x204020, &owner_focus, 10),
    CONFIG_NUM("MD", TYPE_UINT, 0x3F, ATTR_NONE, 0xF0A, &owner_focus, 11),
    CONFIG_NUM("BF", TYPE_INT, 0x3F, ATTR_NONE, 100, &owner_focus, 12),
    CONFIG_NUM("MS", TYPE_INT, 0x3F, ATTR_NONE, 100, &owner_focus, 13),
    CONFIG_NUM("IF", TYPE_UINT, 0x3F, ATTR_NONE, 0, &owner_focus, 14),
    CONFIG_NUM("BX", TYPE_UINT, 0x2F, ATTR_NONE, 90, &owner_focus, 16),
    CONFIG_NUM("BM", TYPE_UINT, 0x2F, ATTR_NONE, 22, &owner_focus, 17),
    CONFIG_NUM("TV", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_focus, 18),
    CONFIG_NUM("CI", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_cycle, 0),
    CONFIG_NUM("CD", TYPE_INT, 0x10, ATTR_NONE, -1, &owner_cycle, 1),
    CONFIG_NUM("CM", TYPE_INT, 0x2F, ATTR_NONE, 750000, &owner_cycle, 2),
};
// The last five rows are second names for values that have their own row elsewhere: BI, BE and BG
// are IL, EX and GN of paramsAGBY, FP is BP of paramsAGFX, and MB is XI of paramsMDPM. Each pair
// has the same owner, index and default, for example MB and XI both give owner_motion, 7 and 6.
// Change a default in one and the other must follow, or one value has two factory settings.
Parameter paramsAGCR[] = {
    CONFIG_NUM("CX", TYPE_INT, 0x2F, ATTR_NONE, 300, &owner_agc, 13),
    CONFIG_NUM("CY", TYPE_INT, 0x2F, ATTR_NONE, 300, &owner_agc, 14),
    CONFIG_NUM("PX", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_agc, 15),
    CONFIG_NUM("PY", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_agc, 16),
    CONFIG_NUM("ES", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_agc, 17),
    CONFIG_NUM("ED", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_agc, 18),
    CONFIG_NUM("CT", TYPE_INT, 0x2F, ATTR_NONE, 227, &owner_agc, 19),
    CONFIG_NUM("LT", TYPE_INT, 0x2F, ATTR_NONE, 8, &owner_agc, 9),
    CONFIG_NUM("LP", TYPE_INT, 0x2F, ATTR_NONE, 200, &owner_agc, 10),
    CONFIG_NUM("HT", TYPE_INT, 0x2F, ATTR_NONE, 85, &owner_agc, 11),
    CONFIG_NUM("HP", TYPE_INT, 0x2F, ATTR_NONE, 200, &owner_agc, 12),
    CONFIG_NUM("DL", TYPE_INT, 0x2F, ATTR_NONE, 11, &owner_agc, 23),
    CONFIG_NUM("ME", TYPE_INT, 0x2F, ATTR_NONE, 7, &owner_agc, 24),
    CONFIG_NUM("DB", TYPE_INT, 0x2F, ATTR_NONE, 25, &owner_agc, 21),
    CONFIG_NUM("BI", TYPE_INT, 0x0F, ATTR_HIDDEN | ATTR_DEPRECATED, 50, &owner_agcModeBypass, 37),
    CONFIG_NUM("BE", TYPE_INT, 0x0F, ATTR_HIDDEN | ATTR_DEPRECATED, 4000, &owner_agcModeBypass, 38),
    CONFIG_NUM("BG", TYPE_INT, 0x0F, ATTR_HIDDEN | ATTR_DEPRECATED, 0, &owner_agcModeBypass, 39),
    CONFIG_NUM("FP", TYPE_INT, 0x0F, ATTR_HIDDEN | ATTR_DEPRECATED, 50, &owner_agcModeFixed, 41),
    CONFIG_NUM("MB", TYPE_INT, 0x0F, ATTR_HIDDEN | ATTR_DEPRECATED, 6, &owner_motion, 7),
};
// All eight rows are deprecated, yet unlike most other deprecated rows they have no twin: the
// indexes 1 to 8 of owner_agc occur in this table alone. Removing a row would take away the one
// way to reach its value.
Parameter paramsAGTM[] = {
    CONFIG_NUM("MQ", TYPE_INT, 0x0F, ATTR_DEPRECATED, 0, &owner_agc, 4),
    CONFIG_NUM("MN", TYPE_INT, 0x0F, ATTR_DEPRECATED, 0, &owner_agc, 1),
    CONFIG_NUM("LQ", TYPE_INT, 0x0F, ATTR_DEPRECATED, 0, &owner_agc, 5),
    CONFIG_NUM("HQ", TYPE_INT, 0x0F, ATTR_DEPRECATED, 0, &owner_agc, 3),
    CONFIG_NUM("MT", TYPE_HEX, 0x0F, ATTR_DEPRECATED, 0, &owner_agc, 2),
    CONFIG_NUM("HP", TYPE_INT, 0x0F, ATTR_DEPRECATED, 0, &owner_agc, 6),
    CONFIG_NUM("MP", TYPE_INT, 0x0F, ATTR_DEPRECATED, 0, &owner_agc, 7),
    CONFIG_NUM("LP", TYPE_INT, 0x0F, ATTR_DEPRECATED, 0, &owner_agc, 8),
};
// IL, EX and GN are the current names of values that can also be reached by deprecated rows in
// paramsAGCR and paramsSCSP. The defaults 50, 4000 and 0 are thus written three times and must be
// changed in all three places.
Parameter paramsAGBY[] = {
    CONFIG_NUM("IL", TYPE_INT, 0x2F, ATTR_NONE, 50, &owner_agcModeBypass, 37),
    CONFIG_NUM("EX", TYPE_INT, 0x2F, ATTR_NONE, 4000, &owner_agcModeBypass, 38),
    CONFIG_NUM("GN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_agcModeBypass, 39),
    CONFIG_NUM("IS", TYPE_INT, 0x2F, ATTR_NONE, -1, &owner_agcModeBypass, 40),
};
// Index 41 also appears as FP in paramsAGCR and in paramsSCSP, each time with the default 50. IS
// has index 42 and no second row.
Parameter paramsAGFX[] = {
    CONFIG_NUM("BP", TYPE_INT, 0x2F, ATTR_NONE, 50, &owner_agcModeFixed, 41),
    CONFIG_NUM("IS", TYPE_INT, 0x2F, ATTR_NONE, -1, &owner_agcModeFixed, 42),
};
// The mode tables of AG have separate owners but draw on one run of indexes: 37 to 40 for BY, 41
// and 42 for FX, 43 and 44 here, 45 in paramsAGDP.
Parameter paramsAGCP[] = {
    CONFIG_NUM("MF", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_agcModeCellPhone, 43),
    CONFIG_NUM("IS", TYPE_INT, 0x2F, ATTR_NONE, -1, &owner_agcModeCellPhone, 44),
};
// Three owners meet in this table. WX, WY, CX and CY go to owner_decoder, DR to owner_agc and IS
// to owner_agcModeDecPlus, so the owner must be checked row by row. CX and CY are not the CX and
// CY of paramsAGCR, which belong to owner_agc and default to 300.
Parameter paramsAGDP[] = {
    CONFIG_NUM("WX", TYPE_INT, 0x2F, ATTR_NONE, 420, &owner_decoder, 272),
    CONFIG_NUM("WY", TYPE_INT, 0x2F, ATTR_NONE, 320, &owner_decoder, 273),
    CONFIG_NUM("CX", TYPE_INT, 0x2F, ATTR_NONE, 430, &owner_decoder, 274),
    CONFIG_NUM("CY", TYPE_INT, 0x2F, ATTR_NONE, 320, &owner_decoder, 275),
    CONFIG_NUM("DR", TYPE_INT, 0x2F, ATTR_NONE, 10, &owner_agc, 55),
    CONFIG_NUM("IS", TYPE_INT, 0x2F, ATTR_NONE, -1, &owner_agcModeDecPlus, 45),
};
// The eighteen rows E1 to I6 are deprecated doubles of the same codes in paramsAGCD, with the same
// owner, the indexes 56 to 73 and equal defaults. They differ in the actions value, 0x0F against
// 0x2F, and in the attribute. IS is not a double: here it is index 52 of owner_agcModeNormal,
// there index 74 of owner_agcMode_config.
Parameter paramsAGNO[] = {
    CONFIG_NUM("E1", TYPE_INT, 0x0F, ATTR_DEPRECATED, 100, &owner_agcMode_config, 56),
    CONFIG_NUM("E2", TYPE_INT, 0x0F, ATTR_DEPRECATED, 1400, &owner_agcMode_config, 57),
    CONFIG_NUM("E3", TYPE_INT, 0x0F, ATTR_DEPRECATED, 3200, &owner_agcMode_config, 58),
    CONFIG_NUM("E4", TYPE_INT, 0x0F, ATTR_DEPRECATED, 5600, &owner_agcMode_config, 59),
    CONFIG_NUM("E5", TYPE_INT, 0x0F, ATTR_DEPRECATED, 7500, &owner_agcMode_config, 60),
    CONFIG_NUM("E6", TYPE_INT, 0x0F, ATTR_DEPRECATED, 9200, &owner_agcMode_config, 61),
    CONFIG_NUM("G1", TYPE_INT, 0x0F, ATTR_DEPRECATED, 15, &owner_agcMode_config, 62),
    CONFIG_NUM("G2", TYPE_INT, 0x0F, ATTR_DEPRECATED, 25, &owner_agcMode_config, 63),
    CONFIG_NUM("G3", TYPE_INT, 0x0F, ATTR_DEPRECATED, 25, &owner_agcMode_config, 64),
    CONFIG_NUM("G4", TYPE_INT, 0x0F, ATTR_DEPRECATED, 25, &owner_agcMode_config, 65),
    CONFIG_NUM("G5", TYPE_INT, 0x0F, ATTR_DEPRECATED, 25, &owner_agcMode_config, 66),
    CONFIG_NUM("G6", TYPE_INT, 0x0F, ATTR_DEPRECATED, 25, &owner_agcMode_config, 67),
    CONFIG_NUM("I1", TYPE_INT, 0x0F, ATTR_DEPRECATED, 1, &owner_agcMode_config, 68),
    CONFIG_NUM("I2", TYPE_INT, 0x0F, ATTR_DEPRECATED, 14, &owner_agcMode_config, 69),
    CONFIG_NUM("I3", TYPE_INT, 0x0F, ATTR_DEPRECATED, 28, &owner_agcMode_config, 70),
    CONFIG_NUM("I4", TYPE_INT, 0x0F, ATTR_DEPRECATED, 44, &owner_agcMode_config, 71),
    CONFIG_NUM("I5", TYPE_INT, 0x0F, ATTR_DEPRECATED, 62, &owner_agcMode_config, 72),
    CONFIG_NUM("I6", TYPE_INT, 0x0F, ATTR_DEPRECATED, 80, &owner_agcMode_config, 73),
    CONFIG_NUM("IS", TYPE_INT, 0x2F, ATTR_NONE, -1, &owner_agcModeNormal, 52),
};
// The current rows for the values that paramsAGNO also lists as deprecated. The indexes go by
// letter first and digit second: E1 to E6 are 56 to 61, G1 to G6 are 62 to 67 and I1 to I6 are 68
// to 73. E3, for example, is 58 and I3 is 70. A seventh step could not be added in place without
// colliding with the next letter.
Parameter paramsAGCD[] = {
    CONFIG_NUM("E1", TYPE_INT, 0x2F, ATTR_NONE, 100, &owner_agcMode_config, 56),
    CONFIG_NUM("E2", TYPE_INT, 0x2F, ATTR_NONE, 1400, &owner_agcMode_config, 57),
    CONFIG_NUM("E3", TYPE_INT, 0x2F, ATTR_NONE, 3200, &owner_agcMode_config, 58),
    CONFIG_NUM("E4", TYPE_INT, 0x2F, ATTR_NONE, 5600, &owner_agcMode_config, 59),
    CONFIG_NUM("E5", TYPE_INT, 0x2F, ATTR_NONE, 7500, &owner_agcMode_config, 60),
    CONFIG_NUM("E6", TYPE_INT, 0x2F, ATTR_NONE, 9200, &owner_agcMode_config, 61),
    CONFIG_NUM("G1", TYPE_INT, 0x2F, ATTR_NONE, 15, &owner_agcMode_config, 62),
    CONFIG_NUM("G2", TYPE_INT, 0x2F, ATTR_NONE, 25, &owner_agcMode_config, 63),
    CONFIG_NUM("G3", TYPE_INT, 0x2F, ATTR_NONE, 25, &owner_agcMode_config, 64),
    CONFIG_NUM("G4", TYPE_INT, 0x2F, ATTR_NONE, 25, &owner_agcMode_config, 65),
    CONFIG_NUM("G5", TYPE_INT, 0x2F, ATTR_NONE, 25, &owner_agcMode_config, 66),
    CONFIG_NUM("G6", TYPE_INT, 0x2F, ATTR_NONE, 25, &owner_agcMode_config, 67),
    CONFIG_NUM("I1", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_agcMode_config, 68),
    CONFIG_NUM("I2", TYPE_INT, 0x2F, ATTR_NONE, 14, &owner_agcMode_config, 69),
    CONFIG_NUM("I3", TYPE_INT, 0x2F, ATTR_NONE, 28, &owner_agcMode_config, 70),
    CONFIG_NUM("I4", TYPE_INT, 0x2F, ATTR_NONE, 44, &owner_agcMode_config, 71),
    CONFIG_NUM("I5", TYPE_INT, 0x2F, ATTR_NONE, 62, &owner_agcMode_config, 72),
    CONFIG_NUM("I6", TYPE_INT, 0x2F, ATTR_NONE, 80, &owner_agcMode_config, 73),
    CONFIG_NUM("IS", TYPE_INT, 0x2F, ATTR_NONE, -1, &owner_agcMode_config, 74),
};
// IS exists in seven of the nine AG tables, each time with another owner index and the default -1.
// This one is 51, just before the 52 used in paramsAGNO.
Parameter paramsAGMO[] = {
    CONFIG_NUM("IS", TYPE_INT, 0x2F, ATTR_NONE, -1, &owner_agcModeMotion, 51),
};
// The nine rows take the indexes 33 to 41 of owner_decoder in order. The codes BD, PD, PL and SM
// also occur in other tables with other indexes, so search by owner and index when tracing a
// value, not by code.
Parameter paramsVZDP[] = {
    CONFIG_NUM("BE", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 33),
    CONFIG_NUM("BD", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 34),
    CONFIG_NUM("PD", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 35),
    CONFIG_NUM("PL", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 36),
    CONFIG_NUM("LC", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 37),
    CONFIG_NUM("DP", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 38),
    CONFIG_NUM("BI", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 39),
    CONFIG_NUM("BH", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 40),
    CONFIG_NUM("SM", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 41),
};
// The order follows the listing, not the index: TL is 13, LT is 14 and TF is 12, and the other
// three come from a second range, 233 to 235. Index 232, just before that range, belongs to FQ in
// paramsVZOP.
Parameter paramsVZDT[] = {
    CONFIG_NUM("TL", TYPE_INT, 0x2F, ATTR_NONE, 320, &owner_decoder, 13),
    CONFIG_NUM("LT", TYPE_INT, 0x2F, ATTR_NONE, 150, &owner_decoder, 14),
    CONFIG_NUM("TF", TYPE_INT, 0x2F, ATTR_NONE, 30, &owner_decoder, 12),
    CONFIG_NUM("CD", TYPE_INT, 0x2F, ATTR_NONE, 100, &owner_decoder, 234),
    CONFIG_NUM("TD", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 233),
    CONFIG_NUM("QD", TYPE_INT, 0x2F, ATTR_NONE, 600, &owner_decoder, 235),
};
// The longest table, with 53 rows, all of owner_decoder but with indexes from many ranges, so look
// up a free number over the whole tree and not just here. MD (index 216) is also reached by the
// deprecated rows OB in paramsRDST and FT in paramsRDPM. Five rows, RD, RP, LW, LH and XX, have
// the actions value 0x01. The six text rows SM to IO share one default string. A text setting that
// is stored becomes a record of at most 511 characters, codes included, and a longer one is
// refused with ERR_SIZE.
Parameter paramsVZOP[] = {
    CONFIG_NUM("PR", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_decoder, 2),
    CONFIG_NUM("RO", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 15),
    CONFIG_NUM("RL", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 16),
    CONFIG_NUM("RT", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 17),
    CONFIG_NUM("RW", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 18),
    CONFIG_NUM("RH", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 19),
    CONFIG_NUM("LC", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_decoder, 20),
    CONFIG_NUM("ZR", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 21),
    CONFIG_NUM("EC", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 22),
    CONFIG_NUM("SP", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 24),
    CONFIG_NUM("PT", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 25),
    CONFIG_NUM("CI", TYPE_INT, 0x0F, ATTR_DEPRECATED, 0, &owner_decoder, 29),
    CONFIG_NUM("SE", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 30),
    CONFIG_NUM("AP", TYPE_INT, 0x2F, ATTR_NONE, 115, &owner_decoder, 31),
    CONFIG_NUM("AT", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 3),
    CONFIG_NUM("TT", TYPE_INT, 0x2F, ATTR_NONE, 1000, &owner_decoder, 4),
    CONFIG_NUM("SD", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 5),
    CONFIG_NUM("FQ", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 232),
    CONFIG_NUM("CE", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_decoder, 0),
    CONFIG_NUM("UT", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_decoder, 215),
    CONFIG_NUM("MD", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 216),
    CONFIG_NUM("DI", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 219),
    CONFIG_TEXT_NONE("RD", 0x01, ATTR_NONE, &owner_decoder, 236),
    CONFIG_TEXT_NONE("RP", 0x01, ATTR_NONE, &owner_decoder, 237),
    CONFIG_NUM("LW", TYPE_INT, 0x01, ATTR_NONE, 0, &owner_decoder, 238),
    CONFIG_NUM("LH", TYPE_INT, 0x01, ATTR_NONE, 0, &owner_decoder, 239),
    CONFIG_NUM("OT", TYPE_INT, 0x2F, ATTR_HIDDEN, 0, &owner_decoder, 214),
    CONFIG_NUM("PA", TYPE_INT, 0x2F, ATTR_HIDDEN, 0, &owner_decoder, 6),
    CONFIG_NUM("AS", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 28),
    CONFIG_NUM("PI", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_decoder, 7),
    CONFIG_NUM("VF", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 241),
    CONFIG_NUM("GB", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 242),
    CONFIG_NUM("NC", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 243),
    CONFIG_NUM("N2", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 245),
    CONFIG_NUM("WN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 244),
    CONFIG_NUM("DF", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 249),
    CONFIG_NUM("DV", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 248),
    CONFIG_NUM("FO", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 247),
    CONFIG_TEXT_NONE("PX", 0x2F, ATTR_NONE, &owner_decoder, 217),
    CONFIG_TEXT_NONE("SX", 0x2F, ATTR_NONE, &owner_decoder, 218),
    CONFIG_NUM("FC", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 246),
    CONFIG_TEXT_NONE("FD", 0x2F, ATTR_NONE, &owner_decoder, 250),
    CONFIG_TEXT("SM", 0x2F, ATTR_NONE, "000000000000!,,", &owner_decoder, 252),
    CONFIG_TEXT("GP", 0x2F, ATTR_NONE, "000000000000!,,", &owner_decoder, 253),
    CONFIG_TEXT("FP", 0x2F, ATTR_NONE, "000000000000!,,", &owner_decoder, 251),
    CONFIG_TEXT("UD", 0x2F, ATTR_NONE, "000000000000!,,", &owner_decoder, 254),
    CONFIG_TEXT("IS", 0x2F, ATTR_NONE, "000000000000!,,", &owner_decoder, 255),
    CONFIG_TEXT("IO", 0x2F, ATTR_NONE, "000000000000!,,", &owner_decoder, 256),
    CONFIG_NUM("SR", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 257),
    CONFIG_NUM("PF", TYPE_INT, 0x2F, ATTR_NONE, 2, &owner_decoder, 258),
    CONFIG_NUM("LA", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 259),
    CONFIG_TEXT_NONE("XX", 0x01, ATTR_NONE, &owner_decoder, 240),
    CONFIG_NUM("SK", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 260),
};
// PT is the one row here that belongs to owner_decoder, with index 287. The others are 0 to 3 of
// owner_validate, whose index 4 is SD in paramsRDST and paramsVZST. TT is a different value from
// the TT of paramsVZOP and of paramsVZTP: the defaults are 1600, 1000 and 100.
Parameter paramsVZVA[] = {
    CONFIG_NUM("TT", TYPE_INT, 0x2F, ATTR_NONE, 1600, &owner_validate, 0),
    CONFIG_NUM("PT", TYPE_INT, 0x2F, ATTR_NONE, 150, &owner_decoder, 287),
    CONFIG_NUM("BT", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_validate, 2),
    CONFIG_NUM("EB", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_validate, 3),
    CONFIG_NUM("BD", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_validate, 1),
};
// A deprecated second name for ET in paramsENIM: same owner, index 0 and default 1. This row comes
// first in the tree, because VZ stands before EN in configCategories.
Parameter paramsVZIM[] = {
    CONFIG_NUM("ET", TYPE_INT, 0x0F, ATTR_DEPRECATED, 1, &owner_encoder, 0),
};
// The rows cover the indexes 0 to 10 of owner_picture without a gap but in listing order, so the
// next free one is 11. WD and HT default to -1 and not to 0, which makes 0 a value off the default
// for them. PF and TT share their codes with rows of paramsVZOP but not their owner.
Parameter paramsVZTP[] = {
    CONFIG_NUM("EV", TYPE_INT, 0x10, ATTR_NONE, 0, &owner_picture, 0),
    CONFIG_NUM("TE", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_picture, 1),
    CONFIG_NUM("RO", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_picture, 6),
    CONFIG_NUM("AB", TYPE_INT, 0x2F, ATTR_NONE, 4, &owner_picture, 7),
    CONFIG_NUM("CB", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_picture, 8),
    CONFIG_NUM("XO", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_picture, 2),
    CONFIG_NUM("YO", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_picture, 3),
    CONFIG_NUM("WD", TYPE_INT, 0x2F, ATTR_NONE, -1, &owner_picture, 4),
    CONFIG_NUM("HT", TYPE_INT, 0x2F, ATTR_NONE, -1, &owner_picture, 5),
    CONFIG_NUM("PF", TYPE_INT, 0x2F, ATTR_NONE, 2, &owner_picture, 9),
    CONFIG_NUM("TT", TYPE_INT, 0x2F, ATTR_NONE, 100, &owner_picture, 10),
};
// Both rows are deprecated names for SE and SD of paramsRDST and repeat their owners, indexes and
// defaults (1 and 500). The two rows have different owners, owner_stand and owner_validate, just
// as they do there.
Parameter paramsVZST[] = {
    CONFIG_NUM("SE", TYPE_INT, 0x0F, ATTR_DEPRECATED, 1, &owner_stand, 0),
    CONFIG_NUM("SD", TYPE_INT, 0x0F, ATTR_DEPRECATED, 500, &owner_validate, 4),
};
// Only MO is a setting of its own. The four deprecated rows lead to the bypass and fixed mode
// values of paramsAGBY and paramsAGFX, which paramsAGCR names as well, so index 37 has three rows:
// BI, IL and this IL. SC comes after AG in start-up order, which makes these the last of the
// three.
Parameter paramsSCSP[] = {
    CONFIG_TEXT("MO", 0x2F, ATTR_NONE, "DF", &owner_sceneMgr, 0),
    CONFIG_NUM("IL", TYPE_INT, 0x0F, ATTR_DEPRECATED, 50, &owner_agcModeBypass, 37),
    CONFIG_NUM("EX", TYPE_INT, 0x0F, ATTR_DEPRECATED, 4000, &owner_agcModeBypass, 38),
    CONFIG_NUM("GN", TYPE_INT, 0x0F, ATTR_DEPRECATED, 0, &owner_agcModeBypass, 39),
    CONFIG_NUM("FP", TYPE_INT, 0x0F, ATTR_DEPRECATED, 50, &owner_agcModeFixed, 41),
};
// First of the 42 SY tables. All of them belong to owner_decoder and begin with an EN row, and
// each holds its own block of indexes, here 59 to 62. The blocks are mostly one number apart and
// their order is not that of the tables.
Parameter paramsSYAZTC[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_decoder, 59),
    CONFIG_NUM("PO", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 60),
    CONFIG_NUM("MR", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 61),
    CONFIG_NUM("US", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 62),
};
// EN defaults to 0. Twelve of the SY tables have EN at 1: AZTC, C128, CBAR, CO39, CO93, DATM,
// DTCO, GS1D, I2O5, P417, QRCO and UPC0. The other thirty have 0.
Parameter paramsSYB412[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 64),
    CONFIG_NUM("RD", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 65),
};
// ML occurs in six SY tables as a row of its own each time. Its default is 1 in five of them and 2
// in paramsSYCBAR, so it should not be copied unseen.
Parameter paramsSYC128[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_decoder, 67),
    CONFIG_NUM("ML", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_decoder, 68),
    CONFIG_NUM("E2", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 69),
};
// ML defaults to 2 here, not to the 1 of the other tables that have it. The block is 73 to 76.
Parameter paramsSYCBAR[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_decoder, 73),
    CONFIG_NUM("CS", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 74),
    CONFIG_NUM("SS", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 75),
    CONFIG_NUM("ML", TYPE_INT, 0x2F, ATTR_NONE, 2, &owner_decoder, 76),
};
// CS defaults to 2, while the CS rows of the CBAR, CO39, MSIP and N2O5 tables start at 0.
Parameter paramsSYCO11[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 78),
    CONFIG_NUM("CS", TYPE_INT, 0x2F, ATTR_NONE, 2, &owner_decoder, 79),
    CONFIG_NUM("SC", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 80),
};
Parameter paramsSYCO32[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 82),
};
// Uses all of its block, 84 to 88. Index 90 is taken by paramsSYCO49, so at most 89 could be added
// without touching a number in use.
Parameter paramsSYCO39[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_decoder, 84),
    CONFIG_NUM("EA", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 85),
    CONFIG_NUM("CS", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 86),
    CONFIG_NUM("SS", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 87),
    CONFIG_NUM("ML", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_decoder, 88),
};
// The block 92 and 93 is followed by 95 of paramsSYCODA, which stands much further down. The
// neighbour in the numbering is often not the neighbour in the file.
Parameter paramsSYCO93[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_decoder, 92),
    CONFIG_NUM("ML", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_decoder, 93),
};
Parameter paramsSYCOMP[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 99),
};
// The block 101 to 107 runs straight into 108, the EN row of paramsSYDTCO, with no number between
// them. An eighth setting needs an index from elsewhere. PO defaults to 2 here and to 0 in the
// other tables that have it.
Parameter paramsSYDATM[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_decoder, 101),
    CONFIG_NUM("PO", TYPE_INT, 0x2F, ATTR_NONE, 2, &owner_decoder, 102),
    CONFIG_NUM("MR", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 103),
    CONFIG_NUM("RE", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_decoder, 104),
    CONFIG_NUM("RX", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 105),
    CONFIG_NUM("FQ", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 106),
    CONFIG_NUM("HD", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 107),
};
// EN has index 108, directly after the last row of paramsSYDATM. A slip by one in either table
// would make the two share a value.
Parameter paramsSYDTCO[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_decoder, 108),
    CONFIG_NUM("PO", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 109),
    CONFIG_NUM("MR", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 110),
};
// The indexes skip 120: EN is 119 and ST is 121. Numbering the rows by counting up from EN would
// shift the last four rows onto the wrong values.
Parameter paramsSYGS1D[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_decoder, 119),
    CONFIG_NUM("ST", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_decoder, 121),
    CONFIG_NUM("EX", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_decoder, 122),
    CONFIG_NUM("ES", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_decoder, 123),
    CONFIG_NUM("LI", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_decoder, 124),
};
Parameter paramsSYH2O5[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 126),
};
// LN defaults to 2. CO appears in the S2O5 and A2O5 tables too, with the indexes 180 and 137, so
// it is set for each of them separately.
Parameter paramsSYI2O5[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_decoder, 132),
    CONFIG_NUM("CO", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 133),
    CONFIG_NUM("LN", TYPE_INT, 0x2F, ATTR_NONE, 2, &owner_decoder, 134),
};
Parameter paramsSYM2O5[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 146),
};
// The rows take 150 to 154 in order. SC is also a code in paramsSYCO11 and paramsSYAUPO, each with
// its own index.
Parameter paramsSYMSIP[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 150),
    CONFIG_NUM("CS", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 151),
    CONFIG_NUM("SC", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 152),
    CONFIG_NUM("PE", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 153),
    CONFIG_NUM("ML", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_decoder, 154),
};
Parameter paramsSYN2O5[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 156),
    CONFIG_NUM("CS", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 157),
};
// MI is a different setting from the MI of paramsSYQRCO and paramsSYPHCO. In the last of these it
// defaults to 15 and not to 0.
Parameter paramsSYP417[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_decoder, 159),
    CONFIG_NUM("MI", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 160),
};
// Eight rows on the indexes 170 to 177, with 179 already in use by paramsSYS2O5. M1 sits between
// MR and CQ, so the code pairs are not in alphabetical order and a search has to compare codes and
// not rely on sorting.
Parameter paramsSYQRCO[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_decoder, 170),
    CONFIG_NUM("PO", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 171),
    CONFIG_NUM("MI", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 172),
    CONFIG_NUM("MR", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 173),
    CONFIG_NUM("M1", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 174),
    CONFIG_NUM("CQ", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 175),
    CONFIG_NUM("US", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 176),
    CONFIG_NUM("HD", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 177),
};
Parameter paramsSYS2O5[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 179),
    CONFIG_NUM("CO", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 180),
};
// Listed after paramsSYS2O5 although its indexes, 136 to 138, are lower than the 179 and 180
// there. The index follows the owner's numbering and the place follows the listing.
Parameter paramsSYA2O5[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 136),
    CONFIG_NUM("CO", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 137),
    CONFIG_NUM("ML", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_decoder, 138),
};
Parameter paramsSYTELP[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 182),
    CONFIG_NUM("OA", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 183),
};
// SS occurs in the CBAR and CO39 tables as well, with the indexes 75 and 87. Here it is 187.
Parameter paramsSYTRIO[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 185),
    CONFIG_NUM("RV", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 186),
    CONFIG_NUM("SS", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 187),
};
// The block 191 to 205 begins right after 190, the CC row of paramsSYUKRO, so nothing can be put
// in front of EN. AM is the one row besides EN with a default of 1. The next block starts at 207
// in paramsSYUPUI.
Parameter paramsSYUPC0[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_decoder, 191),
    CONFIG_NUM("EA", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 192),
    CONFIG_NUM("SU", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 193),
    CONFIG_NUM("E8", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 194),
    CONFIG_NUM("AD", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 195),
    CONFIG_NUM("DI", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 196),
    CONFIG_NUM("DN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 197),
    CONFIG_NUM("AC", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 198),
    CONFIG_NUM("AN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 199),
    CONFIG_NUM("N0", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 200),
    CONFIG_NUM("EC", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 201),
    CONFIG_NUM("ES", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 202),
    CONFIG_NUM("DC", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 203),
    CONFIG_NUM("C8", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 204),
    CONFIG_NUM("AM", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_decoder, 205),
};
// From here on the SY tables all have EN at 0, so none of these is switched on by its factory
// default.
Parameter paramsSYCODA[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 95),
};
Parameter paramsSYCODF[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 97),
};
Parameter paramsSYMAXC[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 148),
};
// The factory values are ranges with a lower and an upper row only by their order: CN and CX are 4
// and 16, MI and MX are 15 and 131070. MX does not fit in 16 bits (131070 is twice 65535), so the
// value must not pass through a 16-bit variable.
Parameter paramsSYPHCO[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 162),
    CONFIG_NUM("CB", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 163),
    CONFIG_NUM("CN", TYPE_INT, 0x2F, ATTR_NONE, 4, &owner_decoder, 164),
    CONFIG_NUM("CX", TYPE_INT, 0x2F, ATTR_NONE, 16, &owner_decoder, 165),
    CONFIG_NUM("MI", TYPE_INT, 0x2F, ATTR_NONE, 15, &owner_decoder, 166),
    CONFIG_NUM("MX", TYPE_INT, 0x2F, ATTR_NONE, 131070, &owner_decoder, 167),
    CONFIG_NUM("RV", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 168),
};
// Has the lowest indexes of the SY tables, 56 and 57, although it stands near the end of the list.
Parameter paramsSYAUPO[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 56),
    CONFIG_NUM("SC", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 57),
};
Parameter paramsSYCAPO[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 71),
};
Parameter paramsSYCO49[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 90),
};
// Index 112 follows the 110 of paramsSYDTCO, and paramsSYTRMK goes on at 116. Each of these blocks
// leaves one number between itself and the next.
Parameter paramsSYGDMX[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 112),
    CONFIG_NUM("PO", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 113),
    CONFIG_NUM("MR", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 114),
};
Parameter paramsSYTRMK[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 116),
    CONFIG_NUM("MR", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 117),
};
// PO and MR are hidden but keep the same actions value, 0x2F, as EN. Hiding is a matter of the
// attribute column alone, so such a row is still a complete setting with its own index.
Parameter paramsSYHAXN[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 128),
    CONFIG_NUM("PO", TYPE_INT, 0x2F, ATTR_HIDDEN, 0, &owner_decoder, 129),
    CONFIG_NUM("MR", TYPE_INT, 0x2F, ATTR_HIDDEN, 0, &owner_decoder, 130),
};
Parameter paramsSYJAPO[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 140),
};
Parameter paramsSYKIX0[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 142),
};
Parameter paramsSYKOPO[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 144),
};
// CC has index 190 and is followed directly by 191, the EN row of paramsSYUPC0. A third row here
// cannot use the next number.
Parameter paramsSYUKRO[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 189),
    CONFIG_NUM("CC", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 190),
};
Parameter paramsSYUPUI[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 207),
};
Parameter paramsSYUSIM[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 209),
};
Parameter paramsSYUSPL[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 211),
};
// The last SY block ends at 213. Index 214 is OT in paramsVZOP, so the range after the SY tables
// is already occupied.
Parameter paramsSYUSPO[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 213),
};
// Two owners alternate: CT and ID belong to owner_protocol with the indexes 1 and 7, the rest to
// owner_packet with 0 to 4. RT and CT are neighbours with the defaults 750 and 60 but are served
// by different modules.
Parameter paramsPKOP[] = {
    CONFIG_NUM("RT", TYPE_INT, 0x2F, ATTR_NONE, 750, &owner_packet, 0),
    CONFIG_NUM("CT", TYPE_INT, 0x2F, ATTR_NONE, 60, &owner_protocol, 1),
    CONFIG_NUM("RC", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_packet, 1),
    CONFIG_NUM("ID", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_protocol, 7),
    CONFIG_NUM("LP", TYPE_INT, 0x2F, ATTR_HIDDEN, 0, &owner_packet, 2),
    CONFIG_NUM("LR", TYPE_INT, 0x01, ATTR_HIDDEN, 0, &owner_packet, 3),
    CONFIG_NUM("LV", TYPE_INT, 0x10, ATTR_HIDDEN, 0, &owner_packet, 4),
};
// Most rows can be told apart from settings by their actions value, which is 0x01, 0x05 or 0x10
// and never the usual 0x2F. The numeric rows default to -1. TR, TS and TI go to owner_capture,
// whose indexes 1 to 3 have nothing to do with the camera rows of the same number elsewhere.
Parameter paramsIMSN[] = {
    CONFIG_TEXT_NULL("FI", 0x01, ATTR_NONE, &owner_camera, 7),
    CONFIG_NUM("RR", TYPE_HEX, 0x10, ATTR_NONE, -1, &owner_camera, 4),
    CONFIG_TEXT_NONE("GR", 0x01, ATTR_NONE, &owner_camera, 3),
    CONFIG_NUM("SW", TYPE_HEX, 0x05, ATTR_NONE, -1, &owner_camera, 5),
    CONFIG_NUM("WR", TYPE_HEX, 0x10, ATTR_NONE, -1, &owner_camera, 6),
    CONFIG_NUM("CV", TYPE_HEX, 0x01, ATTR_NONE, -1, &owner_camera, 8),
    CONFIG_NUM("CR", TYPE_HEX, 0x01, ATTR_NONE, -1, &owner_camera, 9),
    CONFIG_TEXT_NULL("MO", 0x01, ATTR_NONE, &owner_camera, 11),
    CONFIG_NUM("TR", TYPE_HEX, 0x01, ATTR_NONE, -1, &owner_capture, 1),
    CONFIG_NUM("TS", TYPE_HEX, 0x01, ATTR_NONE, -1, &owner_capture, 2),
    CONFIG_NUM("TI", TYPE_INT, 0x10, ATTR_NONE, -1, &owner_capture, 3),
};
// The first three rows belong to owner_camera and the five from EN on to owner_protocol. Together
// with paramsIMSN and BM in paramsFWIM they use the camera indexes 0 to 11 completely. XE's
// default of 65535 is above the signed 16-bit range.
Parameter paramsIMCP[] = {
    CONFIG_NUM("TM", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_camera, 0),
    CONFIG_NUM("ME", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_camera, 1),
    CONFIG_NUM("XE", TYPE_INT, 0x2F, ATTR_NONE, 65535, &owner_camera, 2),
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_protocol, 2),
    CONFIG_NUM("WS", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_protocol, 3),
    CONFIG_NUM("HS", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_protocol, 4),
    CONFIG_NUM("WL", TYPE_INT, 0x2F, ATTR_NONE, -1, &owner_protocol, 5),
    CONFIG_NUM("HL", TYPE_INT, 0x2F, ATTR_NONE, -1, &owner_protocol, 6),
};
// All three rows are TYPE_HEX with the actions value 0x05 and a default of -1. CC here is
// unrelated to the CC rows of the CMHD and SYUKRO tables.
Parameter paramsIMTS[] = {
    CONFIG_NUM("P0", TYPE_HEX, 0x05, ATTR_NONE, -1, &owner_tc35874x, 0),
    CONFIG_NUM("P1", TYPE_HEX, 0x05, ATTR_NONE, -1, &owner_tc35874x, 1),
    CONFIG_NUM("CC", TYPE_HEX, 0x05, ATTR_NONE, -1, &owner_tc35874x, 2),
};
// The last five rows have the actions value 0x10, in contrast to the 0x2F of the first three. P1
// to P4 also exist in paramsRDCM, where they belong to owner_userEvent with the indexes 1 to 4,
// while here they are 5 to 8 of owner_cmd.
Parameter paramsFWCM[] = {
    CONFIG_NUM("OE", TYPE_UINT, 0x2F, ATTR_NONE, 0, &owner_cmd, 0),
    CONFIG_NUM("OR", TYPE_UINT, 0x2F, ATTR_NONE, 0, &owner_cmd, 1),
    CONFIG_NUM("CT", TYPE_UINT, 0x2F, ATTR_NONE, 5000, &owner_cmd, 2),
    CONFIG_NUM("ID", TYPE_INT, 0x10, ATTR_NONE, 0, &owner_cmd, 4),
    CONFIG_NUM("P1", TYPE_INT, 0x10, ATTR_NONE, 0, &owner_cmd, 5),
    CONFIG_NUM("P2", TYPE_INT, 0x10, ATTR_NONE, 0, &owner_cmd, 6),
    CONFIG_NUM("P3", TYPE_INT, 0x10, ATTR_NONE, 0, &owner_cmd, 7),
    CONFIG_NUM("P4", TYPE_INT, 0x10, ATTR_NONE, 0, &owner_cmd, 8),
};
// MR, ID and IM take the decoder indexes 11, 9 and 10, in that order. The three hidden rows
// restart at 0 because they belong to owner_firmware.
Parameter paramsFWTS[] = {
    CONFIG_NUM("MR", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 11),
    CONFIG_NUM("ID", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 9),
    CONFIG_NUM("IM", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_decoder, 10),
    CONFIG_NUM("PS", TYPE_INT, 0x05, ATTR_HIDDEN, -1, &owner_firmware, 0),
    CONFIG_NUM("DS", TYPE_INT, 0x05, ATTR_HIDDEN, -1, &owner_firmware, 1),
    CONFIG_NUM("SC", TYPE_INT, 0x05, ATTR_HIDDEN, -1, &owner_firmware, 2),
};
// Collects the rows of three small owners, each numbered from 0, so the index 0 occurs three times
// without a clash. TF defaults to 250000, which needs more than 16 bits.
Parameter paramsFWHW[] = {
    CONFIG_NUM("WT", TYPE_INT, 0x2F, ATTR_NONE, 5, &owner_wdt, 0),
    CONFIG_NUM("TF", TYPE_INT, 0x2F, ATTR_NONE, 250000, &owner_target, 0),
    CONFIG_NUM("TB", TYPE_INT, 0x2F, ATTR_NONE, 100, &owner_target, 1),
    CONFIG_NUM("TO", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_target, 2),
    CONFIG_NUM("RD", TYPE_INT, 0x2F, ATTR_NONE, 50, &owner_input, 0),
    CONFIG_NUM("PD", TYPE_INT, 0x2F, ATTR_NONE, 25, &owner_input, 1),
};
// The first twelve rows have the actions value 0x2D, which is 0x2F without bit 0x02, and fill the
// decoder indexes 220 to 231, with DD at 226 out of line. BH and BB are the only deprecated rows
// in the tree with 0x07 in place of 0x0F. BM belongs to owner_camera. DW and DH are a pair with
// the defaults 1280 and 960, a ratio of 4 to 3.
Parameter paramsFWIM[] = {
    CONFIG_NUM("DI", TYPE_INT, 0x2D, ATTR_NONE, 0, &owner_decoder, 220),
    CONFIG_NUM("NI", TYPE_INT, 0x2D, ATTR_NONE, 0, &owner_decoder, 221),
    CONFIG_NUM("CI", TYPE_INT, 0x2D, ATTR_NONE, 0, &owner_decoder, 222),
    CONFIG_NUM("DD", TYPE_INT, 0x2D, ATTR_NONE, 0, &owner_decoder, 226),
    CONFIG_NUM("TI", TYPE_INT, 0x2D, ATTR_NONE, 0, &owner_decoder, 223),
    CONFIG_NUM("RI", TYPE_INT, 0x2D, ATTR_NONE, 0, &owner_decoder, 224),
    CONFIG_NUM("SI", TYPE_INT, 0x2D, ATTR_NONE, 0, &owner_decoder, 225),
    CONFIG_NUM("X1", TYPE_INT, 0x2D, ATTR_NONE, 0, &owner_decoder, 227),
    CONFIG_NUM("X2", TYPE_INT, 0x2D, ATTR_NONE, 0, &owner_decoder, 228),
    CONFIG_NUM("X3", TYPE_INT, 0x2D, ATTR_NONE, 0, &owner_decoder, 229),
    CONFIG_NUM("X4", TYPE_INT, 0x2D, ATTR_NONE, 0, &owner_decoder, 230),
    CONFIG_NUM("DF", TYPE_INT, 0x2D, ATTR_NONE, 0, &owner_decoder, 231),
    CONFIG_NUM("MH", TYPE_INT, 0x07, ATTR_NONE, 0, &owner_decoder, 268),
    CONFIG_NUM("MV", TYPE_INT, 0x07, ATTR_NONE, 0, &owner_decoder, 269),
    CONFIG_NUM("BH", TYPE_INT, 0x07, ATTR_DEPRECATED, -1, &owner_decoder, 270),
    CONFIG_NUM("BB", TYPE_INT, 0x07, ATTR_DEPRECATED, -1, &owner_decoder, 271),
    CONFIG_NUM("BM", TYPE_INT, 0x2F, ATTR_NONE, -1, &owner_camera, 10),
    CONFIG_TEXT_NONE("DC", 0x10, ATTR_NONE, &owner_decoder, 288),
    CONFIG_NUM("DW", TYPE_INT, 0x2F, ATTR_NONE, 1280, &owner_decoder, 289),
    CONFIG_NUM("DH", TYPE_INT, 0x2F, ATTR_NONE, 960, &owner_decoder, 290),
};
// Eight of the eleven rows have the actions value 0x01. The exceptions are BV with 0x2F, IS with
// 0x10 and OV with 0x2D, and OV is also the one row of another owner, owner_main. The readerInfo
// indexes are mixed, with 16, 7 and 18 in a row, so take each from the owner's list.
Parameter paramsRDFW[] = {
    CONFIG_NUM("MJ", TYPE_INT, 0x01, ATTR_NONE, 0, &owner_readerInfo, 3),
    CONFIG_NUM("MN", TYPE_INT, 0x01, ATTR_NONE, 0, &owner_readerInfo, 4),
    CONFIG_TEXT_NULL("BU", 0x01, ATTR_NONE, &owner_readerInfo, 5),
    CONFIG_TEXT_NULL("OP", 0x01, ATTR_NONE, &owner_readerInfo, 6),
    CONFIG_TEXT_NULL("VS", 0x01, ATTR_NONE, &owner_readerInfo, 8),
    CONFIG_TEXT("BV", 0x2F, ATTR_NONE, "", &owner_readerInfo, 9),
    CONFIG_TEXT_NULL("TY", 0x01, ATTR_NONE, &owner_readerInfo, 16),
    CONFIG_TEXT_NULL("DV", 0x01, ATTR_NONE, &owner_readerInfo, 7),
    CONFIG_TEXT_NULL("FT", 0x01, ATTR_NONE, &owner_readerInfo, 18),
    CONFIG_TEXT_NONE("IS", 0x10, ATTR_HIDDEN, &owner_readerInfo, 10),
    CONFIG_NUM("OV", TYPE_INT, 0x2D, ATTR_HIDDEN, 0, &owner_main, 5),
};
// SN here is index 1 of owner_readerInfo, and the SN of paramsRDRR is index 2. They are two values
// with the same code, and their actions values differ too (0x01 and 0x05).
Parameter paramsRDCP[] = {
    CONFIG_TEXT_NULL("RV", 0x01, ATTR_NONE, &owner_readerInfo, 0),
    CONFIG_TEXT_NULL("SN", 0x01, ATTR_NONE, &owner_readerInfo, 1),
};
// The actions value varies from row to row: 0x05 for SN, 0x07 for MD, DD and PN, 0x2F for IS, 0x10
// for RF and 0x01 for the rest. Check it when copying a line. RF belongs to owner_fileCommands and
// not to owner_readerInfo.
Parameter paramsRDRR[] = {
    CONFIG_TEXT_NULL("SN", 0x05, ATTR_NONE, &owner_readerInfo, 2),
    CONFIG_NUM("ID", TYPE_INT, 0x01, ATTR_NONE, 0, &owner_readerInfo, 11),
    CONFIG_NUM("HR", TYPE_BYT, 0x01, ATTR_NONE, 0, &owner_readerInfo, 12),
    CONFIG_TEXT_NONE("MD", 0x07, ATTR_NONE, &owner_readerInfo, 13),
    CONFIG_TEXT_NONE("MT", 0x01, ATTR_NONE, &owner_readerInfo, 14),
    CONFIG_TEXT_NONE("IS", 0x2F, ATTR_NONE, &owner_readerInfo, 15),
    CONFIG_TEXT_NONE("DD", 0x07, ATTR_NONE, &owner_readerInfo, 17),
    CONFIG_TEXT_NONE("LI", 0x01, ATTR_HIDDEN, &owner_readerInfo, 23),
    CONFIG_TEXT_NONE("PN", 0x07, ATTR_NONE, &owner_readerInfo, 24),
    CONFIG_NUM("CO", TYPE_INT, 0x01, ATTR_NONE, 0, &owner_readerInfo, 25),
    CONFIG_NUM("RF", TYPE_INT, 0x10, ATTR_NONE, -1, &owner_fileCommands, 21),
};
// All 29 rows have the actions value 0x3F and the default 0. Four are TYPE_BYT and the others
// TYPE_BIT, so those four take a byte type where their neighbours take a bit. Their indexes go
// across the listing: F0 and F1 are 34 and 35, P0 and P1 are 36 and 37, though the rows are in the
// order F0, P0, F1, P1. The numbering has gaps, for example from 1 to 4 after S0.
Parameter paramsRDQD[] = {
    CONFIG_NUM("S0", TYPE_BIT, 0x3F, ATTR_NONE, 0, &owner_qualData, 1),
    CONFIG_NUM("N1", TYPE_BIT, 0x3F, ATTR_NONE, 0, &owner_qualData, 4),
    CONFIG_NUM("L1", TYPE_BIT, 0x3F, ATTR_NONE, 0, &owner_qualData, 5),
    CONFIG_NUM("N0", TYPE_BIT, 0x3F, ATTR_NONE, 0, &owner_qualData, 6),
    CONFIG_NUM("L0", TYPE_BIT, 0x3F, ATTR_NONE, 0, &owner_qualData, 7),
    CONFIG_NUM("RS", TYPE_BIT, 0x3F, ATTR_NONE, 0, &owner_qualData, 8),
    CONFIG_NUM("US", TYPE_BIT, 0x3F, ATTR_NONE, 0, &owner_qualData, 9),
    CONFIG_NUM("TG", TYPE_BIT, 0x3F, ATTR_NONE, 0, &owner_qualData, 10),
    CONFIG_NUM("LD", TYPE_BIT, 0x3F, ATTR_NONE, 0, &owner_qualData, 11),
    CONFIG_NUM("IL", TYPE_BIT, 0x3F, ATTR_NONE, 0, &owner_qualData, 12),
    CONFIG_NUM("SP", TYPE_BIT, 0x3F, ATTR_NONE, 0, &owner_qualData, 13),
    CONFIG_NUM("SD", TYPE_BIT, 0x3F, ATTR_NONE, 0, &owner_qualData, 14),
    CONFIG_NUM("TR", TYPE_BIT, 0x3F, ATTR_NONE, 0, &owner_qualData, 15),
    CONFIG_NUM("B1", TYPE_BIT, 0x3F, ATTR_NONE, 0, &owner_qualData, 16),
    CONFIG_NUM("B2", TYPE_BIT, 0x3F, ATTR_NONE, 0, &owner_qualData, 17),
    CONFIG_NUM("BL", TYPE_BIT, 0x3F, ATTR_NONE, 0, &owner_qualData, 18),
    CONFIG_NUM("AF", TYPE_BIT, 0x3F, ATTR_NONE, 0, &owner_qualData, 19),
    CONFIG_NUM("WT", TYPE_BIT, 0x3F, ATTR_NONE, 0, &owner_qualData, 20),
    CONFIG_NUM("BT", TYPE_BIT, 0x3F, ATTR_NONE, 0, &owner_qualData, 21),
    CONFIG_NUM("DL", TYPE_BIT, 0x3F, ATTR_NONE, 0, &owner_qualData, 22),
    CONFIG_NUM("WL", TYPE_BIT, 0x3F, ATTR_NONE, 0, &owner_qualData, 23),
    CONFIG_NUM("C0", TYPE_BIT, 0x3F, ATTR_NONE, 0, &owner_qualData, 25),
    CONFIG_NUM("C1", TYPE_BIT, 0x3F, ATTR_NONE, 0, &owner_qualData, 26),
    CONFIG_NUM("BA", TYPE_BIT, 0x3F, ATTR_NONE, 0, &owner_qualData, 27),
    CONFIG_NUM("F0", TYPE_BYT, 0x3F, ATTR_NONE, 0, &owner_qualData, 34),
    CONFIG_NUM("P0", TYPE_BYT, 0x3F, ATTR_NONE, 0, &owner_qualData, 36),
    CONFIG_NUM("F1", TYPE_BYT, 0x3F, ATTR_NONE, 0, &owner_qualData, 35),
    CONFIG_NUM("P1", TYPE_BYT, 0x3F, ATTR_NONE, 0, &owner_qualData, 37),
    CONFIG_NUM("IS", TYPE_BIT, 0x3F, ATTR_NONE, 0, &owner_qualData, 32),
};
// Three rows with three owners. VB is index 0 of owner_configMgr, whose other indexes are in
// paramsRDCM, and is not the VB of paramsFBGR or paramsFBIN.
Parameter paramsRDFB[] = {
    CONFIG_NUM("VB", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_configMgr, 0),
    CONFIG_NUM("SM", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_main, 2),
    CONFIG_TEXT_NONE("EL", 0x10, ATTR_NONE, &owner_fileCommands, 22),
};
// SE and SD are the current names of the values that paramsVZST lists as deprecated, so both
// tables must keep the defaults 1 and 500. OB is a deprecated name for MD of paramsVZOP and shares
// index 216 with FT of paramsRDPM.
Parameter paramsRDST[] = {
    CONFIG_NUM("SE", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_stand, 0),
    CONFIG_NUM("SD", TYPE_INT, 0x2F, ATTR_NONE, 500, &owner_validate, 4),
    CONFIG_NUM("SB", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_stand, 1),
    CONFIG_NUM("OB", TYPE_INT, 0x0F, ATTR_HIDDEN | ATTR_DEPRECATED, 0, &owner_decoder, 216),
};
// FT breaks the run of owner_stand indexes 2, 4 and 5: it goes to decoder index 216, the value of
// MD in paramsVZOP. All four rows are deprecated, but only FT has another row for its value.
Parameter paramsRDPM[] = {
    CONFIG_NUM("OT", TYPE_INT, 0x0F, ATTR_DEPRECATED, 1, &owner_stand, 2),
    CONFIG_NUM("FT", TYPE_INT, 0x0F, ATTR_DEPRECATED, 0, &owner_decoder, 216),
    CONFIG_NUM("OD", TYPE_INT, 0x0F, ATTR_DEPRECATED, 600, &owner_stand, 4),
    CONFIG_NUM("FD", TYPE_INT, 0x0F, ATTR_DEPRECATED, 0, &owner_stand, 5),
};
// IO and QD are served by owner_agc with the indexes 53 and 54, next to the 55 used by DR in
// paramsAGDP. AC is deprecated and has no second row for its value.
Parameter paramsRDIL[] = {
    CONFIG_NUM("LO", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_illum, 0),
    CONFIG_NUM("MB", TYPE_INT, 0x2F, ATTR_NONE, 100, &owner_illum, 1),
    CONFIG_NUM("IO", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_agc, 53),
    CONFIG_NUM("QD", TYPE_INT, 0x2F, ATTR_NONE, 250, &owner_agc, 54),
    CONFIG_NUM("AC", TYPE_INT, 0x0F, ATTR_DEPRECATED, -1, &owner_illum, 2),
};
// EB is the only row with 0x2F; the others have 0x10. Four owners share the table, so one
// sub-category leads to quite different modules. RC and PL are the rows behind RD CM RC and RD CM
// PL, served by configStore_recover and configStore_platformCommand: the first ends in a reboot,
// the second stores or deletes a custom default.
Parameter paramsRDCM[] = {
    CONFIG_NUM("EV", TYPE_INT, 0x10, ATTR_NONE, 0, &owner_userEvent, 0),
    CONFIG_NUM("P1", TYPE_INT, 0x10, ATTR_NONE, 0, &owner_userEvent, 1),
    CONFIG_NUM("P2", TYPE_INT, 0x10, ATTR_NONE, 0, &owner_userEvent, 2),
    CONFIG_NUM("P3", TYPE_INT, 0x10, ATTR_NONE, 0, &owner_userEvent, 3),
    CONFIG_NUM("P4", TYPE_INT, 0x10, ATTR_NONE, 0, &owner_userEvent, 4),
    CONFIG_TEXT_NULL("S1", 0x10, ATTR_NONE, &owner_userEvent, 5),
    CONFIG_TEXT_NULL("BD", 0x10, ATTR_NONE, &owner_main, 6),
    CONFIG_TEXT_NONE("DL", 0x10, ATTR_NONE, &owner_fileCommands, 18),
    CONFIG_TEXT_NONE("CL", 0x10, ATTR_NONE, &owner_fileCommands, 19),
    CONFIG_TEXT_NONE("RL", 0x10, ATTR_NONE, &owner_fileCommands, 20),
    CONFIG_TEXT_NONE("RB", 0x10, ATTR_NONE, &owner_main, 7),
    CONFIG_TEXT_NONE("FC", 0x10, ATTR_NONE, &owner_fileCommands, 0),
    CONFIG_TEXT_NULL("RC", 0x10, ATTR_NONE, &owner_configMgr, 1),
    CONFIG_NUM("EB", TYPE_INT, 0x2F, ATTR_HIDDEN, 0, &owner_configMgr, 2),
    CONFIG_TEXT_NONE("PL", 0x10, ATTR_NONE, &owner_configMgr, 3),
    CONFIG_NUM("LS", TYPE_INT, 0x10, ATTR_HIDDEN, -1, &owner_configMgr, 4),
    CONFIG_TEXT_NONE("LK", 0x10, ATTR_HIDDEN, &owner_configMgr, 5),
};
// All six rows belong to owner_fileCommands with the actions value 0x10 and use the indexes 2 to
// 7, with FN at 7 before RB at 6. RB here is a number and not the RB of paramsRDCM, which is index
// 7 of owner_main.
Parameter paramsRDFS[] = {
    CONFIG_NUM("FM", TYPE_INT, 0x10, ATTR_NONE, -1, &owner_fileCommands, 2),
    CONFIG_NUM("SZ", TYPE_INT, 0x10, ATTR_NONE, 0, &owner_fileCommands, 3),
    CONFIG_NUM("BA", TYPE_INT, 0x10, ATTR_NONE, 0, &owner_fileCommands, 4),
    CONFIG_NUM("CR", TYPE_INT, 0x10, ATTR_NONE, -1, &owner_fileCommands, 5),
    CONFIG_TEXT_NONE("FN", 0x10, ATTR_NONE, &owner_fileCommands, 7),
    CONFIG_NUM("RB", TYPE_INT, 0x10, ATTR_NONE, 0, &owner_fileCommands, 6),
};
// A single text row made with CONFIG_TEXT_NULL, which has no place for a default. A factory text
// would need CONFIG_TEXT.
Parameter paramsRDOF[] = {
    CONFIG_TEXT_NULL("LE", 0x2F, ATTR_NONE, &owner_readerEmitter, 0),
};
// T1 to T3 have the indexes 1 to 3 and MD has 0, so here digit and index agree. T1 defaults to 1,
// the other two to 0.
Parameter paramsRDTC[] = {
    CONFIG_NUM("MD", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_triggerCtrl, 0),
    CONFIG_NUM("T1", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_triggerCtrl, 1),
    CONFIG_NUM("T2", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_triggerCtrl, 2),
    CONFIG_NUM("T3", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_triggerCtrl, 3),
};
// BI and BP are hidden doubles of the rows in paramsFBIN, with the same output indexes 0 and 3 and
// the defaults 0 and 1. They are not deprecated and have the full 0x2F. VB, NV, FV and VN are the
// current names for the four values that paramsFBVB lists as deprecated. GR is the one row with
// 0x10.
Parameter paramsFBGR[] = {
    CONFIG_NUM("BI", TYPE_INT, 0x2F, ATTR_HIDDEN, 0, &owner_output, 0),
    CONFIG_NUM("BP", TYPE_INT, 0x2F, ATTR_HIDDEN, 1, &owner_output, 3),
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_feedback, 0),
    CONFIG_NUM("BE", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_feedback, 1),
    CONFIG_NUM("HT", TYPE_INT, 0x2F, ATTR_NONE, 100, &owner_feedback, 2),
    CONFIG_NUM("FQ", TYPE_INT, 0x2F, ATTR_NONE, 2730, &owner_feedback, 3),
    CONFIG_NUM("VO", TYPE_INT, 0x2F, ATTR_NONE, 100, &owner_feedback, 4),
    CONFIG_NUM("NT", TYPE_INT, 0x2F, ATTR_NONE, 80, &owner_feedback, 5),
    CONFIG_NUM("FT", TYPE_INT, 0x2F, ATTR_NONE, 20, &owner_feedback, 6),
    CONFIG_NUM("NB", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_feedback, 7),
    CONFIG_NUM("GR", TYPE_INT, 0x10, ATTR_NONE, -1, &owner_feedback, 8),
    CONFIG_NUM("KD", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_feedback, 9),
    CONFIG_NUM("KN", TYPE_INT, 0x2F, ATTR_NONE, 100, &owner_feedback, 10),
    CONFIG_NUM("KF", TYPE_INT, 0x2F, ATTR_NONE, 20, &owner_feedback, 11),
    CONFIG_NUM("KM", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_feedback, 12),
    CONFIG_NUM("VB", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_feedback, 28),
    CONFIG_NUM("NV", TYPE_INT, 0x2F, ATTR_NONE, 80, &owner_feedback, 29),
    CONFIG_NUM("FV", TYPE_INT, 0x2F, ATTR_NONE, 20, &owner_feedback, 30),
    CONFIG_NUM("VN", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_feedback, 31),
};
// The CB, CM and ER tables have the same five codes FQ, VO, NT, FT and NB, but each has values of
// its own. Here they are 13 to 17 of owner_feedback.
Parameter paramsFBCB[] = {
    CONFIG_NUM("FQ", TYPE_INT, 0x2F, ATTR_NONE, 2800, &owner_feedback, 13),
    CONFIG_NUM("VO", TYPE_INT, 0x2F, ATTR_NONE, 100, &owner_feedback, 14),
    CONFIG_NUM("NT", TYPE_INT, 0x2F, ATTR_NONE, 80, &owner_feedback, 15),
    CONFIG_NUM("FT", TYPE_INT, 0x2F, ATTR_NONE, 20, &owner_feedback, 16),
    CONFIG_NUM("NB", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_feedback, 17),
};
// Unlike its two sister tables it belongs to owner_comm, with the indexes 2 to 6. Index 0 of that
// owner is CR in paramsCMGE. VO defaults to 35 here and to 100 in the other two.
Parameter paramsFBCM[] = {
    CONFIG_NUM("FQ", TYPE_INT, 0x2F, ATTR_NONE, 2730, &owner_comm, 2),
    CONFIG_NUM("VO", TYPE_INT, 0x2F, ATTR_NONE, 35, &owner_comm, 3),
    CONFIG_NUM("NT", TYPE_INT, 0x2F, ATTR_NONE, 100, &owner_comm, 4),
    CONFIG_NUM("FT", TYPE_INT, 0x2F, ATTR_NONE, 100, &owner_comm, 5),
    CONFIG_NUM("NB", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_comm, 6),
};
// Continues owner_feedback at 18 to 22, directly after paramsFBCB. NB defaults to 3 here and to 1
// in the sister tables.
Parameter paramsFBER[] = {
    CONFIG_NUM("FQ", TYPE_INT, 0x2F, ATTR_NONE, 2800, &owner_feedback, 18),
    CONFIG_NUM("VO", TYPE_INT, 0x2F, ATTR_NONE, 100, &owner_feedback, 19),
    CONFIG_NUM("NT", TYPE_INT, 0x2F, ATTR_NONE, 200, &owner_feedback, 20),
    CONFIG_NUM("FT", TYPE_INT, 0x2F, ATTR_NONE, 100, &owner_feedback, 21),
    CONFIG_NUM("NB", TYPE_INT, 0x2F, ATTR_NONE, 3, &owner_feedback, 22),
};
// EN defaults to -1, not to the 0 or 1 that EN has in other tables, so code that treats it as a
// plain on or off flag would read the factory value as on.
Parameter paramsFBNM[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, -1, &owner_feedback, 33),
    CONFIG_NUM("HT", TYPE_INT, 0x2F, ATTR_NONE, 10, &owner_feedback, 34),
};
// All four rows are deprecated names for VB, NV, FV and VN of paramsFBGR, indexes 28 to 31. The
// codes differ while the defaults 1, 80, 20 and 1 are the same and have to stay so.
Parameter paramsFBVB[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x0F, ATTR_DEPRECATED, 1, &owner_feedback, 28),
    CONFIG_NUM("NT", TYPE_INT, 0x0F, ATTR_DEPRECATED, 80, &owner_feedback, 29),
    CONFIG_NUM("FT", TYPE_INT, 0x0F, ATTR_DEPRECATED, 20, &owner_feedback, 30),
    CONFIG_NUM("NB", TYPE_INT, 0x0F, ATTR_DEPRECATED, 1, &owner_feedback, 31),
};
// Rows of owner_output and owner_feedback are mixed. BI and BP are also listed, hidden, in
// paramsFBGR. VO is listed last but has output index 2, between BE and BP in the numbering. AI is
// the second of the two rows with ATTR_LOCK_EXCEPTION.
Parameter paramsFBIN[] = {
    CONFIG_NUM("BI", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_output, 0),
    CONFIG_NUM("BE", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_output, 1),
    CONFIG_NUM("BP", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_output, 3),
    CONFIG_NUM("VB", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_output, 4),
    CONFIG_TEXT_NULL("GC", 0x2F, ATTR_NONE, &owner_feedback, 35),
    CONFIG_NUM("DC", TYPE_INT, 0x2F, ATTR_NONE, 3, &owner_output, 5),
    CONFIG_TEXT_NONE("AI", 0x10, ATTR_LOCK_EXCEPTION, &owner_feedback, 36),
    CONFIG_NUM("P1", TYPE_INT, 0x10, ATTR_NONE, 0, &owner_feedback, 37),
    CONFIG_NUM("QM", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_feedback, 38),
    CONFIG_NUM("VO", TYPE_INT, 0x2F, ATTR_NONE, 100, &owner_output, 2),
};
// AL and IL take no default argument. They differ in the actions value, 0x2F for AL and 0x01 for
// IL.
Parameter paramsLAIN[] = {
    CONFIG_TEXT_NONE("AL", 0x2F, ATTR_NONE, &owner_language, 0),
    CONFIG_TEXT_NONE("IL", 0x01, ATTR_NONE, &owner_language, 1),
};
// Index and position agree for the first 21 rows, 0 to 20, and the final TM goes to owner_decoder
// with index 8. XI (index 7, default 6) is also reached by the deprecated MB in paramsAGCR, so a
// new default for XI has to be entered there too. Inserting a motion row means adding index 21,
// not renumbering.
Parameter paramsMDPM[] = {
    CONFIG_NUM("NG", TYPE_INT, 0x2F, ATTR_NONE, 2, &owner_motion, 0),
    CONFIG_NUM("XG", TYPE_INT, 0x2F, ATTR_NONE, 42, &owner_motion, 1),
    CONFIG_NUM("IG", TYPE_INT, 0x2F, ATTR_NONE, 25, &owner_motion, 2),
    CONFIG_NUM("NE", TYPE_INT, 0x2F, ATTR_NONE, 299, &owner_motion, 3),
    CONFIG_NUM("XE", TYPE_INT, 0x2F, ATTR_NONE, 10000, &owner_motion, 4),
    CONFIG_NUM("IE", TYPE_INT, 0x2F, ATTR_NONE, 5000, &owner_motion, 5),
    CONFIG_NUM("NI", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_motion, 6),
    CONFIG_NUM("XI", TYPE_INT, 0x2F, ATTR_NONE, 6, &owner_motion, 7),
    CONFIG_NUM("II", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_motion, 8),
    CONFIG_NUM("NL", TYPE_INT, 0x2F, ATTR_NONE, 35, &owner_motion, 9),
    CONFIG_NUM("XL", TYPE_INT, 0x2F, ATTR_NONE, 70, &owner_motion, 10),
    CONFIG_NUM("PL", TYPE_INT, 0x2F, ATTR_NONE, 15, &owner_motion, 11),
    CONFIG_NUM("TL", TYPE_INT, 0x2F, ATTR_NONE, 5, &owner_motion, 12),
    CONFIG_NUM("BT", TYPE_INT, 0x2F, ATTR_NONE, 8, &owner_motion, 13),
    CONFIG_NUM("IC", TYPE_INT, 0x2F, ATTR_NONE, 5, &owner_motion, 14),
    CONFIG_NUM("DT", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_motion, 15),
    CONFIG_NUM("ET", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_motion, 16),
    CONFIG_NUM("SD", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_motion, 17),
    CONFIG_NUM("DR", TYPE_INT, 0x2F, ATTR_NONE, 800, &owner_motion, 18),
    CONFIG_NUM("DI", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_motion, 19),
    CONFIG_NUM("AT", TYPE_INT, 0x2F, ATTR_NONE, 500, &owner_motion, 20),
    CONFIG_NUM("TM", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_decoder, 8),
};
// ET is the current name of the value that the deprecated ET in paramsVZIM also reaches. The other
// four rows have no double.
Parameter paramsENIM[] = {
    CONFIG_NUM("ET", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_encoder, 0),
    CONFIG_NUM("JQ", TYPE_INT, 0x2F, ATTR_NONE, 100, &owner_encoder, 1),
    CONFIG_NUM("JS", TYPE_INT, 0x2F, ATTR_NONE, 30, &owner_encoder, 2),
    CONFIG_NUM("SF", TYPE_INT, 0x2F, ATTR_NONE, 2, &owner_encoder, 3),
    CONFIG_NUM("DD", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_encoder, 4),
};
// DM and SC have the indexes 7 and 8 but are listed before RS with 3. US belongs to
// owner_fileCommands, where 23 is the highest index in the tree. SI names a file, .default.js, as
// its factory text.
Parameter paramsJSPM[] = {
    CONFIG_NUM("EN", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_jse, 0),
    CONFIG_TEXT("SI", 0x2F, ATTR_NONE, ".default.js", &owner_jse, 1),
    CONFIG_NUM("AP", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_jse, 2),
    CONFIG_NUM("DM", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_jse, 7),
    CONFIG_NUM("SC", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_jse, 8),
    CONFIG_NUM("RS", TYPE_INT, 0x2F, ATTR_NONE, 2048, &owner_jse, 3),
    CONFIG_NUM("IT", TYPE_INT, 0x2F, ATTR_NONE, 1000, &owner_jse, 4),
    CONFIG_NUM("MM", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_jse, 5),
    CONFIG_NUM("PM", TYPE_INT, 0x2F, ATTR_NONE, 0, &owner_jse, 6),
    CONFIG_NUM("US", TYPE_INT, 0x2F, ATTR_NONE, 1, &owner_fileCommands, 23),
};
// RS is not the RS of paramsJSPM: this one is index 11 with the actions value 0x10 and the default
// 0, that one is index 3 with 0x2F and the default 2048. Both rows here have 0x10.
Parameter paramsJSCM[] = {
    CONFIG_TEXT_NONE("ES", 0x10, ATTR_NONE, &owner_jse, 12),
    CONFIG_NUM("RS", TYPE_INT, 0x10, ATTR_NONE, 0, &owner_jse, 11),
};

// CONFIG_EMPTY gives the sub-category a code and no parameter table, so code that walks the tree
// must cope with a sub-category without rows.
SubCategory subCatsBT[] = {
    CONFIG_EMPTY("RD"),
};
// The order here is the order in which the parameter tables above are visited at start-up and in
// listings. A params table has no effect until a row like these names it, because the unnamed
// namespace hides it from other files.
SubCategory subCatsCM[] = {
    CONFIG_SUBCAT("GE", paramsCMGE),
    CONFIG_SUBCAT("MO", paramsCMMO),
    CONFIG_SUBCAT("SE", paramsCMSE),
    CONFIG_SUBCAT("UB", paramsCMUB),
    CONFIG_SUBCAT("CP", paramsCMCP),
    CONFIG_SUBCAT("HD", paramsCMHD),
    CONFIG_SUBCAT("UK", paramsCMUK),
    CONFIG_SUBCAT("UN", paramsCMUN),
    CONFIG_SUBCAT("UP", paramsCMUP),
    CONFIG_SUBCAT("IP", paramsCMIP),
    CONFIG_SUBCAT("UV", paramsCMUV),
    CONFIG_SUBCAT("UC", paramsCMUC),
};
// ES takes its content from configCommandListPMES and not from a params table, so a walk over
// Parameter rows does not cover it in the same way as SB and SM.
SubCategory subCatsPM[] = {
    CONFIG_COMMAND_LIST("ES", configCommandListPMES),
    CONFIG_SUBCAT("SB", paramsPMSB),
    CONFIG_SUBCAT("SM", paramsPMSM),
};
SubCategory subCatsST[] = {
    CONFIG_SUBCAT("FS", paramsSTFS),
};
SubCategory subCatsFC[] = {
    CONFIG_SUBCAT("TS", paramsFCTS),
};
// CR is placed first, so its deprecated names for the bypass and fixed values are met before BY
// and FX, which hold the current rows. Sub-category codes are unique within a category only: CP,
// TM and MO have other meanings elsewhere.
SubCategory subCatsAG[] = {
    CONFIG_SUBCAT("CR", paramsAGCR),
    CONFIG_SUBCAT("TM", paramsAGTM),
    CONFIG_SUBCAT("BY", paramsAGBY),
    CONFIG_SUBCAT("FX", paramsAGFX),
    CONFIG_SUBCAT("CP", paramsAGCP),
    CONFIG_SUBCAT("DP", paramsAGDP),
    CONFIG_SUBCAT("NO", paramsAGNO),
    CONFIG_SUBCAT("CD", paramsAGCD),
    CONFIG_SUBCAT("MO", paramsAGMO),
};
// DP and OP show why the category has to be known first: DP also exists in AG and OP in PK, with
// quite different tables behind them.
SubCategory subCatsVZ[] = {
    CONFIG_SUBCAT("DP", paramsVZDP),
    CONFIG_SUBCAT("DT", paramsVZDT),
    CONFIG_SUBCAT("OP", paramsVZOP),
    CONFIG_SUBCAT("VA", paramsVZVA),
    CONFIG_SUBCAT("IM", paramsVZIM),
    CONFIG_SUBCAT("TP", paramsVZTP),
    CONFIG_SUBCAT("ST", paramsVZST),
};
SubCategory subCatsSC[] = {
    CONFIG_SUBCAT("SP", paramsSCSP),
};
// The codes have four characters here, in step with the 4 in the SY row of configCategories. A
// shorter code would not fit that length, so new entries must have exactly four.
SubCategory subCatsSY[] = {
    CONFIG_SUBCAT("AZTC", paramsSYAZTC),
    CONFIG_SUBCAT("B412", paramsSYB412),
    CONFIG_SUBCAT("C128", paramsSYC128),
    CONFIG_SUBCAT("CBAR", paramsSYCBAR),
    CONFIG_SUBCAT("CO11", paramsSYCO11),
    CONFIG_SUBCAT("CO32", paramsSYCO32),
    CONFIG_SUBCAT("CO39", paramsSYCO39),
    CONFIG_SUBCAT("CO93", paramsSYCO93),
    CONFIG_SUBCAT("COMP", paramsSYCOMP),
    CONFIG_SUBCAT("DATM", paramsSYDATM),
    CONFIG_SUBCAT("DTCO", paramsSYDTCO),
    CONFIG_SUBCAT("GS1D", paramsSYGS1D),
    CONFIG_SUBCAT("H2O5", paramsSYH2O5),
    CONFIG_SUBCAT("I2O5", paramsSYI2O5),
    CONFIG_SUBCAT("M2O5", paramsSYM2O5),
    CONFIG_SUBCAT("MSIP", paramsSYMSIP),
    CONFIG_SUBCAT("N2O5", paramsSYN2O5),
    CONFIG_SUBCAT("P417", paramsSYP417),
    CONFIG_SUBCAT("QRCO", paramsSYQRCO),
    CONFIG_SUBCAT("S2O5", paramsSYS2O5),
    CONFIG_SUBCAT("A2O5", paramsSYA2O5),
    CONFIG_SUBCAT("TELP", paramsSYTELP),
    CONFIG_SUBCAT("TRIO", paramsSYTRIO),
    CONFIG_SUBCAT("UPC0", paramsSYUPC0),
    CONFIG_SUBCAT("CODA", paramsSYCODA),
    CONFIG_SUBCAT("CODF", paramsSYCODF),
    CONFIG_SUBCAT("MAXC", paramsSYMAXC),
    CONFIG_SUBCAT("PHCO", paramsSYPHCO),
    CONFIG_SUBCAT("AUPO", paramsSYAUPO),
    CONFIG_SUBCAT("CAPO", paramsSYCAPO),
    CONFIG_SUBCAT("CO49", paramsSYCO49),
    CONFIG_SUBCAT("GDMX", paramsSYGDMX),
    CONFIG_SUBCAT("TRMK", paramsSYTRMK),
    CONFIG_SUBCAT("HAXN", paramsSYHAXN),
    CONFIG_SUBCAT("JAPO", paramsSYJAPO),
    CONFIG_SUBCAT("KIX0", paramsSYKIX0),
    CONFIG_SUBCAT("KOPO", paramsSYKOPO),
    CONFIG_SUBCAT("UKRO", paramsSYUKRO),
    CONFIG_SUBCAT("UPUI", paramsSYUPUI),
    CONFIG_SUBCAT("USIM", paramsSYUSIM),
    CONFIG_SUBCAT("USPL", paramsSYUSPL),
    CONFIG_SUBCAT("USPO", paramsSYUSPO),
};
// OP is the same code as in VZ and leads to another table. The category decides which of the two
// is meant.
SubCategory subCatsPK[] = {
    CONFIG_SUBCAT("OP", paramsPKOP),
};
// The camera values are divided between SN and CP, and one more, BM, is in category FW. Moving a
// row between tables changes the path of its command, not its owner index.
SubCategory subCatsIM[] = {
    CONFIG_SUBCAT("SN", paramsIMSN),
    CONFIG_SUBCAT("CP", paramsIMCP),
    CONFIG_SUBCAT("TS", paramsIMTS),
};
// IS takes its content from configCommandListFWIS, while the four others name params tables. CM
// and IM are category codes as well, which does no harm because the levels are searched
// separately.
SubCategory subCatsFW[] = {
    CONFIG_COMMAND_LIST("IS", configCommandListFWIS),
    CONFIG_SUBCAT("CM", paramsFWCM),
    CONFIG_SUBCAT("TS", paramsFWTS),
    CONFIG_SUBCAT("HW", paramsFWHW),
    CONFIG_SUBCAT("IM", paramsFWIM),
};
// QD is the single sub-category entered with CONFIG_SUBCAT_NO_START_SET. Keep that macro when
// editing the row, since CONFIG_SUBCAT would treat it like its neighbours. FD comes from a command
// list.
SubCategory subCatsRD[] = {
    CONFIG_COMMAND_LIST("FD", configCommandListRDFD),
    CONFIG_SUBCAT("FW", paramsRDFW),
    CONFIG_SUBCAT("CP", paramsRDCP),
    CONFIG_SUBCAT("RR", paramsRDRR),
    CONFIG_SUBCAT_NO_START_SET("QD", paramsRDQD),
    CONFIG_SUBCAT("FB", paramsRDFB),
    CONFIG_SUBCAT("ST", paramsRDST),
    CONFIG_SUBCAT("PM", paramsRDPM),
    CONFIG_SUBCAT("IL", paramsRDIL),
    CONFIG_SUBCAT("CM", paramsRDCM),
    CONFIG_SUBCAT("FS", paramsRDFS),
    CONFIG_SUBCAT("OF", paramsRDOF),
    CONFIG_SUBCAT("TC", paramsRDTC),
};
// GR stands before VB and IN, so its rows come first for the values it shares with them: feedback
// 28 to 31 with VB, output 0 and 3 with IN.
SubCategory subCatsFB[] = {
    CONFIG_SUBCAT("GR", paramsFBGR),
    CONFIG_SUBCAT("CB", paramsFBCB),
    CONFIG_SUBCAT("CM", paramsFBCM),
    CONFIG_SUBCAT("ER", paramsFBER),
    CONFIG_SUBCAT("NM", paramsFBNM),
    CONFIG_SUBCAT("VB", paramsFBVB),
    CONFIG_SUBCAT("IN", paramsFBIN),
};
SubCategory subCatsLA[] = {
    CONFIG_SUBCAT("IN", paramsLAIN),
};
SubCategory subCatsMD[] = {
    CONFIG_SUBCAT("PM", paramsMDPM),
};
SubCategory subCatsEN[] = {
    CONFIG_SUBCAT("IM", paramsENIM),
};
// PM comes before CM, so the settings of owner_jse are visited ahead of the two rows with the
// actions value 0x10.
SubCategory subCatsJS[] = {
    CONFIG_SUBCAT("PM", paramsJSPM),
    CONFIG_SUBCAT("CM", paramsJSCM),
};

} // namespace

// The second argument is the length of the sub-category codes: 2 throughout except for SY, which
// has 4. Category SY, sub-category QRCO, parameter EN thus splits as 2, 4 and 2 characters, and
// CM, SE, BA as 2, 2 and 2. With a wrong length the parameter code would be read from the wrong
// place. The array has to stay outside the unnamed namespace so that other files can link to it.
Category configCategories[] = {
    CONFIG_CATEGORY("BT", 2, subCatsBT),
    CONFIG_CATEGORY("CM", 2, subCatsCM),
    CONFIG_CATEGORY("PM", 2, subCatsPM),
    CONFIG_CATEGORY("ST", 2, subCatsST),
    CONFIG_CATEGORY("FC", 2, subCatsFC),
    CONFIG_CATEGORY("AG", 2, subCatsAG),
    CONFIG_CATEGORY("VZ", 2, subCatsVZ),
    CONFIG_CATEGORY("SC", 2, subCatsSC),
    CONFIG_CATEGORY("SY", 4, subCatsSY),
    CONFIG_CATEGORY("PK", 2, subCatsPK),
    CONFIG_CATEGORY("IM", 2, subCatsIM),
    CONFIG_CATEGORY("FW", 2, subCatsFW),
    CONFIG_CATEGORY("RD", 2, subCatsRD),
    CONFIG_CATEGORY("FB", 2, subCatsFB),
    CONFIG_CATEGORY("LA", 2, subCatsLA),
    CONFIG_CATEGORY("MD", 2, subCatsMD),
    CONFIG_CATEGORY("EN", 2, subCatsEN),
    CONFIG_CATEGORY("JS", 2, subCatsJS),
};

// Worked out from the array itself, 18 at present, so adding a category needs no second edit. In
// C++ a const at namespace scope is private to its file unless an earlier declaration makes it
// extern, so other files depend on such a declaration being seen before this line.
const int configCategoryCount = sizeof configCategories / sizeof configCategories[0];
// clang-format on
