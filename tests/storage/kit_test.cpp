// The file-system kit on the serial flash's model through the glue and the
// drivers: formatting, files, directories, listing, and what it keeps.
#include "storage_support.h"

namespace {

using namespace storagetest;

class Kit : public KitBoard {};

TEST_F(Kit, AnErasedRegionHoldsNoVolumeUntilFormatted) {
    // This first kitInit is expected to fail, yet it must come before the format: kitFormat names
    // no region and relies on the one set here.
    EXPECT_EQ(kitInit(), flBadFormat);
    EXPECT_EQ(kitMount(), flBadFormat);
    ASSERT_EQ(kitFormat(), flOK);
    EXPECT_EQ(kitInit(), flOK);
    ASSERT_EQ(kitMount(), flOK);
    EXPECT_TRUE(kitList("/").empty());
    FLCheckReport r = kitCheck();
    // The default region is 0xC00000 bytes, and 0xC00000 / 0x10000 gives 192 units of 64 KB.
    EXPECT_EQ(r.units, 192u);
    EXPECT_EQ(r.files, 0u);
}

TEST_F(Kit, FilesSurviveAPowerCycle) {
    ASSERT_EQ(kitInit(), flBadFormat);
    ASSERT_EQ(kitFormat(), flOK);
    ASSERT_EQ(kitMount(), flOK);
    IOreq r{};
    std::vector<FLWchar> d = wide("/fs/");
    r.irPath = d.data();
    ASSERT_EQ(call(FL_MAKE_DIR, r), flOK);
    // At 70000 bytes, b is longer than one 65536-byte unit, so its data has to span units.
    const std::string a = pattern(5000, 1), b = pattern(70000, 2);
    ASSERT_EQ(kitWrite("/fs/a", a), flOK);
    ASSERT_EQ(kitWrite("/fs/b", b), flOK);
    ASSERT_EQ(kitWrite("/fs/empty", ""), flOK);
    powerCycle();
    ASSERT_EQ(kitInit(), flOK);
    ASSERT_EQ(kitMount(), flOK);
    std::string got;
    ASSERT_EQ(kitRead("/fs/a", &got), flOK);
    EXPECT_EQ(got, a);
    ASSERT_EQ(kitRead("/fs/b", &got), flOK);
    EXPECT_EQ(got, b);
    ASSERT_EQ(kitRead("/fs/empty", &got), flOK);
    EXPECT_EQ(got, "");
    EXPECT_EQ(kitList("/fs/"), (std::vector<std::string>{".", "..", "a", "b", "empty"}));
    // The report can be dropped, since kitCheck itself fails the test on a bad status or a
    // reported problem.
    kitCheck();
}

} // namespace
