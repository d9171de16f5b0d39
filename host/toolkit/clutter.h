// Cluttered scenes without a symbol: the textures a handheld reader sees
// between labels, made at run time for tests, benchmarks and kxrender.
//
//   dots      a dot-matrix display: round light dots on a grey ground, some
//             lit brighter in the shapes of characters
//   halftone  a printed photograph: a screen of dark dots at 45 degrees whose
//             size follows a smooth random picture
//   text      lines of printed text (ImageMagick's convert draws them with a
//             TrueType font)
//   fabric    woven fabric: two crossing sine gratings with noise
//   wood      wood grain: stretched, wavy rings
//
// Each scene is turned counter-clockwise by `angleDeg` about the image centre
// and carries Gaussian noise; the same options give the same image, byte for
// byte. A symbol is painted over a scene by handing it to render_symbols as
// RenderOptions::ground.
#pragma once

#include <cstdint>
#include <string>

#include "image.h"

enum class ClutterKind { Dots, Halftone, Text, Fabric, Wood };

struct ClutterScene {
    ClutterKind kind = ClutterKind::Dots;
    int width = 480;
    int height = 480;
    double angleDeg = 0;
    double noiseSigma = 5;
    uint32_t seed = 1;
    // The text scene only: ImageMagick's convert program and the font file.
    std::string convert = "convert";
    std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
};

// The scene's name ("dots", "halftone", "text", "fabric", "wood").
const char *clutter_name(ClutterKind kind);
// The kind named `name`; false when no scene has that name.
bool clutter_from_name(const std::string &name, ClutterKind &kind);

// Renders the scene. An empty image (width 0) and `err` set when the size
// is out of range (1 to 8192 a side) or convert fails.
GreyImage clutter_render(const ClutterScene &scene, std::string *err = nullptr);
