// State of the linear scan-line engine: the shared grey profile and the
// words its samplers read and write, the width estimates, the per-slot
// character arrays, the vote store and the drivers' bookkeeping.
#pragma once

#include <cstdint>

#include "databar/databar_state.h"
#include "linear/region_memory.h"

constexpr int kProfileSamples = 2048;
constexpr int kProfileElements = 512;

// The grey profile of the current line, shared by every linear reader and
// used by the edge probes as their band profile and derivative.
struct ScanProfile {
    // One slot more than the samples: the low-resolution readers write a
    // 0 after the last sample.
    int32_t samples[kProfileSamples + 1];
    int32_t derivative[kProfileSamples];
    uint8_t elementCentreGrey[kProfileElements];
    int32_t count; // valid samples, 0..2048
    int32_t first; // first sample the element extractor considers
    int32_t *samplesRef;
    int32_t *derivativeRef;
};

constexpr int kLinearSymbologies = 18; // LinearSymbologyIndex 0..17
constexpr int kLineChars = 100;        // characters per scan-line slot
constexpr int kVoteRecords = 200;
constexpr int kVoteCandidates = 5;
constexpr int kVoteCounts = 5;
constexpr int kDriverLines = 17;
constexpr int kLineSlots = 3;

// One character position of the vote store.
struct VotePosition {
    int32_t candidates;  // distinct values, 0..5
    int32_t bestQuality; // largest quality sum of any candidate so far
    int32_t bestCount;   // votes of the candidate that last set bestQuality
    int32_t values[kVoteCandidates];
    int32_t qualitySums[kVoteCandidates];
    int32_t votes[kVoteCandidates];
    int32_t firstLine[kVoteCandidates]; // the scan lines of its first and last vote
    int32_t lastLine[kVoteCandidates];
};

// Characters voted over the lines of one candidate. Records 0..199: a
// forward read puts character k into record k, a backward read of n
// characters into record 200 - n + k.
struct LinearVoteStore {
    int32_t decodeVotes[kLinearSymbologies];
    int32_t countKinds;
    int32_t countValues[kVoteCounts];
    int32_t countFrequency[kVoteCounts];
    VotePosition positions[kVoteRecords];
    int32_t line; // the driver's scan line now voting
};

// Per symbology {enabled, start result, stop result}, then a zero word.
struct StartSearchTable {
    int32_t rows[kLinearSymbologies][3];
    int32_t terminator;
};

// The last complete read, kept for the confirmation of the next one.
struct PreviousRead {
    int32_t length;
    uint8_t bytes[100];
};

// Words of the region path and of the GS1 DataBar front end that last
// over the lines of one region (and, for the region count, over the
// regions of one decode).
struct RegionState {
    // Regions handed to the enhanced re-decode decision since the region
    // decoder last recorded a failed region.
    int32_t regionCount;
    // First and last element index of the symbol a DataBar reader read on
    // the last line (-2 unset).
    int32_t databarFirst;
    int32_t databarLast;
    // 1 when the last DataBar Limited read had light margins on both sides.
    int32_t limitedQuietZone;
    // 1 while a region is read again for DataBar Stacked square to the
    // finder's direction: a stacked read then needs its rows walked.
    int32_t stackedRowsOnly;
    // Scratch room of a line's widths for the DataBar readers, and the
    // text a reader writes (taken into the result when it decodes).
    int32_t widthCopy[kProfileElements];
    uint8_t databarText[256];
    // The readers' failed attempts on bar lines in the current pass.
    RegionMemory memory;
};

struct LinearSlotTables; // linear/engine.h

struct LinearState {
    ScanProfile profile;
    int32_t polarity;          // -1: samplers store 255 - grey
    int32_t profileMax;        // largest sample of the last profile
    int32_t dimProfile;        // 1 when the last scaled profile was dim
    int32_t samplingStep;      // 0 half pixel, 1 one pixel, 2 two pixels
    int32_t charWidthEstimate; // tenths of a sample; > 0 enables dim scaling
    int32_t startPatternWidth; // tenths of a sample
    int32_t firstCharWidth;    // tenths of a sample
    int32_t moduleEstimate;    // module width of the current candidate
    int32_t moduleTenths;      // the same in tenths
    int32_t locatorId;         // LocatorId: kind of candidate while a locator runs
    // Set by the line path for Code 39 when the line's start character is
    // 1.5 times wider or narrower than the one the start analyser measured.
    int32_t code39WidthChange;

