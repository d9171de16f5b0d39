// kxdecode reads a driver's licence from a PDF417 PNG file written by zint
// and prints the ID-document stage's JSON, or its keyboard template output.
#include <gtest/gtest.h>

#include <string>

#include "command_support.h"
#include "support/id_samples.h"
#include "support/temp_dir.h"

namespace {

// A licence sample goes through zint into one PNG, and kxdecode then reads that same file twice,
// each time with another value of setting 800. The first run's JSON is checked at its start, at
// one field and at its end, the second run's output as a whole.
TEST(KxdecodeIdDocument, LicenceAsJsonAndAsTemplate) {
    TempDir dir("kxid");
    const std::string file = dir.file("licence.png");
    int status = 0;
    // With --esc zint turns the escape sequences back into the bytes they stand for. The escaped
    // text must hold no single quote, which would end the shell argument.
    runCommandOutput("zint -b PDF417 --scale=1 --quietzones --esc -o '" + file + "' -d '" +
                         zintEscaped(licenceSample()) + "'",
                     &status);
    ASSERT_EQ(status, 0) << "zint failed";

    const std::string json =
        runCommandOutput(std::string(KXDECODE_PATH) + " --set 800=0x3 '" + file + "'", &status);
    EXPECT_EQ(status, 0) << json;
    EXPECT_EQ(
        json.find(file + ": PDF417: {\"documentType\":\"dl\",\"fullName\":\"DOE,JOHN,ALBERT\""), 0u)
        << json;
    EXPECT_NE(json.find("\"birthDate\":\"01311990\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"subFile\":\"\"} [status 100, stage 2]\n"), std::string::npos) << json;

    const std::string keys =
        runCommandOutput(std::string(KXDECODE_PATH) +
                             " --config 803=0000032832030833070 --set 800=0x1 '" + file + "'",
                         &status);
    EXPECT_EQ(status, 0) << keys;
    EXPECT_EQ(keys, file + ": PDF417: DOE JOHN!1 [status 100, stage 1]\n");
}

} // namespace
