// Work areas of the result formatting stages (prefixes, configuration strings,
// format template, GS1 element strings, data-match rules, ID documents). Every area is
// overwritten by the stage that uses it; nothing outlives the current result.
#pragma once

#include <stdint.h>

#include "format/id_document.h"

// Sizes shared by the stages.
inline constexpr int32_t kFormatDataMax = 7100;     // data and formatted output
inline constexpr int32_t kFormatConfigMax = 2000;   // resolved configuration string
inline constexpr int32_t kFormatErrorTextMax = 200; // collected error texts, NUL included
inline constexpr int32_t kFormatPrefixMax = 100;    // identifier prefix, NUL included
inline constexpr int32_t kGs1MaxEntries = 10;       // elements found / AIs requested
inline constexpr int32_t kMatchMaxPlaces = 500;     // found places of one search
inline constexpr int32_t kMatchTextMax = 100;       // pattern and texts, NUL included
inline constexpr int32_t kIsoNameSize = 5;          // element name, NUL included
inline constexpr int32_t kIsoValueMax = 50;         // characters of an element value
inline constexpr int32_t kIsoMaxElements = 64;      // elements kept of one message
inline constexpr int32_t kUdiFieldSize = 51;        // UDI element text, NUL included
inline constexpr int32_t kUidMax = 50;              // characters of a UII

// One GS1 element or requested AI: the AI's table row (or the requested number
// for an AI missing from the table), the start and last position of its value.
// Markers: start -1 a value that failed its checks, -2 a requested AI absent
// from the data; last -3 a requested AI that is not in the table.
struct Gs1Entry {
    int32_t row;
    int32_t start;
    int32_t last;
};

struct MatchPlace {
    int32_t first;
    int32_t last;
};

// Elements of an ISO/IEC 15434 message collected for the UID stage.
struct IsoElementList {
    char names[kIsoMaxElements][kIsoNameSize];
    char values[kIsoMaxElements][kIsoValueMax + 1];
    int32_t count;
};

// Element texts of a UDI.
enum UdiField : int32_t {
    UdiLic,
    UdiProduct,
    UdiUnit,
    UdiExpiry,
    UdiMfg,
    UdiLot,
    UdiSerial,
    UdiQuantity,
    UdiSupp1,
    UdiSupp2,
    UdiSupp3,
    UdiPpic,
    UdiDin,
    UdiFieldCount
};

struct FormatState {
    // Configuration string with its escapes undone, followed by the copy of an
    // earlier stage's output (the format template's input).
    uint8_t scratch[kFormatConfigMax + kFormatDataMax + 1];
    char errorText[kFormatErrorTextMax];
    int32_t errorTextLength;

    Gs1Entry gs1Elements[kGs1MaxEntries];
    int32_t gs1ElementCount;
    Gs1Entry gs1Requested[kGs1MaxEntries];
    int32_t gs1RequestedCount;

    MatchPlace places[kMatchMaxPlaces];
    int32_t placeCount;
    uint8_t pattern[kMatchTextMax];
    uint8_t patternWild[kMatchTextMax]; // 1 where the pattern byte is a '*' wildcard
    int32_t patternLength;
    uint8_t actionText[kMatchTextMax];
    int32_t actionTextLength;
    uint8_t letterText[kMatchTextMax];
    int32_t letterTextLength;
    uint8_t work[kFormatDataMax + 1]; // input of the later action groups

    char udi[UdiFieldCount][kUdiFieldSize];
    IsoElementList iso;

    IdWork id; // ID-document records
};
