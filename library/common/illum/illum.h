// The illumination layer: the product's LED groups (centre, right, left,
// detect, external, bright field) as numbered channels, each a set of
// groups, that the AGC modes request, brighten and switch around each
// capture. Each operation ends in a product hook named after it with
// "Complete", which may change its result.
#pragma once
#include <cstdint>

#include "drivers/illum/illum_hv3310.h"

enum IllumChannelBit : uint16_t {
    centerChannelBit = 1,
    rightChannelBit = 2,
    leftChannelBit = 4,
    detectChannelBit = 8,
    externChannelBit = 16,
    directFChannelBit = 32,
};

typedef struct ILLUM_Channel_ {
    uint16_t activeResources;
    uint8_t inUse;
} ILLUM_Channel;

enum { illum_channels = 9, illum_defaultChannel = 5, illum_percentChannels = 12 };

typedef enum IllumParam_ {
    illumParam_leaveIllumOn = 0,
    illumParam_maxBrightness = 1,
    illumParam_activeChannel = 2,
} IllumParam;

int illum_platformInit();
ILLUM_Channel *illum_requestChannel(int n);
int illum_releaseChannel(ILLUM_Channel *channel);
int illum_enableChannel(ILLUM_Channel *channel);
int illum_disableChannel(ILLUM_Channel *channel);
int illum_setChannelBrightness_percent(ILLUM_Channel *channel, uint32_t percent);
int illum_setChannelFrequency_Hz(ILLUM_Channel *channel, uint32_t hz);
void illum_off();
bool illum_getLeaveIllumOn();
int illum_getDefaultChannel();
int illum_getChannelNumFromIllum(const ILLUM_Channel *channel);
ILLUM_Instance *illum_getIllumFromBit(uint16_t bit);
int illum_setIllumFromBit(uint16_t bit, uint32_t port);
// A percentage kept per PWM channel (0 to 11): ERR_INVAL for another channel.
int illum_setPercent(uint32_t pwmChannel, uint32_t percent);
int illum_getPercent(uint32_t pwmChannel);
void illum_enablePower();
void illum_disablePower();
// The channel number given to the AGC modes (RDILAC; 0 before any set).
int illum_getActiveChannel();
uint32_t illum_getMaxBrightness();

uint32_t illum_moduleID();
int illum_getParam(int index, void *out);
int illum_setParam(int index, uintptr_t value);

// Product hooks (the result passes through in this product).
int illum_platformInitComplete(int result);
ILLUM_Channel *illum_requestChannelComplete(int n, ILLUM_Channel *result);
int illum_releaseChannelComplete(ILLUM_Channel *channel, int result);
int illum_enableChannelComplete(ILLUM_Channel *channel, int result);
int illum_disableChannelComplete(ILLUM_Channel *channel, int result);
int illum_setChannelBrightnessComplete(ILLUM_Channel *channel, uint32_t percent, int result);
int illum_setChannelFrequencyComplete(ILLUM_Channel *channel, uint32_t hz, int result);
bool illum_getLeaveIllumOnComplete(bool result);
void illum_offComplete();

// Test hook: forget the groups, channels and settings.
void illum_testResetLayer();
