// Judging results before they leave the decode task: validation of each
// result in the adapter's result callback (the symbol must lie at the
// aiming point, its text must not repeat the last accepted one within the
// block time) and selection over one image's list (repeated texts,
// composite pairs, merging).
#pragma once
#include <cstdint>

#include "Decoder/decoder.h"

enum ValidateParam_ {
    validateParam_targetTolerance = 0,
    validateParam_enableBlockDuplicates = 1,
    validateParam_duplicateBlockTime = 2,
    validateParam_defaultBlockTime = 3,
    validateParam_inStandDuplicateBlockDelay = 4,
};

uint32_t validate_moduleID();
int validate_setParam(int index, intptr_t value);
int validate_getParam(int index, intptr_t *value);

// Target check then duplicate blocking; writes the result's `valid` and
// the duplicate flag.
bool validate_decode(Decoder_DecodeBuffer *decode, int32_t width, int32_t height, bool *duplicate);
// The target check alone.
bool validate_barcodeInRoi(Decoder_DecodeBuffer *decode, int32_t width, int32_t height);
void validate_useStandDupBlock(bool inStand);
// Squared distance from p to the segment a-b (0x7FFFFFFF when a == b).
int32_t validate_pointLineDistanceSquared(Point p, Point a, Point b);

// Selection over one image's results; the number of valid entries.
int select_select(Decoder_Decodes *decodes, int allowDuplicates, int compositeCodesEnabled,
                  int requireBothElements, int mergeSelected);

// Test hook: factory settings, no last result.
void validate_testReset();
