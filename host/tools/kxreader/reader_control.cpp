// Simulator commands of kxreader's control pipe.
#include "reader.h"

#include <cstdio>

#include "image_io.h"

namespace {

void powerCycle(const std::string &) {
    sim_halt(simHaltPowerCycle, "control");
}

void off(const std::string &) {
    sim_halt(simHaltPowerOff, "control");
}

// The sensor sees the image file(s) from its next frame on.
void image(const std::string &args) {
    std::vector<SimImage> images;
    std::string error;
    if (args.empty()) {
        std::fprintf(stderr, "kxreader: image needs a file\n");
        return;
    }
    if (!reader_loadImages(args, &images, &error)) {
        reader_trace("image refused: %s", error.c_str());
        std::fprintf(stderr, "kxreader: %s\n", error.c_str());
        return;
    }
    sim_sensorSetImages(std::move(images));
}

void sensorGlitch(const std::string &) {
    sim_sensorGlitch();
}

void help(const std::string &) {
    for (const ReaderControlCommand *c = reader_controlCommands; c->name; ++c)
        std::fprintf(stderr, "kxreader: %-12s %s\n", c->name, c->help);
}

std::string trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return "";
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

} // namespace

const ReaderControlCommand reader_controlCommands[] = {
    {"power-cycle", "switch the reader off and on again", powerCycle},
    {"off", "switch the reader off (kxreader ends)", off},
    {"image", "PATH[,PATH...]: what the sensor sees from the next frame", image},
    {"sensor-glitch", "cut the sensor's power for a moment (it loses its registers)", sensorGlitch},
    {"help", "list the commands on stderr", help},
    {nullptr, nullptr, nullptr},
};

void reader_runControlLine(const std::string &raw) {
    std::string line = trim(raw);
    if (line.empty())
        return;
    size_t space = line.find_first_of(" \t");
    std::string name = line.substr(0, space);
    std::string args = space == std::string::npos ? "" : trim(line.substr(space));
    for (const ReaderControlCommand *c = reader_controlCommands; c->name; ++c) {
        if (name == c->name) {
            reader_trace("control %s", line.c_str());
            c->run(args);
            return;
        }
    }
    reader_trace("control unknown \"%s\"", line.c_str());
    std::fprintf(stderr, "kxreader: unknown control command \"%s\" (try \"help\")\n", name.c_str());
}

bool reader_loadImages(const std::string &paths, std::vector<SimImage> *images,
                       std::string *error) {
    images->clear();
    size_t at = 0;
    while (at <= paths.size()) {
        size_t comma = paths.find(',', at);
        std::string path =
            trim(paths.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        at = comma == std::string::npos ? paths.size() + 1 : comma + 1;
        if (path.empty())
            continue;
        GreyImage grey;
        std::string err;
        if (!image_load(path, grey, err)) {
            *error = path + ": " + err;
            return false;
        }
        SimImage img;
        img.width = grey.width;
        img.height = grey.height;
        img.pixels = std::move(grey.pixels);
        images->push_back(std::move(img));
    }
    if (images->empty()) {
        *error = "no image file given";
        return false;
    }
    return true;
}
