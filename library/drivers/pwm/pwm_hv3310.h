// PWM driver: the twelve PWM outputs of the block at 0x40000000: eight
// timer channels (0-7), whose outputs can be handed to the camera's
// line-match unit, and four general-purpose channels (8-11) with an
// invertible output. Frequencies in Hz, duty cycles in percent; a disabled
// or zero-duty channel holds a defined static level.
#pragma once
#include <cstdint>

enum : uint32_t {
    PWM_BASE = 0x40000000,
    PWM_TIMER_CTRL = 0x64,
    PWM_GP_PRESCALE = 0x9C,
};

typedef struct PWM_Instance_ {
    int dutyCycle; // timer counts
    int period;    // timer counts
    int selectSource;
    int regStatic;
    int selectInvert;
    int regOut;
    int selectGpPwmSource;
    int selectOutBufEn;
    uint32_t frequency;  // Hz
    uint32_t brightness; // percent
} PWM_Instance;

typedef void (*HPwm)(PWM_Instance *pwm, void *data);

typedef struct PWM_Data_ {
    PWM_Instance pwm;
    uint32_t port; // channel 0-11
    bool busy;
    bool isOpen;
    int irq;
    HPwm handler;
    void *data;
} PWM_Data;

extern PWM_Data pwms[12];

void pwm_init();
PWM_Instance *pwm_request(uint32_t channel);
int pwm_release(PWM_Instance *pwm);
int pwm_open(PWM_Instance *pwm, HPwm handler, void *data);
int pwm_close(PWM_Instance *pwm);
int pwm_setup(PWM_Instance *pwm, uint32_t frequency, uint32_t dutyCycle_percent);
int pwm_setupChannel(PWM_Instance *pwm);
int pwm_setConfig(PWM_Instance *pwm);
int pwm_setDutyCycle(PWM_Instance *pwm);
int pwm_setPeriod(PWM_Instance *pwm);
int pwm_setFrequency_Hz(PWM_Instance *pwm, uint32_t freq_Hz);
uint32_t pwm_getFrequency_Hz(PWM_Instance *pwm);
uint32_t pwm_getPeriod(PWM_Instance *pwm);
uint32_t pwm_getDutyCycle(PWM_Instance *pwm);
uint32_t pwm_getConfig(PWM_Instance *pwm);
uint32_t pwm_getChannel(PWM_Instance *pwm);
int pwm_setDutycycle_percent(PWM_Instance *pwm, uint32_t percent);
int pwm_setBrightness_percent(PWM_Instance *pwm, uint32_t brightness);
int pwm_enable(PWM_Instance *pwm);
int pwm_disable(PWM_Instance *pwm);
int pwm_setOutput(PWM_Instance *pwm, int level);
int pwm_setStaticOutput(PWM_Instance *pwm);
int pwm_GPgpioSetHigh(PWM_Instance *pwm);
int pwm_GPgpioSetLow(PWM_Instance *pwm);
int pwm_setInvert(PWM_Instance *pwm, int invert);
// Whether the channel's output is on: the output-enable bit (for an
// inverted general-purpose channel the waveform bit); false when closed.
bool pwm_isEnabled(PWM_Instance *pwm);
int pwm_enableLineMatchCtrl(PWM_Instance *pwm);
int pwm_disableLineMatchCtrl(PWM_Instance *pwm);
int pwm_setTmrFrequency_Hz(uint32_t freq_Hz);
int pwm_setGpTmrFrequency_Hz(uint32_t freq_Hz);
// Prescale 1-255 (0 would divide by zero: ERR_INVAL), divider 0-15.
int pwm_setPrescale(uint32_t prescale, uint32_t divider);
int pwm_setGpPrescale(uint32_t prescale, uint32_t divider);
uint32_t pwm_getTmrFrequency_Hz();
uint32_t pwm_getGpTmrFrequency_Hz();
// The best prescale (1-254) and divider (0-14) for a timer frequency.
void pwm_getTmrPrescaleValues(uint32_t freq_Hz, uint32_t *prescale, uint32_t *divider);
void pwm_suspend();
void pwm_resume();

// Test hook: forget the initialisation and the channel records.
void pwm_testReset();
