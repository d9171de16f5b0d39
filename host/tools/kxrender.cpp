// kxrender: render a barcode symbol into a grey test image.
//
//   kxrender -b TYPE -d DATA [options] -o OUT.png
//   kxrender --dump FILE [options] -o OUT.pgm
//   kxrender --scene KIND --size WxH [symbol options] -o OUT.png
//
// The symbol comes from zint (`zint -b TYPE --dump -d DATA`) or from a file
// holding such a dump. The corners of the symbol in the image are printed on
// stdout, corner 0 (top left of the unrotated symbol) first.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "clutter.h"
#include "image_io.h"
#include "modules.h"
#include "trelmark_encode.h"
#include "render.h"

namespace {

// Goes to stdout when asked for with --help and to stderr after a mistake. The defaults quoted
// here are set elsewhere, for instance 3x3 cells and a focal length of 1000 in main(), so the two
// must change together.
void usage(FILE *f) {
    std::fputs(
        "usage: kxrender (-b TYPE -d DATA | --dump FILE) [options] -o OUT\n"
        "       kxrender --scene KIND --size WxH [symbol] [options] -o OUT\n"
        "Renders a barcode symbol made by zint into a grey test image and prints its\n"
        "size and corners (corner 0 is the top left of the unturned symbol).\n"
        "\n"
        "Symbol:\n"
        "  -b, --type TYPE       zint symbology name or number (zint -t), or TRELMARK\n"
        "                        for the toolkit's own Trelmark encoder\n"
        "  -d, --data DATA       data to encode\n"
        "  --zint ARG            argument passed on to zint (e.g. --zint=--gs1); repeatable\n"
        "  --dump FILE           a `zint --dump` module dump instead of running zint\n"
        "  --width N             module columns of the dump (default: trimmed)\n"
        "  --height MODULES      height of a linear symbol (default 40)\n"
        "  --row-height MODULES  height of each row of a stacked symbol\n"
        "  --cells RxC           Trelmark: R rows of C cells (default 3x3)\n"
        "  --level N             Trelmark: level 0 high or 1 low (default 0)\n"
        "  --plain               Trelmark without its scrambling layers\n"
        "  --csi                 Trelmark in CSI mode (default Standard mode)\n"
        "Placement:\n"
        "  --module PX           pixels per module, fractions allowed (default 4)\n"
        "  --quiet MODULES       light margin around the symbol (default 10)\n"
        "  --size WxH            image size (default: the symbol and its margin)\n"
        "  --centre X,Y          symbol centre (default: the image centre)\n"
        "  --angle DEG           turn counter-clockwise (default 0)\n"
        "  --tilt AX,AY          perspective tilt in degrees about the vertical and the\n"
        "                        horizontal axis\n"
        "  --focal PX            focal length for --tilt (default 1000)\n"
        "  --cylinder R          wrap round a cylinder of radius R pixels\n"
        "  --barrel K            barrel distortion of the whole image (negative:\n"
        "                        pincushion)\n"
        "  --mirror              mirror the symbol\n"
        "  --invert              light modules on a dark ground\n"
        "  --dots                round dots instead of square modules\n"
        "  --dot-size F          dot diameter in modules (default 0.8)\n"
        "  --jitter F            largest dot displacement in modules (default 0)\n"
        "Image:\n"
        "  --dark L              grey of dark modules (default 25)\n"
        "  --light L             grey of the ground and light modules (default 225)\n"
        "  --texture A           textured ground of amplitude A grey levels\n"
        "  --illumination F      uneven light, 0 to 1 (default 0)\n"
        "  --blur SIGMA          Gaussian blur in pixels\n"
        "  --noise SIGMA         Gaussian noise in grey levels\n"
        "  --contrast F          contrast factor round grey 128 (default 1)\n"
        "  --brightness B        brightness offset (default 0)\n"
        "  --occlude X,Y,W,H[,L]\n"
        "                        a grey rectangle over the image (L default 128);\n"
        "                        repeatable\n"
        "  --supersample N       samples per pixel edge, 1 to 16 (default 8)\n"
        "  --seed N              seed of noise, jitter, texture and scene (default 1)\n"
        "  --scene KIND          a cluttered scene as the ground: dots (a dot-matrix\n"
        "                        display), halftone, text, fabric or wood; needs\n"
        "                        --size; the symbol is optional\n"
        "  --scene-angle DEG     turn the scene counter-clockwise (default 0)\n"
        "Output:\n"
        "  -o, --output FILE     the image: .pgm, .jpg or .jpeg, else PNG\n"
        "  --json                print size and corners as JSON\n"
        "  -h, --help            print this help and exit\n"
        "\n"
        "Exit status: 0 rendered, 2 usage, zint or file error.\n"
        "Manual: doc/kxrender.md\n",
        f);
}

// The whole string must be a finite number: "4px", an empty string, "inf" and "nan" are refused. v
// is written even on failure, so callers must go by the result.
bool parse_double(const std::string &s, double &v) {
    char *end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return !s.empty() && end && *end == '\0' && std::isfinite(v);
}

// Splits at sep and parses each item, so "10,20" gives 10 and 20. An empty item in the middle
// fails, as does an empty string. One separator at the end is accepted, because getline yields no
// item after it.
bool parse_list(const std::string &s, char sep, std::vector<double> &out) {
    out.clear();
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, sep)) {
        double v;
        if (!parse_double(item, v)) {
            return false;
        }
        out.push_back(v);
    }
    return !out.empty();
}

} // namespace