    // Width estimates of the current candidate, tenths of a sample
    // (moduleEstimate above is their mean).
    int32_t barModuleEstimate;
    int32_t spaceModuleEstimate;
    int32_t farModuleEstimate; // measured at the line's far end, 0 when not
    // A profile whose maximum minus minimum is below this yields no elements.
    int32_t minProfileContrast;

    // Characters read on the line in ProbeEdgeSlot 0 and 1; the third set
    // serves a decode of the reversed copy in slot 2 (region path).
    int32_t lineCharValues[kLineSlots][kLineChars];
    int32_t lineCharQualities[kLineSlots][kLineChars]; // percent
    int32_t lineCharCount[kLineSlots];                 // negative once voted

    LinearVoteStore vote;
    StartSearchTable startSearch;
    PreviousRead previousRead;
    // GS1 DataBar reads gathered over the lines of a region.
    DataBarLineState databar;

    // Region extent over the lines of a region, pixels along the line.
    int32_t symbolExtentStart; // -1 unset
    int32_t symbolExtentEnd;   // 0 or -1 unset
    int32_t linearFailCount;   // consecutive failed 17-line reads
    // The 17 lines of the current 17-line read (1/1024 pixel).
    int32_t lineStarts[kDriverLines][2];
    int32_t lineEnds[kDriverLines][2];

    // Codablock F row markers of the last Code 128 read: its start value
    // and its first three data values (-1 once the post-decode step used them).
    int32_t codablockRowStart;
    int32_t codablockRowData[3];
    // Composite bookkeeping: compositeExpected is 1 while the linkage looks
    // for a 2D component above a linear one (the bar walk then takes short
    // bars); the search word has bit 0 set when the linear component was
    // read first, bit 1 when a 2D component was read and waits for its
    // linear one (cleared when the linkage ends).
    int32_t compositeExpected;
    int32_t compositeSearchState;
    // Linear-first linkage searches run in this decode, and the linear
    // symbols they ran for (found their 2D component or failed). A later
    // line that reads the same symbol again (same symbology and text,
    // centre within the symbol on the same work image) does not search
    // again once the symbol was joined; after failed searches it searches
    // again only at other corners, and a bounded number of times.
    int32_t compositeLinkRuns;
    struct CompositeLinked {
        uint32_t symbology;
        uint32_t textHash;
        int32_t centre[2]; // pixels
        int64_t reach2;    // the longer half diagonal squared, pixels squared
        uint32_t workImageFlags;
        int32_t corners[4][2]; // of the last search, pixels
        int32_t searches;      // searches run for the symbol
        int32_t joined;        // 1 once a search found its 2D component
    };
    CompositeLinked compositeLinked[4];
    int32_t compositeLinkedCount; // all recorded; the last four kept

    // Slot tables in use; null means the built-in tables (a test may put
    // tables with a row of its own here).
    const LinearSlotTables *slotTables;

    // Code 39: 1 when the start test needed the thin-bar compensation; the
    // scan-line decode of the same line applies it to every character.
    int32_t code39ThinBar;
    // UPC/EAN digit reader: the element on the boundary between consecutive
    // characters (width, tenths of a sample; modules, -1 not valid) and the
    // expected character width of the narrow-character retry (0 normally).
    int32_t upcBoundaryWidth;
    int32_t upcBoundaryModules;
    int32_t upcExpectedCharWidth;
    // UPC-E span record of the last UPC-E read (kept when the segment check
    // is on): reading order (1 along the line, 2 against it, 0 none) and the
    // symbol's first and last edge counted from the line's start in that
    // order, tenths of a sample.
    int32_t upceSpanOrder;
    int32_t upceSpanFirst;
    int32_t upceSpanLast;

    // The level method of element extraction stops after this many edges
    // when it is above 0 (for a caller that looks only at the first edges
    // of a line: the element widths, ink areas, are then not computed) and
    // sets edgeLimitReached to 1 when it reached the limit. A profile long
    // enough to reach the 512-edge limit, whose -3 the caller must still
    // see, is always extracted whole.
    int32_t edgeLimit;
    int32_t edgeLimitReached;

    RegionState region;
};
