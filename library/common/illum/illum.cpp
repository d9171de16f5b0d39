/*
 * Maps numbered channels to sets of LED groups and passes channel operations on to the driver
 * instances of those groups. illum_platformInit has to run first: it builds a list item for each
 * group, tied to a PWM or GPIO source, and gives the channels their bit sets. An operation on a
 * channel then walks the list, acts on the items whose bit is in the channel's set and hands its
 * result to the matching product hook. The brightness cap, the active channel and the leave-on
 * flag are file statics that illum_getParam and illum_setParam read and change.
 */
#include "common/illum/illum.h"

#include <cstdio>
#include <cstring>

#include "Norvane/agc/agcModes.h"
#include "Norvane/configMgr/configMgr.h"
#include "Norvane/output/output.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

namespace {

struct ILLUM_ChannelItem {
    uint16_t channelBit;
    ILLUM_Instance *illum;
    list_head node;
};

// An instance keeps a pointer into this record, so the record has to outlive it. At most one of
// the two handles is non-null at a time.
struct ILLUM_Source {
    ILLUM_PwmSource pwm;
    ILLUM_GpioSource gpio;
};

constexpr uint32_t portPwm = 0x100;
constexpr uint32_t portKindMask = 0xF00;

struct Group {
    uint16_t bit;
    uint32_t port;
};
// The order matters: the list is built in it, and illum_setIllumFromBit counts along the list to
// find the matching slot in sources.
constexpr Group groups[] = {{centerChannelBit, 0x101}, {rightChannelBit, 0x102},
                            {leftChannelBit, 0x103},   {detectChannelBit, 0x449},
                            {externChannelBit, 0x446}, {directFChannelBit, 0x44A}};
constexpr int groupCount = int(sizeof groups / sizeof groups[0]);
ILLUM_Source sources[groupCount];

// Indexed by channel number: channel 5, the default, is 6, right plus left; channel 8 is 55 =
// 32+16+4+2+1, every group but detect.
constexpr uint16_t channelSets[illum_channels] = {1, 2, 4, 8, 16, 6, 7, 32, 55};
ILLUM_Channel channels[illum_channels];

list_head items;
bool platformInitDone = false;
uint32_t leaveIllumOn = 0;
uint32_t maximumBrightnessPercent = 100;
int32_t activeChannel = 0;
uint32_t lastPercent[illum_percentChannels];
uint32_t moduleNumber = 0;

// 0x101 & 0xF00 is 0x100, so that port is PWM and its low byte, 1, is the PWM number; 0x449 masks
// to 0x400 and is neither kind.
bool isPwmPort(uint32_t port) {
    return (port & portKindMask) == portPwm;
}
bool isGpioPort(uint32_t port) {
    return (port & portKindMask) == 0;
}

// An instance for the port with the group's source, or null.
ILLUM_Instance *reqIllumInstance(uint32_t port, ILLUM_Source *src) {
    if (!isPwmPort(port) && !isGpioPort(port))
        return nullptr;
    ILLUM_Instance *illum = illum_request(port);
    if (!illum)
        return nullptr;
    if (isPwmPort(port)) {
        src->pwm.pwmChannel = port;
        src->pwm.pwm = pwm_request(port & 0xFF);
        // The instance was taken before its source, so it is given back here; otherwise it would
        // stay requested with nothing to drive it.
        if (!src->pwm.pwm) {
            illum_release(illum);
            return nullptr;
        }
        illum->pwmSource = &src->pwm;
        illum->gpioSource = nullptr;
        illum->illumCtrl = ILLUMCtrl_PWM;
    } else {
        src->gpio.gpioPort = port;
        src->gpio.gpio = gpio_request(port);
        if (!src->gpio.gpio) {
            illum_release(illum);
            return nullptr;
        }
        src->gpio.gpio->dir = GPIO_Direction(gpio_dirOutput);
        src->gpio.gpio->activeState = gpio_activeHigh;
        illum->gpioSource = &src->gpio;
        illum->pwmSource = nullptr;
        illum->illumCtrl = ILLUMCtrl_GPIO;
    }
    return illum;
}

// Not found, null included, gives illum_channels (9), one past the last index, so check the result
// before indexing with it.
int channelIndex(const ILLUM_Channel *c) {
    for (int i = 0; i < illum_channels; ++i)
        if (&channels[i] == c)
            return i;
    return illum_channels;
}

template <typename F> void forEachItem(uint16_t set, F f) {
    // Before illum_platformInit the head is still zeroed, so p is null and the walk does nothing.
    for (list_head *p = items.next; p && p != &items; p = p->next) {
        ILLUM_ChannelItem *it = list_entry(p, ILLUM_ChannelItem, node);
        if ((it->channelBit & set) && it->illum)
            f(it);
    }
}

} // namespace

