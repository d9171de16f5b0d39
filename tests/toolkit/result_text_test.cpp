// Text forms of decoder results as kxdecode prints them.
#include <gtest/gtest.h>

#include "result_text.h"

namespace {

TEST(ResultText, SymbologyNames) {
    const struct {
        uint32_t symbology, symbologyEx;
        const char *name;
    } cases[] = {
        {1u << 13, 0, "Code128"},
        {1u << 1, 0, "DataMatrix"},
        {(1u << 17) | (1u << 7), 0, "EAN-13+CCA"},
        {1u << 8, 0, "CCB"},
        {0, 1u << 3, "MSI"},
        {0, 1u << 25, "BC412"},
        {0, 0, "unknown"},
        {(1u << 2) | (1u << 25), 0, "QRCode"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(result_symbology_name(c.symbology, c.symbologyEx), c.name);
    }
}

TEST(ResultText, EscapesForLinesAndJson) {
    std::vector<uint8_t> data = {'A', ' ', '\\', '"', 0x1D, 0x00, 0xE9, '\n', '~'};
    EXPECT_EQ(result_escape_text(data), "A \\\\\"\\x1D\\x00\\xE9\\x0A~");
    EXPECT_EQ(result_json_string(std::string(data.begin(), data.end())),
              "A \\\\\\\"\\u001D\\u0000\\u00E9\\u000A~");
    EXPECT_EQ(result_hex(data), "41205C221D00E90A7E");
    EXPECT_EQ(result_hex({}), "");
}

} // namespace
