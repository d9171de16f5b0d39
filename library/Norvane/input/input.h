// Named inputs: the board's switches and sense lines (trigger buttons,
// stand, cable sense, camera flash sense) with a debounced press / hold /
// release state machine whose confirmed transitions are posted to the
// main task as button events (wParam: the input's port code).
#pragma once
#include <cstdint>

#include "drivers/gpio/gpio_hv3310.h"

typedef uint8_t InputID;
enum InputID_ : InputID {
    inputNone = 0,
    inputTrigger = 1,
    inputExtTrigger = 2,
    inputWakeup = 3,
    inputStand = 4,
    inputInput0 = 5,
    inputInput1 = 6,
    inputMainTrigger = 7,
    inputSecTrigger = 8,
    inputUartInvalid = 9,
    inputCameraFlash = 10,
    inputQiInt = 11,
    inputTaskLight = 12,
    inputMax = 13,
};

typedef int32_t InputType;
enum : int32_t { inputTypeTrig = 0, inputTypeGPIO = 1, inputTypeStand = 2 };

enum : uint32_t {
    waitForPress = 0,
    confirmPress = 1,
    waitForHold = 2,
    holding = 3,
    waitForRelease = 4,
    waitForReleaseFromHold = 5,
    initializeSCU = 6,
};

typedef int32_t InputStatus;
enum : int32_t { inputNotPressed = 0, inputPressed = 1, inputHeld = 2 };

typedef struct Input_ {
    InputID id;
    InputType type;
    uint32_t port; // port code; 0x400 (not fitted) until set up
    GPIO_Pin *gpioPin;
    bool scuActive;
    uint32_t state;
    uint32_t pressTime, holdTime, releaseTime;
    uint32_t confirmPress, confirmHold, confirmRelease;
    uint32_t event; // lParam of the events
} Input;

enum { inputParam_releaseDelay = 0, inputParam_pressDelay = 1 };

void input_init();
void input_open();
void input_setupInput(InputID id, uint32_t port, GPIO_PullType pull, GPIO_IntrMode itrpt,
                      int activeState);
void input_setupInputSCU(InputID id, uint32_t port, int activeState);
void input_uninitializeInput(InputID id);
bool input_getActive(InputID id);
InputStatus input_getStatus(InputID id);
bool input_isTrigger(InputID id);
bool input_isAnyTriggerPressed();
bool input_areBootButtonsPressed();
bool input_arePowerOffButtonsPressed();
// The port code (16 bits); 0xFFFF for an unknown id.
uint16_t input_getPort(InputID id);
GPIO_PullType input_levelToPullType(int level);
int input_setPressTime(InputID id, uint32_t ms);
int input_setHoldTime(InputID id, uint32_t ms);
int input_setReleaseTime(InputID id, uint32_t ms);
int input_setCallback(InputID id, HGpio handler, void *pData);
int input_getParam(int index, intptr_t *out);
int input_setParam(int index, intptr_t value);
uint32_t input_moduleID();

// Test hooks: an input's record; forget the table and the initialisation.
const Input *input_get(InputID id);
void input_testReset();