int illum_platformInit() {
    if (platformInitDone)
        return illum_platformInitComplete(0);
    // Set before the work, so the set-up runs once: a later call only passes 0 to the hook,
    // whatever the first one returned.
    platformInitDone = true;
    illum_init();
    list_init(&items);
    int result = 0;
    for (int g = 0; g < groupCount; ++g) {
        ILLUM_ChannelItem *it = static_cast<ILLUM_ChannelItem *>(mallocWrap(sizeof *it));
        if (!it) {
            char text[96];
            std::snprintf(text, sizeof text,
                          "%s: ERROR: Failed to setup illum instances, status %d\r\n",
                          "illum_platformInit", ERR_NOMEM);
            utility_printStrNoCR(text);
            result = ERR_NOMEM;
            break;
        }
        std::memset(&sources[g], 0, sizeof sources[g]);
        it->channelBit = groups[g].bit;
        // A group that gets no instance stays in the list with a null illum, which keeps the list
        // in step with sources. It doesn't count as an error, and forEachItem passes over it.
        it->illum = reqIllumInstance(groups[g].port, &sources[g]);
        if (it->illum)
            illum_open(it->illum);
        list_init(&it->node);
        list_addTail(&it->node, &items);
    }
    for (int c = 0; c < illum_channels; ++c) {
        channels[c].activeResources = channelSets[c];
        channels[c].inUse = 0;
    }
    return illum_platformInitComplete(result);
}

// A request doesn't reserve: a channel in use is handed out again, and inUse is a mark, not a
// count, so one release clears it.
ILLUM_Channel *illum_requestChannel(int n) {
    ILLUM_Channel *c = nullptr;
    if (n >= 0 && n < illum_channels) {
        c = &channels[n];
        c->inUse = 1;
    }
    return illum_requestChannelComplete(n, c);
}

int illum_releaseChannel(ILLUM_Channel *channel) {
    int r = ERR_INVAL;
    if (channel) {
        channel->inUse = 0;
        r = 0;
    }
    return illum_releaseChannelComplete(channel, r);
}

int illum_enableChannel(ILLUM_Channel *channel) {
    int r = ERR_INVAL;
    if (channel) {
        forEachItem(channel->activeResources,
                    [](ILLUM_ChannelItem *it) { illum_enable(it->illum); });
        r = 0;
    }
    return illum_enableChannelComplete(channel, r);
}

// Channels share groups and this layer keeps no use count: disabling channel 6 (set 7) also
// disables right and left, the groups of channel 5 (set 6).
int illum_disableChannel(ILLUM_Channel *channel) {
    int r = ERR_INVAL;
    if (channel) {
        forEachItem(channel->activeResources,
                    [](ILLUM_ChannelItem *it) { illum_disable(it->illum); });
        r = 0;
    }
    return illum_disableChannelComplete(channel, r);
}

int illum_setChannelBrightness_percent(ILLUM_Channel *channel, uint32_t percent) {
    int r = ERR_INVAL;
    if (channel) {
        // With a cap of 60, a request for 80 sets 60, while the hook still receives 80. A cap
        // changed later takes effect at the next call.
        uint32_t p = percent < maximumBrightnessPercent ? percent : maximumBrightnessPercent;
        forEachItem(channel->activeResources,
                    [p](ILLUM_ChannelItem *it) { illum_setBrightness_percent(it->illum, p); });
        r = 0;
    }
    return illum_setChannelBrightnessComplete(channel, percent, r);
}

int illum_setChannelFrequency_Hz(ILLUM_Channel *channel, uint32_t hz) {
    int r = ERR_INVAL;
    if (channel) {
        r = 0;
        forEachItem(channel->activeResources,
                    [&r, hz](ILLUM_ChannelItem *it) { r = illum_setFrequency_Hz(it->illum, hz); });
    }
    return illum_setChannelFrequencyComplete(channel, hz, r);
}

void illum_off() {
    // The full mask also reaches the detect group, which channel 8 leaves out. leaveIllumOn isn't
    // looked at here; the caller has to ask.
    forEachItem(0xFFFF, [](ILLUM_ChannelItem *it) { illum_disable(it->illum); });
    illum_offComplete();
}

bool illum_getLeaveIllumOn() {
    return illum_getLeaveIllumOnComplete(leaveIllumOn != 0);
}

int illum_getDefaultChannel() {
    return illum_defaultChannel;
}