int main(int argc, char **argv) {
    std::string type, data, dumpFile, output;
    ZintOptions zopt;
    // Zero stands for no --width option, as the option itself accepts nothing below 1.
    int dumpWidth = 0;
    int32_t tmRows = 3, tmColumns = 3, tmLevel = 0;
    bool tmPlain = false, tmCsi = false;
    SymbolPlacement sp;
    RenderOptions ro;
    bool json = false;
    double tiltX = 0, tiltY = 0, focal = 1000;
    // Kept apart from the string because an empty -d value is still given data.
    bool haveData = false;
    bool haveScene = false;
    ClutterScene scene;

    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        std::string val;
        bool hasInline = false;
        // The split is at the first equals sign, so the value may hold more of them: "--data=a=b"
        // gives "a=b". Short options aren't split.
        if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
            val = a.substr(a.find('=') + 1);
            a = a.substr(0, a.find('='));
            hasInline = true;
        }
        // Fetches the current option's value, from after the equals sign or from the next
        // argument. The next argument is taken as it stands, even if it starts with a dash, and
        // advancing i keeps the loop from reading it as an option.
        auto need = [&](std::string &v) {
            if (hasInline) {
                v = val;
                return true;
            }
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "kxrender: %s needs a value\n", a.c_str());
                return false;
            }
            v = args[++i];
            return true;
        };
        // Fetches a value and parses it as a number, naming the option in its message. Range
        // checks are left to the branch that calls it.
        auto num = [&](double &out) {
            std::string v;
            if (!need(v)) {
                return false;
            }
            if (!parse_double(v, out)) {
                std::fprintf(stderr, "kxrender: %s: not a number: %s\n", a.c_str(), v.c_str());
                return false;
            }
            return true;
        };
        // Fetches exactly two numbers parted by sep, such as "640x480" or "12.5,30". x and y are
        // written only on success.
        auto pair = [&](double &x, double &y, char sep) {
            std::string v;
            std::vector<double> l;
            if (!need(v)) {
                return false;
            }
            if (!parse_list(v, sep, l) || l.size() != 2) {
                std::fprintf(stderr, "kxrender: %s: expected two numbers: %s\n", a.c_str(),
                             v.c_str());
                return false;
            }
            x = l[0];
            y = l[1];
            return true;
        };
        double d = 0;
        // Each branch below leaves its verdict here, and the one test after the chain reports it
        // and ends the run with status 2.
        bool ok = true;
        if (a == "-h" || a == "--help") {
            // Help ends the run at once, so options after it aren't looked at.
            usage(stdout);
            return 0;
        } else if (a == "-b" || a == "--type") {
            ok = need(type);
        } else if (a == "-d" || a == "--data") {
            ok = need(data);
            haveData = true;
        } else if (a == "--zint") {
            std::string v;
            ok = need(v);
            // Repeated options add up in the order given.
            zopt.extraArgs.push_back(v);
        } else if (a == "--cells") {
            std::string v;
            // Rows come before columns: "4x6" gives 4 rows of 6 cells. Both numbers must be read
            // for the value to count.
            ok = need(v) && std::sscanf(v.c_str(), "%dx%d", &tmRows, &tmColumns) == 2;
        } else if (a == "--level") {
            // The value is parsed as a fraction, so comparing with exactly 0 and 1 is what refuses
            // 0.5.
            ok = num(d) && (d == 0 || d == 1);
            tmLevel = static_cast<int32_t>(d);
        } else if (a == "--plain") {
            tmPlain = true;
        } else if (a == "--csi") {
            tmCsi = true;
        } else if (a == "--dump") {
            ok = need(dumpFile);
        } else if (a == "--width") {
            // The bounds keep the conversion to int in range. A fraction is cut off, so 20.7
            // becomes 20.
            ok = num(d) && d >= 1 && d <= 100000;
            dumpWidth = static_cast<int>(d);
        } else if (a == "--height") {
            ok = num(zopt.linearHeight) && zopt.linearHeight > 0 && zopt.linearHeight < 10000;
        } else if (a == "--row-height") {
            ok = num(zopt.rowHeight) && zopt.rowHeight > 0 && zopt.rowHeight < 10000;
        } else if (a == "--module") {
            ok = num(sp.moduleSize);
        } else if (a == "--quiet") {
            ok = num(sp.quietZone);
        } else if (a == "--size") {
            double w, h;
            ok = pair(w, h, 'x') && w >= 1 && h >= 1 && w <= 16384 && h <= 16384;
            ro.width = static_cast<int>(w);
            ro.height = static_cast<int>(h);
        } else if (a == "--centre" || a == "--center") {
            // Coordinates are in pixels from the top left of the image, and a negative one is
            // refused.
            ok = pair(sp.centreX, sp.centreY, ',') && sp.centreX >= 0 && sp.centreY >= 0;
        } else if (a == "--angle") {
            ok = num(sp.angleDeg);
        } else if (a == "--tilt") {
            // At 90 degrees the symbol would be seen edge-on and have no visible area, so the tilt
            // must stay below 80 either way.
            ok = pair(tiltX, tiltY, ',') && std::fabs(tiltX) < 80 && std::fabs(tiltY) < 80;
        } else if (a == "--focal") {
            ok = num(focal) && focal > 10;
        } else if (a == "--cylinder") {
            ok = num(sp.cylinderRadius);
        } else if (a == "--barrel") {
            ok = num(ro.barrelK);
        } else if (a == "--mirror") {
            sp.mirror = true;
        } else if (a == "--invert") {
            sp.lightOnDark = true;
        } else if (a == "--dots") {
            sp.dots = true;
        } else if (a == "--dot-size") {
            ok = num(sp.dotDiameter);
        } else if (a == "--jitter") {
            ok = num(sp.dotJitter);
        } else if (a == "--dark") {
            ok = num(ro.darkLevel);
        } else if (a == "--light") {
            ok = num(ro.lightLevel);
        } else if (a == "--texture") {
            ok = num(ro.texture);
        } else if (a == "--illumination") {
            ok = num(ro.illumination);
        } else if (a == "--blur") {
            ok = num(ro.blurSigma);
        } else if (a == "--noise") {
            ok = num(ro.noiseSigma);
        } else if (a == "--contrast") {
            ok = num(ro.contrast);
        } else if (a == "--brightness") {
            ok = num(ro.brightness);
        } else if (a == "--occlude") {
            std::string v;
            std::vector<double> l;
            ok = need(v) && parse_list(v, ',', l) && (l.size() == 4 || l.size() == 5);
            // The list is read by index here, so this must stay behind the check for four or five
            // items.
            if (ok) {
                Occlusion oc;
                // Turns a corner and a size into the four corners in order round the rectangle.
                // "10,20,30,40" gives (10,20), (40,20), (40,60) and (10,60), with grey 128 for
                // want of a fifth number.
                oc.polygon = {{l[0], l[1]},
                              {l[0] + l[2], l[1]},
                              {l[0] + l[2], l[1] + l[3]},
                              {l[0], l[1] + l[3]}};
                oc.level = l.size() == 5 ? l[4] : 128;
                ro.occlusions.push_back(oc);
            }
        } else if (a == "--supersample") {
            // Whole numbers are meant, and a fraction is cut off: 2.5 becomes 2.
            ok = num(d) && d >= 1 && d <= 16;
            ro.supersample = static_cast<int>(d);
        } else if (a == "--seed") {
            // The upper bound is the largest 32-bit value. A double holds each whole number up to
            // it exactly, so no seed is changed on the way.
            ok = num(d) && d >= 0 && d <= 4294967295.0;
            ro.seed = static_cast<uint32_t>(d);
        } else if (a == "--scene") {
            std::string name;
            ok = need(name) && clutter_from_name(name, scene.kind);
            haveScene = true;
        } else if (a == "--scene-angle") {
            ok = num(scene.angleDeg);
        } else if (a == "-o" || a == "--output") {
            ok = need(output);
        } else if (a == "--json") {
            json = true;
        } else {
            // An unknown option stops the run, so a misspelt one can't quietly give a different
            // image.
            std::fprintf(stderr, "kxrender: unknown option %s\n", a.c_str());
            usage(stderr);
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "kxrender: bad value for %s\n", a.c_str());
            return 2;
        }
    }
    // Any one of the dump, the type or the data counts as asking for a symbol. With --scene and -b
    // alone the run therefore ends in the usage text instead of drawing a bare scene.
    const bool haveSymbol = !dumpFile.empty() || !type.empty() || haveData;
    // Refused are a missing output, a symbol without a dump that lacks its type or data, a dump
    // together with both type and data, neither symbol nor scene, and a scene without a size. A
    // dump with a type alone passes, as the type helps to set the row heights.
    if (output.empty() || (haveSymbol && dumpFile.empty() && (type.empty() || !haveData)) ||
        (!dumpFile.empty() && !type.empty() && haveData) || (!haveSymbol && !haveScene) ||
        (haveScene && (ro.width == 0 || ro.height == 0))) {
        usage(stderr);
        return 2;
    }
    GreyImage ground;
    std::string err;
    if (haveScene) {
        // Copied after all options are read, so --size and --seed may stand before or after
        // --scene.
        scene.width = ro.width;
        scene.height = ro.height;
        scene.seed = ro.seed;
        ground = clutter_render(scene, &err);
        // A width of zero is how the renderers report failure, with the reason in err.
        if (ground.width == 0) {
            std::fprintf(stderr, "kxrender: %s\n", err.c_str());
            return 2;
        }
        // The options hold a pointer to the image and not the image itself, so ground is declared
        // in main()'s outer scope to outlive both render calls.
        ro.ground = &ground;
    }
    // A bare scene is rendered with an empty list of symbols and the scene as its ground. It has
    // no corners, so its output gives the size alone.
    if (!haveSymbol) {
        GreyImage img = render_symbols({}, ro, nullptr, &err);
        // The image is saved before anything is printed, so a line on stdout means the file was
        // written.
        if (img.width == 0 || !image_save(output, img, err)) {
            std::fprintf(stderr, "kxrender: %s\n", err.c_str());
            return 2;
        }
        if (json) {
            std::printf("{\"file\":\"%s\",\"width\":%d,\"height\":%d}\n", output.c_str(), img.width,
                        img.height);
        } else {
            std::printf("%s: %dx%d, %s scene\n", output.c_str(), img.width, img.height,
                        clutter_name(scene.kind));
        }
        return 0;
    }

    // The modules come from one of three sources, tried in this order: a dump file, the toolkit's
    // own encoder, or a run of zint. All three fill m, and the rest of main() doesn't depend on
    // which it was.
    SymbolModules m;
    if (!dumpFile.empty()) {
        std::ifstream in(dumpFile);
        if (!in) {
            std::fprintf(stderr, "kxrender: %s: cannot open\n", dumpFile.c_str());
            return 2;
        }
        // The file is read whole, since the parser takes the dump as one string.
        std::stringstream ss;
        ss << in.rdbuf();
        if (!modules_parse_dump(ss.str(), m, err, dumpWidth)) {
            std::fprintf(stderr, "kxrender: %s: %s\n", dumpFile.c_str(), err.c_str());
            return 2;
        }
        // A dump has no heights of its own to rely on, so they are set from the type, which may be
        // empty here, and the height options.
        modules_set_default_heights(m, type, zopt);
    } else if (type == "TRELMARK" || type == "trelmark") {
        // The option asks for a plain symbol while the encoder is told whether to scramble, hence
        // the negation.
        if (!trelmark_symbol(data, tmRows, tmColumns, tmLevel, !tmPlain, m, err, tmCsi)) {
            std::fprintf(stderr, "kxrender: %s\n", err.c_str());
            return 2;
        }
    } else if (!modules_from_zint(type, data, m, err, zopt)) {
        std::fprintf(stderr, "kxrender: %s\n", err.c_str());
        return 2;
    }
    // The placement refers to m, so m must be complete by now and must stay alive until the symbol
    // is rendered.
    sp.modules = &m;
    // With no tilt the placement keeps its default perspective, and --focal by itself has no
    // effect.
    if (tiltX != 0 || tiltY != 0) {
        sp.perspective = toolkit_tilt_homography(tiltX, tiltY, focal);
    }
    // Receives where the symbol ended up in the image, which can't be read off the options once
    // turning and tilt are applied.
    RenderedSymbol placed;
    GreyImage img = render_symbol(sp, ro, &placed, &err);
    if (img.width == 0) {
        std::fprintf(stderr, "kxrender: %s\n", err.c_str());
        return 2;
    }
    if (!image_save(output, img, err)) {
        std::fprintf(stderr, "kxrender: %s\n", err.c_str());
        return 2;
    }
    // The corners follow the symbol and not the image, so corner 0 remains the symbol's own top
    // left after a turn.
    const auto &c = placed.corners;
    if (json) {
        // The modules are given as columns and then rows, to match the order of width and height.
        std::printf("{\"file\":\"%s\",\"width\":%d,\"height\":%d,\"modules\":[%d,%d],\"corners\":[",
                    output.c_str(), img.width, img.height, m.cols, m.rows);
        for (int i = 0; i < 4; ++i) {
            // The comma goes before each corner but the first, which keeps the JSON list free of a
            // trailing one. Three decimals keep positions between pixels.
            std::printf("%s[%.3f,%.3f]", i ? "," : "", c[i].x, c[i].y);
        }
        std::printf("]}\n");
    } else {
        std::printf("%s: %dx%d, %dx%d modules, corners", output.c_str(), img.width, img.height,
                    m.cols, m.rows);
        for (int i = 0; i < 4; ++i) {
            std::printf(" %.3f,%.3f", c[i].x, c[i].y);
        }
        std::printf("\n");
    }
    return 0;
}
