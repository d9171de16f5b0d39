// Pictures: a snapshot on request. Decoding pauses, the aimer shows the
// field for a set time, a scene of the module's own warms its exposure up
// over a set number of captures, the picture is captured, optionally
// rotated and turned black and white, offered to the notifiers, handed to
// the image transfer, and decoding resumes.
#pragma once
#include <cstdint>

#include "Norvane/capture/capture.h"

typedef enum PictureParam_ {
    pictureParam_postEvent = 0,     // VZTPEV
    pictureParam_triggerEnable = 1, // VZTPTE
    pictureParam_xCordinate = 2,    // VZTPXO
    pictureParam_yCordinate = 3,    // VZTPYO
    pictureParam_width = 4,         // VZTPWD
    pictureParam_height = 5,        // VZTPHT
    pictureParam_rotateBy = 6,      // VZTPRO
    pictureParam_agcBefore = 7,     // VZTPAB
    pictureParam_convertBW = 8,     // VZTPCB
    pictureParam_preferredFOI = 9,  // VZTPPF
    pictureParam_targetTime = 10,   // VZTPTT
    pictureParam_pictureBeepFreq = 11,
    pictureParam_pictureBeepVolume = 12,
    pictureParam_pictureBeepOnTime = 13,
    pictureParam_pictureBeepOffTime = 14,
    pictureParam_pictureBeepNum = 15,
    pictureParam_numParams = 16,
} PictureParam;

// wParam of event_takePicture.
enum { picture_takePictureEvent = 0, picture_setTrigger = 1 };
// wParam of event_decodeSetState.
enum { decodeResume = 0, decodePause = 1 };

void picture_init();
void picture_open();
// Takes a picture; with `send` it is also sent (and released).
void picture_takePicture(bool send);
// Finishes a held picture (sending it when `send`); nothing without one.
void picture_sendPicture(bool send);
// A changed AGC mode setting: the module's scene is replaced.
void picture_sceneChange();

uint32_t picture_moduleID();
int picture_getParam(int index, uintptr_t *out);
int picture_setParam(int index, uintptr_t value);

// Turns the first `width` x `height` pixels at `pixels` black and white in
// place, row by row (the look-ahead past the last pixel repeats it).
void picture_convertBW(uint8_t *pixels, uint32_t width, uint32_t height);

// Test hooks: the picture held (null when none), the module's scene, and
// the module as at power-on.
CaptureImage_ *picture_testHeld();
SceneRequest_ *picture_testScene();
void picture_testReset();