int illum_getChannelNumFromIllum(const ILLUM_Channel *channel) {
    return channelIndex(channel);
}

// Null means no such group or a group without an instance. With several bits the first match in
// list order wins: 6 gives the right group's instance.
ILLUM_Instance *illum_getIllumFromBit(uint16_t bit) {
    for (list_head *p = items.next; p && p != &items; p = p->next) {
        ILLUM_ChannelItem *it = list_entry(p, ILLUM_ChannelItem, node);
        if (it->channelBit & bit)
            return it->illum;
    }
    return nullptr;
}

// The port is checked before the old instance is touched, so a port of neither kind leaves the
// group as it was. A return of 0 says the group was found; its illum can still be null if the new
// instance or source was refused.
int illum_setIllumFromBit(uint16_t bit, uint32_t port) {
    if (!isPwmPort(port) && !isGpioPort(port))
        return ERR_NODATA;
    int g = 0;
    for (list_head *p = items.next; p && p != &items; p = p->next, ++g) {
        ILLUM_ChannelItem *it = list_entry(p, ILLUM_ChannelItem, node);
        if (!(it->channelBit & bit))
            continue;
        ILLUM_Source *src = &sources[g];
        if (it->illum) {
            // Closed while its source is still held. The handles are nulled after release because
            // the new port may be of the other kind, and a stale handle would be released again
            // next time.
            illum_close(it->illum);
            if (src->pwm.pwm) {
                pwm_release(src->pwm.pwm);
                src->pwm.pwm = nullptr;
            }
            if (src->gpio.gpio) {
                gpio_release(src->gpio.gpio);
                src->gpio.gpio = nullptr;
            }
            illum_release(it->illum);
        }
        it->illum = reqIllumInstance(port, src);
        if (it->illum)
            illum_open(it->illum);
        return 0;
    }
    return ERR_NODATA;
}

int illum_setPercent(uint32_t pwmChannel, uint32_t percent) {
    if (pwmChannel >= illum_percentChannels)
        return ERR_INVAL;
    lastPercent[pwmChannel] = percent;
    return 0;
}

int illum_getPercent(uint32_t pwmChannel) {
    if (pwmChannel >= illum_percentChannels)
        return ERR_INVAL;
    return int(lastPercent[pwmChannel]);
}

void illum_enablePower() {
    output_setOutput(outputPower5v0, 1, 2730, 35);
}
void illum_disablePower() {
    output_setOutput(outputPower5v0, 0, 2730, 35);
}

int illum_getActiveChannel() {
    return activeChannel;
}
uint32_t illum_getMaxBrightness() {
    return maximumBrightnessPercent;
}

uint32_t illum_moduleID() {
    return configMgr_handleModuleID(&moduleNumber);
}

// A full uintptr_t is written, so out must point to one; an unknown index leaves it untouched.
int illum_getParam(int index, void *out) {
    uintptr_t v;
    switch (index) {
    case illumParam_leaveIllumOn:
        v = leaveIllumOn;
        break;
    case illumParam_maxBrightness:
        v = maximumBrightnessPercent;
        break;
    case illumParam_activeChannel:
        v = uintptr_t(intptr_t(activeChannel));
        break;
    default:
        return ERR_NOTSUPP;
    }
    *static_cast<uintptr_t *>(out) = v;
    return 0;
}

int illum_setParam(int index, uintptr_t value) {
    // Read as signed 32 bits, so a -1 passed through uintptr_t is seen as negative and refused by
    // the range checks below.
    int32_t v = int32_t(intptr_t(value));
    switch (index) {
    case illumParam_leaveIllumOn:
        leaveIllumOn = uint32_t(value);
        return 0;
    case illumParam_maxBrightness:
        if (v < 0 || v > 100)
            return ERR_INVAL;
        maximumBrightnessPercent = uint32_t(v);
        return 0;
    case illumParam_activeChannel:
        if (v < 0 || v >= illum_channels)
            return ERR_INVAL;
        activeChannel = v;
        agcModes_setIllumSourceAll(v); // every AGC mode lights this channel
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

// Leaves the list empty, so channel calls reach no LED until illum_platformInit runs again; that
// call also zeroes the slots of sources, which are not cleared here.
void illum_testResetLayer() {
    platformInitDone = false;
    list_init(&items);
    leaveIllumOn = 0;
    maximumBrightnessPercent = 100;
    activeChannel = 0;
    std::memset(lastPercent, 0, sizeof lastPercent);
    std::memset(channels, 0, sizeof channels);
    illum_testReset();
}
