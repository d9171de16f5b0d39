// Settings that survive a power cycle, kept in files: the board file (fuse
// and strap settings, image size) read before power-on, and the cause of
// the end of a run written when it ends.
#include "sim.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Carriage return counts as blank here, so a board file with CRLF line ends reads the same as one
// with LF. A text of nothing but blanks gives an empty string.
std::string trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Takes the whole text as one unsigned number up to and including `max`, and leaves *out alone on
// failure. Base 0 lets the prefix choose the base: "16" and "0x10" are both 16, but "010" is octal
// and gives 8.
bool parseNumber(const std::string &text, uint64_t max, uint64_t *out) {
    // strtoull accepts a minus sign and wraps the value round to an unsigned one, so a leading
    // sign is refused before it gets there.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    // strtoull sets errno on overflow but does not clear it on success; a stale value would make a
    // good number fail.
    errno = 0;
    char *end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // `end` must sit on the terminator: "12x" stops at the x, and a text without digits stops at
    // its first character.
    if (errno || !end || *end != '\0' || v > max)
        return false;
    *out = v;
    return true;
}

} // namespace

// Works on a copy of *cfg and stores it only after the last line has passed, so a bad line leaves
// the caller's settings as they were. Lines apply in order: a setting given twice keeps the last
// value, and one not named keeps what *cfg held.
bool sim_loadBoardText(const std::string &text, SimConfig *cfg, std::string *error) {
    SimConfig c = *cfg;
    size_t lineNo = 0, pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        // After the last line pos becomes size + 1, which ends the loop. A text that ends in a
        // newline just gives one more empty line.
        pos = nl == std::string::npos ? text.size() + 1 : nl + 1;
        ++lineNo;
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        line = trim(line);
        if (line.empty())
            continue;
        size_t eq = line.find('=');
        auto fail = [&](const char *what) {
            if (error)
                *error = "line " + std::to_string(lineNo) + ": " + what;
            return false;
        };
        if (eq == std::string::npos)
            return fail("expected name = value");
        std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        uint64_t v = 0;
        if (key == "chipVersion") {
            if (!parseNumber(value, 0xFF, &v))
                return fail("chipVersion must be 0 to 255");
            c.chipVersion = uint8_t(v);
        } else if (key == "chipId") {
            if (!parseNumber(value, 0xFFFFFF, &v))
                return fail("chipId must fit 24 bits");
            c.chipId = uint32_t(v);
        } else if (key == "chipIdWord") {
            if (!parseNumber(value, 0xFFFFFFFF, &v))
                return fail("chipIdWord must fit 32 bits");
            c.chipIdWord = uint32_t(v);
        } else if (key == "straps") {
            if (!parseNumber(value, 0xF, &v))
                return fail("straps must be 0 to 15");
            c.straps = uint8_t(v);
        } else if (key == "imageEnd") {
            if (!parseNumber(value, 0x50F00000, &v) || v < 0x50000000 || (v & 3))
                return fail("imageEnd must be a word address from 0x50000000 to 0x50F00000");
            c.imageEnd = uint32_t(v);
        } else if (key == "sensor") {
            // The index found here is cast to SimSensorModel, so the order of these names must
            // follow the values of that enum.
            const char *names[] = {"none", "ar0130", "mt9m024", "ar0830"};
            int found = -1;
            for (int i = 0; i < 4; ++i)
                if (value == names[i])
                    found = i;
            if (found < 0)
                return fail("sensor must be ar0130, mt9m024, ar0830 or none");
            c.sensor = SimSensorModel(found);
        } else if (key == "spiFlash") {
            if (value == "mx25l12855f")
                c.spiFlash = simSpiFlashMx25l12855f;
            else if (value == "w25q128jv")
                c.spiFlash = simSpiFlashW25q128jv;
            else if (value == "none")
                c.spiFlash = simSpiFlashNone;
            else
                return fail("spiFlash must be mx25l12855f, w25q128jv or none");
        } else if (key == "usb") {
            if (value != "present" && value != "none")
                return fail("usb must be present or none");
            c.usbController = value == "present";
        } else if (key == "ambient") {
            char *endp = nullptr;
            double a = std::strtod(value.c_str(), &endp);
            // The range test is negated so that "nan", which strtod accepts, fails as well. An
            // empty value needs its own test, since endp would then sit on the terminator just as
            // after a good number.
            if (value.empty() || *endp || !(a >= 0 && a <= 1))
                return fail("ambient must be 0 to 1");
            c.ambient = a;
        } else if (key.size() > 3 && key.compare(0, 3, "pin") == 0 &&
                   parseNumber(key.substr(3), 31, &v)) {
            // The pin number in v came from the key with a limit of 31, so "pin32" does not get
            // here and is reported as an unknown setting.
            if (value == "high")
                c.pinDrive[v] = simPinHigh;
            else if (value == "low")
                c.pinDrive[v] = simPinLow;
            else if (value == "open")
                c.pinDrive[v] = simPinOpen;
            else
                return fail("a pin is high, low or open");
        } else {
            return fail("unknown setting");
        }
    }
    *cfg = c;
    return true;
}

bool sim_loadBoardFile(const char *path, SimConfig *cfg, std::string *error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = std::string("cannot read ") + path;
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() > 65536) {
        if (error)
            *error = "board file too large";
        return false;
    }
    return sim_loadBoardText(text, cfg, error);
}

// Opening with "w" replaces the record of an earlier run. A null path writes nothing, and a file
// that cannot be opened is passed over silently.
void sim_recordHalt(const char *path, const char *cause, const char *detail, double ms) {
    if (!path)
        return;
    if (FILE *f = std::fopen(path, "w")) {
        std::fprintf(f, "%s: %s at %.3f ms\n", cause, detail, ms);
        std::fclose(f);
    }
}
