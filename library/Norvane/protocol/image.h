// Image transfer: a captured image, cropped to the configured window, goes
// to the host (one image message behind a short XML header in packet mode,
// the bare encoding in raw mode), to a picture file, or both, in the
// encoding of the image encoder.
#pragma once
#include <cstdint>

#include "Norvane/capture/capture.h"

enum { imgNumLen = 6 };

void protocol_imageInit();
// Crops the image in place (when cropping is on), then sends and/or saves
// it as the image destination says. `buffer` selects one buffer of the
// image (null: the whole image); `useField` asks for the field of interest
// only. 0, or the error of the send or save (nothing is sent for a failed
// encoding, not even the message header).
int protocol_sendImage(CaptureImage_ *image, CaptureBuffer_ *buffer, bool useField);
// Erases every picture file ("picture", six digits, a dot and at most
// three characters).
int protocol_eraseImages();
// The name of a picture file?
bool protocol_isPictureName(const char *name);
// The crop of the image transfer on its own: the window, when it lies
// inside the image (width or height -1: to the image's edge), becomes the
// image; any other window leaves the image as it is. True when cropped.
bool protocol_cropImage(CaptureImage_ *image, const Rectangle *window);
// The name the next picture file gets (picture%06u.EXT): the first number
// missing from the run 0, 1, 2, ... in listing order.
const char *protocol_nextPictureName();
