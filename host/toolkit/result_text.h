// Text forms of decoder results for host tools: the library's symbology
// names, escaped data for a terminal line, JSON strings and hex.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The decoder library's symbology names, indexed by the bit of the result's
// symbology word (first table) or of its extended symbology word (second).
extern const char *const kResultSymbologyNames[32];
extern const char *const kResultSymbologyNamesEx[32];

// Name of a result's symbology: the lowest bit of `symbology` outside the
// composite bits 7-9 names it, a composite component is appended as "+CCA";
// with `symbology` 0 the lowest bit of `symbologyEx`; "unknown" when both are 0.
std::string result_symbology_name(uint32_t symbology, uint32_t symbologyEx);

// Printable ASCII as it is, the backslash as "\\", every other byte as "\xNN".
std::string result_escape_text(const std::vector<uint8_t> &data);

// Contents of a JSON string (without the quotes): quote and backslash
// escaped, control bytes and bytes above 0x7E as \u00NN (read as Latin-1).
std::string result_json_string(const std::string &text);

// Upper-case hexadecimal digits of the bytes, no separators.
std::string result_hex(const std::vector<uint8_t> &data);
