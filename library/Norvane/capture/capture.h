// Capture requests: the layer between the capture engine and everyone who
// wants an image. A client describes what it wants in a form (up to three
// descriptors, each a kind of image and a window), turns it into a request
// with its image, binds a scene (exposure, gain and light at the start of
// the capture) and queues it. Frame buffers are lent to the image while
// the request lives; finished images stay in a short history.
#pragma once
#include <cstdint>

#include "Decoder/decoder.h"
#include "Norvane/sceneMgr/sceneMgr.h"
#include "common/rectangle.h"
#include "drivers/cimce/cimce_hv3310.h"
#include "hal/camera.h"
#include "list.h"

enum CaptureTypeBit : int {
    capture_typeRaw_bit = 1,
    capture_typeMin_bit = 2,
    capture_typeMax_bit = 4,
    capture_typeMed_bit = 8,
    capture_typeFil_bit = 16,
    capture_typeSSL_bit = 32,
    capture_typeMem_bit = 64,
};

enum CaptureField : int {
    capture_Both_Fields = 0,
    capture_Wide_Field = 1,
    capture_HD_Field = 2,
};

typedef struct CaptureDescriptor_ {
    int type;
    int source;
    Rectangle woi;
} CaptureDescriptor;

typedef struct CaptureForm_ {
    int lineLen;
    int agcLine;
    int useTrigger;
    uint32_t mirrored;
    CaptureDescriptor_ *capDesImgs[3];
} CaptureForm;

typedef struct Capture_Info_ {
    uint32_t size;
    Rectangle woi;
    Rectangle winSizeReq;
    uint16_t mirrorMode;
    int miscFlags;
    uint32_t captureTime_ms;
    uint32_t initialCaptureTime_ms;
} Capture_Info;

typedef struct CaptureImage_ {
    Capture_Info_ capture;
    SceneRequest_ *scene;
    Decoder_Info_ decodeInfo;
    AGC_Info_ agcInfo; // the AGC state this image was taken with
    list_head images;  // CaptureBuffer_s in descriptor order
    list_head node;
} CaptureImage;

typedef struct CaptureBuffer_ {
    int type;
    CameraImage *camImage;
    list_head node;
    CaptureImage_ *owner;
    SceneRequest_ *scene;
} CaptureBuffer;

typedef struct CaptureRequest_ {
    int id;
    volatile int status;
    CaptureImage_ *img;
    void (*captureComplete)(struct CaptureRequest_ *req);
} CaptureRequest;

typedef enum CaptureParam_ {
    captureParam_transformImage = 0,
    captureParam_testResults = 1,
    captureParam_testStates = 2,
    captureParam_testImager = 3,
} CaptureParam;

void capture_init();
int capture_open(void (*handler)(uint32_t event, void *pData), void *pData);
CIM *capture_getCamera();
void capture_logTestResults();
void capture_uninit();
void capture_close();

void capture_initCaptureDescriptor(CaptureDescriptor_ *d, int type, int field);
void capture_initCaptureForm(CaptureForm_ *form, CaptureDescriptor_ *d, int agcLine);

CaptureRequest_ *capture_allocRequestImage(CaptureForm_ *form);
int capture_bindScene(CaptureRequest_ *req, SceneRequest_ *scn);
int capture_queueRequest(CaptureRequest_ *req);
int capture_freeRequest(CaptureRequest_ *req);
void capture_freeRequestFromImg(CaptureImage_ *img);
void capture_stopAllRequests();
int capture_processImageTimeout();
CaptureImage_ *capture_getImage(CaptureForm_ *form, SceneRequest_ *scene, bool doAnalysis);

CaptureImage_ *capture_getLastImage(int offset);
void capture_lockBuffer(CaptureBuffer_ *buf);
void capture_unlockBuffer(CaptureBuffer_ *buf);
int capture_getNumSavedImgs();
CaptureImage_ *capture_getSavedImg(uint16_t imgNum);
CaptureImage_ *capture_getNextHighBufImg();
int capture_freeHighBufImage(CaptureImage_ *img);
void capture_deleteSavedImages();
int capture_unlockHighBuffers();

// The first buffer of an image (null when it has none).
CaptureBuffer_ *capture_firstBuffer(CaptureImage_ *img);
// Whether the last blocking capture timed out.
bool capture_timedOut();

uint32_t capture_moduleID();
int capture_getParam(int index, void *out);
int capture_setParam(int index, uintptr_t value);

// Test hook: forget every list and record (the heap goes with the test's
// power-on).
void capture_testReset();
