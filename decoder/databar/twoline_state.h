// State of the two-line character-stepping reader: the module estimates,
// its own edge probe, the segment laid along the bars, the characters read
// and the points of the corner fit.
#pragma once

#include <cstdint>

#include "frame/toolbox_types.h"

constexpr int kTwoLineValues = 200;   // characters of both reading directions
constexpr int kTwoLineMaxLines = 11;  // probe lines of one step
constexpr int kTwoLineLineEdges = 16; // edges kept per probe line
constexpr int kTwoLineFitPoints = 202;

// A short segment along the bars (from one bar end to the other): its two
// end points (1/1024 pixel), the sign that makes its edge a fall along the
// probes, the edge-strength reference and the module in whole pixels.
struct TwoLineSegment {
    FixPoint end[2];
    int32_t polarity;
    int32_t strength;
    int32_t pixelModule;
};

// LocatorId values of the reader beside the LinearSymbologyIndex 0..6.
constexpr int32_t kTwoLineBc412Plain = 31;  // BC412 without start and stop
constexpr int32_t kTwoLineBc412Framed = 32; // BC412 with start and stop

// The characters of one reading pass. Forward readings fill the arrays from
// index 0 upward, backward readings from index 199 downward; the plain
// BC412 form fills both, one per reading direction.
struct TwoLineCharState {
    int32_t values[kTwoLineValues];
    int32_t qualities[kTwoLineValues];
    int32_t direction; // 1 forward from a start, 2 backward from a stop
    int32_t count;
    int32_t elementsPerChar;
    int32_t elementsBetween;
    uint32_t parityBits;
    int32_t parityCount;
    int32_t digitsPerHalf; // UPC/EAN: 6, 4 for EAN-8
    int32_t ean8;
    int32_t backCount;    // plain BC412: values of the backward collection
    int32_t lastTrailing; // plain BC412: width of the last window's last element
    int32_t pendingGuard; // UPC/EAN: end-guard elements still ahead of the segment
    // BC412: the bars' and the whole windows' widths (tenths) summed over
    // the characters read on both lines of their pairs.
    int32_t barWidths;
    int32_t windowWidths;
};

// One probe line of a step: edges (tenths of a sample from its start),
// their strengths and the start point and direction of the line.
struct TwoLineProbeLine {
    int32_t edges[kTwoLineLineEdges];
    int32_t strengths[kTwoLineLineEdges];
    int32_t edgeCount; // edges; elements are edgeCount - 1
    int32_t length;    // tenths of a sample the line covered
    FixPoint start;
};

struct TwoLineState {
    // Module estimates in tenths of a sample, and the module in pixels.
    int32_t barModule;
    int32_t spaceModule;
    int32_t meanModule;
    int32_t pixelModule;
    int32_t lastCharWidth; // tenths; 0 before the first character
    // UPC/EAN: the element before the next digit (tenths) and its modules,
    // which tell the digits 1/7 and 2/8 apart.
    int32_t upcPrevWidth;
    int32_t upcPrevModules;
    // 1 once the fine-symbol report went out in this decode, 3 when a
    // PDF417 start or stop pattern was seen.
    int32_t fineFlag;
    int32_t minChars;
    // Reading passes the last call of the driver ran, probe lines the
    // last call of the stepper read.
    int32_t passesRead;
    int32_t linesRead;
    // Start tests of the linear symbologies run in the current reading
    // pass (they leave module estimates and start results in the context).
    int32_t linearStartTests;
    // Moves in a row of the current walk or pass whose ends ran to the
    // track limit, and the segment the last of them left.
    int32_t limitRun;
    TwoLineSegment limitRunSegment;
    // Moves whose ends were followed along the bars (counted on; a caller
    // that wants the count of some steps sets it to 0 first).
    int32_t movesFollowed;
    EdgeProbe probe;
    TwoLineSegment segment;
    TwoLineCharState chars;
    TwoLineProbeLine lines[kTwoLineMaxLines];
    // Segment ends after each step of a reading pass, for the corner fit.
    int32_t fitCount;
    FixPoint fitA[kTwoLineFitPoints];
    FixPoint fitB[kTwoLineFitPoints];
};
