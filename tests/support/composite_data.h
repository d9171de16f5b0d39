// The data of the GS1 composite symbols the tests render: the 2D part's
// element strings as zint takes them, the text that part reads as (with the
// group separator between its fields), and the text of the linear part's
// GTIN 0331234567890.
#pragma once

#include <string>

inline constexpr char kTwoD[] = "[10]ABC123[17]251231";
inline const std::string kTwoDText = std::string("10ABC123") + '\x1d' + "17251231";
inline const std::string kGtinText = "0103312345678903";
