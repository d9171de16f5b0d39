// State of the PDF417 reader kept in the decoder context: the codeword grid
// of the current symbol (which may carry over to the next frame), the row
// reader's hints about the codeword it just read, and the reader's counters.
#pragma once

#include <cstdint>

#include "frame/result.h"
#include "frame/toolbox_types.h"
#include "stacked/code49.h"

constexpr int kPdfMaxRows = 90;
constexpr int kPdfMaxColumns = 30;
constexpr int kPdfMaxCodewords = 928; // rows x columns stays below 929
constexpr int32_t kPdfNoPosition = 8388608;

// Codewords of the current symbol, row-major (the row-indicator columns are
// not part of it): -1 where nothing is known, 0..928 where a codeword was
// read, with the read quality beside it (0 none). positions[r][c] is where
// data column c starts on row r, positions[r][columns] where the last one
// ends; kPdfNoPosition in both coordinates where nothing is known.
struct CodewordGrid {
    int32_t rows;
    int32_t columns;
    int32_t codewords[kPdfMaxCodewords];
    int32_t quality[kPdfMaxCodewords];
    FixPoint positions[kPdfMaxRows][kPdfMaxColumns + 1];
    // 0, 1 or 2: decodes the stored codewords have taken part in; the
    // corners they were read inside.
    int32_t carryOver;
    int32_t savedCorners[4][2];
};

constexpr int32_t kCodablockMaxRows = 44;
constexpr int32_t kCodablockMaxData = 2300;

// Codablock F rows gathered during one read: each row's data characters in
// one buffer.
struct CodablockRows {
    int32_t count; // row count from the first row, 0 unknown
    bool found[kCodablockMaxRows];
    int32_t start[kCodablockMaxRows];
    int32_t length[kCodablockMaxRows];
    bool fnc1First[kCodablockMaxRows];
    uint8_t data[kCodablockMaxData];
    int32_t used;
    bool overflow;
};

struct StackedState {
    CodewordGrid grid;
    // The row reader's hints about the first codeword of its last row: a
    // mark per bar (0 normal, 1 weak, 2 clearly strong) and the distance
    // last bar + last space in 1/1024 module of a 17-module codeword.
    int32_t barMarks[4];
    int32_t seventhDistance;
    // Grey levels of bars and spaces measured on the row-indicator scan,
    // against which the row reader judges a row too light.
    int32_t refBarLevel;
    int32_t refSpaceLevel;
    // Consecutive failed decodes of located quadrilaterals.
    int32_t failureCounter;
    // MicroPDF417 and CC-A/CC-B decodes started from an identified edge.
    int32_t microDecodeRuns;
    // Set while a MicroPDF417 or CC decode that failed on single lines is
    // tried again with rows of four pixels or less read as line means.
    int32_t meanRows;
    // The locators' retry words (word 0 is PDF417's).
    int32_t retryWords[4];
    // Codeword width of each row during one decode (tenths of a sample).
    int32_t rowWidths[kPdfMaxRows];
    // Rows of the column being read that hold a codeword read this time.
    uint8_t rowRead[kPdfMaxRows];
    // Position where the 2D text of a composite begins in the result data.
    int32_t splitPosition;
    // A decoded 2D component whose linear component is still searched: where
    // its text was decoded, its length, and the text itself, kept apart from
    // the result data that the linear read writes from its start. tlc39Waiting
    // is 1 when the component began with 918 (the 2D part of a TLC39 symbol).
    int32_t waitingOffset;
    int32_t waitingLength;
    int32_t tlc39Waiting;
    uint8_t waitingText[RESULT_DATA_SIZE];
    // The grey profile of the first read of a codeword, kept while the
    // robust reader re-extracts it.
    int32_t savedProfile[2048];
    int32_t savedProfileCount;
    ProbeEdgeSlot savedSlots[2];
    CodablockRows codablock;
    // Code 49: word parities of the last row read (bit k: word k odd) and
    // the rows of the symbol being read.
    int32_t code49RowParity;
    Code49Rows code49;
};
