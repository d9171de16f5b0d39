// Illumination driver: each LED group is an instance driven by a PWM
// channel, a GPIO pin, or the camera interface's line-match unit, which
// switches PWM channels at chosen sensor lines of a frame.
#pragma once
#include <cstdint>

#include "drivers/gpio/gpio_hv3310.h"
#include "drivers/pwm/pwm_hv3310.h"
#include "list.h"

typedef uint8_t ILLUM_Ctrl;
enum : ILLUM_Ctrl {
    ILLUMCtrl_None = 0,
    ILLUMCtrl_LineMatch = 1,
    ILLUMCtrl_PWM = 2,
    ILLUMCtrl_GPIO = 3,
};

typedef struct ILLUM_PwmSource_ {
    PWM_Instance *pwm;
    uint32_t pwmChannel; // port code 0x100 + channel
    HPwm pwmHandler;
    void *pwmData;
} ILLUM_PwmSource;

typedef struct ILLUM_GpioSource_ {
    GPIO_Pin *gpio;
    uint32_t gpioPort;
    HGpio gpioHandler;
    void *gpioData;
} ILLUM_GpioSource;

typedef struct ILLUM_LineMatchData_ {
    uint32_t config;
    uint32_t dutyCycle;
    uint32_t lineNumber; // 0: unused
} ILLUM_LineMatchData;

enum { illum_lineMatchEntries = 32, illum_instances = 5 };

struct ILLUM_Instance_;
typedef struct IllumOps_ {
    int (*enable)(struct ILLUM_Instance_ *illum);
    int (*disable)(struct ILLUM_Instance_ *illum);
    int (*illumOpSync)(struct ILLUM_Instance_ *next);
} IllumOps;

typedef struct ILLUM_Instance_ {
    ILLUM_Ctrl illumCtrl;
    ILLUM_PwmSource *pwmSource;
    ILLUM_GpioSource *gpioSource;
    ILLUM_LineMatchData lineMatch[illum_lineMatchEntries];
    void *illumSync;
    list_head node;
    IllumOps ops;
} ILLUM_Instance;

void illum_init();
ILLUM_Instance *illum_request(uint32_t port);
int illum_release(ILLUM_Instance *illum);
int illum_open(ILLUM_Instance *illum);
int illum_close(ILLUM_Instance *illum);
int illum_update(ILLUM_Instance *illum);
int illum_enable(ILLUM_Instance *illum);
int illum_disable(ILLUM_Instance *illum);
int illum_setBrightness_percent(ILLUM_Instance *illum, uint32_t percent);
int illum_setFrequency_Hz(ILLUM_Instance *illum, uint32_t hz);
int illum_setDutycycle_percent(ILLUM_Instance *illum, uint32_t percent);
int illum_setPeriod(ILLUM_Instance *illum);
int illum_enablePwm(ILLUM_Instance *illum);
int illum_disablePwm(ILLUM_Instance *illum);
int illum_setGpioActive(ILLUM_Instance *illum);
int illum_setGpioInactive(ILLUM_Instance *illum);
void illum_suspend();
void illum_resume();
// The line numbers of the line-match table as the driver keeps them.
uint32_t illum_lineMatchLine(int entry);
int illum_lineMatchCount();
// Test hook: forget the slots and the table.
void illum_testReset();
