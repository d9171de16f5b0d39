// The scene task: runs the AGC analysis of each captured image away from
// the capture interrupt and ahead of the decode task. The capture layer
// posts event_sceneCalc per image (wParam the CaptureImage_, lParam the
// line at which the analysis was asked for); the scene's AGC mode analyses
// the image, saves its results and offers a hint for the next exposure,
// then the decode task gets event_analyzeDone. event_sceneStart clears the
// hint.
#pragma once
#include <cstdint>

#include "Norvane/event/event.h"
#include "Norvane/agc/agcTypes.h"

// Handles one group-2 event (the task's loop calls it for each).
void sceneTask_handleEvent(const Event &e);

// The hint the AGC modes filled at the last analysis.
const AGC_Hint_ &sceneTask_hint();

// Test hook: a function the task calls on its own stack just before it
// reports the end of its init phase (0), of its open phase (1), and once
// running, before it takes events (2).
void sceneTask_setPhaseHook(void (*hook)(int phase));
