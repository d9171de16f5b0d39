// kxreader's computer at the other end of the USB cable when the reader is
// a keyboard: a boot-keyboard host that reads the report descriptor, sets
// idle, keeps Num Lock and Caps Lock with an LED report on each change
// (unless told to stay silent), and decodes the reports it polls into
// text through a keyboard layout (the reader's active one, or the one
// --host-layout names): a character is the reports between two empty
// ones; left Alt with keypad digits is an Alt code (a leading 0: code page
// 1252, else 437); Apple layouts' Option dead keys are their own entries.
// The text goes to the USB port as UTF-8 and to the --typed file; the
// trace has a line per report ("kbd LShift+A", "kbd led 02").
#include "reader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <unistd.h>

#include "Norvane/keyboard/language.h"

namespace {

// Indexed by the Alt code less 128, for codes typed without a leading zero: Alt+130 reads entry 2,
// U+00E9. Codes below 128 are taken as they are and don't reach the table.
const uint16_t cp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
// Covers codes 128 to 159, the stretch where code page 1252 differs from Unicode: 128 gives
// U+20AC. From 160 up the code is its own Unicode value, so callers must test the range before
// indexing.
const uint16_t cp1252Low[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
// Indexed by the code less 192, so code 193 reads entry 1, U+0430. The order is KOI8's, which
// isn't alphabetical, so the letters can't be computed from the code.
const uint16_t koi8Letters[64] = {
    0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433, 0x0445, 0x0438, 0x0439,
    0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443,
    0x0436, 0x0432, 0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A, 0x042E,
    0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413, 0x0425, 0x0418, 0x0419, 0x041A,
    0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416,
    0x0412, 0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A};

// The simulated host's whole state, in one object so that reader_keyboardDecode can put it aside
// and restore it with plain copies.
struct Computer {
    SimPty *pty = nullptr;
    int typedFd = -1;
    std::string hostLayout;
    // Bit 0 is Num Lock and bit 1 is Caps Lock, as in the LED output report, so the byte is sent
    // unchanged.
    uint8_t leds = 0x01; // Num Lock on
    bool silent = false;
    // Zero means the keyboard has no OUT endpoint, and LED reports then go through the control
    // pipe.
    uint8_t outEp = 0;
    // The key of the previous report, so that a lock key held over several reports toggles its
    // lock once.
    uint8_t lastKey = 0;
    std::vector<std::pair<uint8_t, uint8_t>> pending; // reports since the last empty one
} pc;

// The index is the digit. Keypad 0 has the usage after keypad 9, so a table is simpler than
// arithmetic on the usage.
const uint8_t keypadUsages[10] = {0x62, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61};

// A layout's name, entries and code pages.
struct HostLayout {
    std::string name;
    // The key is the modifier and key bytes of each report in turn, with 0xFF standing for a zero
    // byte, exactly as character() builds it.
    std::map<std::string, uint32_t> codeOf; // entry bytes -> code
};

// Fills the layout from a block that starts with "CL01", has its name at byte 8 and then one
// zero-terminated entry for each code. Returns false, with the layout untouched, when the mark is
// absent.
bool readBlock(const uint8_t *block, HostLayout *l) {
    if (std::memcmp(block, "CL01", 4) != 0)
        return false;
    const char *name = reinterpret_cast<const char *>(block + 8);
    l->name = name;
    const uint8_t *p = block + 8 + std::strlen(name) + 1;
    for (uint32_t code = 0; code < language_totalCodepoints; ++code) {
        // Zero ends an entry, so an entry can't hold a zero byte. An empty one still takes one
        // byte, which keeps the code count and the pointer in step.
        std::string e(reinterpret_cast<const char *>(p));
        p += e.size() + 1;
        // The first code wins when several share the same keys. Codes from 256 up are stepped over
        // without being recorded.
        if (code < 256 && !e.empty() && !l->codeOf.count(e))
            l->codeOf[e] = code;
    }
    return true;
}

// Parses a layout on first use and keeps it. Pointers into a std::map stay valid as it grows, so
// callers may hold the result. An unknown name gives null and isn't cached.
const HostLayout *layoutNamed(const std::string &name) {
    static std::map<std::string, HostLayout> cache;
    auto it = cache.find(name);
    if (it != cache.end())
        return &it->second;
    for (const LanguageBuiltIn &b : language_builtIn) {
        HostLayout l;
        if (readBlock(b.block, &l) && l.name == name)
            return &(cache[name] = l);
    }
    return nullptr;
}

// A layout named for the host wins over the reader's active one. The active name is looked up for
// each character, so a change of layout takes effect with the next one.
const HostLayout *currentLayout() {
    if (!pc.hostLayout.empty())
        return layoutNamed(pc.hostLayout);
    const char *active = language_activeName();
    return layoutNamed(active ? active : "USEnglish_Win");
}

bool isApple(const HostLayout *l) {
    // The length test comes first, since size() - 6 would wrap round for a shorter name.
    return l && l->name.size() > 6 && l->name.compare(l->name.size() - 6, 6, "_Apple") == 0;
}

// Turns a layout's code into Unicode. For example 0x80 is U+20AC in most layouts but stays 0x80 in
// an Apple one, and 193 in Russian_Win is U+0430.
uint32_t codeToUnicode(const HostLayout *l, uint32_t code) {
    if (code < 128)
        return code;
    if (isApple(l))
        return code;
    // Russian_Win codes from 128 to 191 fall through to the code page 1252 rule below.
    if (l && l->name == "Russian_Win" && code >= 192)
        return koi8Letters[code - 192];
    return code < 160 ? cp1252Low[code - 128] : code;
}

// Writes one to three bytes, enough for the 16-bit values of the tables: U+00E9 becomes C3 A9 and
// U+20AC becomes E2 82 AC.
void putUtf8(std::string &out, uint32_t u) {
    if (u < 0x80) {
        out += char(u);
    } else if (u < 0x800) {
        out += char(0xC0 | u >> 6);
        out += char(0x80 | (u & 0x3F));
    } else {
        out += char(0xE0 | u >> 12);
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
    }
}

// Names a usage by its US key position, whatever layout is active, so the trace shows the key
// pressed and not the character meant. Usages without a name come out in hex, such as 0x58.
std::string keyName(uint8_t key) {
    static const char *const named[] = {"Enter", "Esc", "Backspace", "Tab", "Space"};
    if (key >= 0x04 && key <= 0x1D)
        return std::string(1, char('A' + key - 0x04));
    if (key >= 0x1E && key <= 0x26)
        return std::string(1, char('1' + key - 0x1E));
    if (key == 0x27)
        return "0";
    if (key >= 0x28 && key <= 0x2C)
        return named[key - 0x28];
    char b[8];
    if (key >= 0x3A && key <= 0x45) {
        std::snprintf(b, sizeof b, "F%d", key - 0x39);
        return b;
    }
    if (key == 0x39)
        return "CapsLock";
    if (key == 0x53)
        return "NumLock";
    if (key >= 0x59 && key <= 0x61) {
        std::snprintf(b, sizeof b, "KP%d", key - 0x58);
        return b;
    }
    if (key == 0x62)
        return "KP0";
    std::snprintf(b, sizeof b, "0x%02X", key);
    return b;
}

// Joins the modifiers from bit 0 up and then the key, so modifier 0x02 with key 0x04 reads
// "LShift+A". An empty report reads "-".
std::string reportText(uint8_t mod, uint8_t key) {
    static const char *const mods[8] = {"LCtrl", "LShift", "LAlt", "LGUI",
                                        "RCtrl", "RShift", "RAlt", "RGUI"};
    std::string s;
    auto add = [&s](const std::string &part) {
        if (!s.empty())
            s += '+';
        s += part;
    };
    for (int i = 0; i < 8; ++i)
        if (mod & (1 << i))
            add(mods[i]);
    if (key)
        add(keyName(key));
    return s.empty() ? "-" : s;
}

// Sends the lock state by whichever way the device offers: its OUT endpoint if it has one, else a
// control request.
void sendLeds() {
    reader_trace("kbd led %02x", pc.leds);
    if (pc.outEp) {
        sim_usbOut(pc.outEp, &pc.leds, 1);
        return;
    }
    // This is the HID class request SET_REPORT to an interface: report type 2 (output) in the high
    // byte of wValue, report ID 0 in the low byte, one byte of data.
    SimUsbSetup s;
    s.bmRequestType = 0x21;
    s.bRequest = 0x09;
    s.wValue = 0x0200;
    s.wLength = 1;
    sim_usbControl(s, &pc.leds, 1);
}

// While set, emit() appends here and writes neither to the port nor to the file. It must be
// cleared before the string it points to goes away.
std::string *capture = nullptr; // reader_keyboardDecode's text

void emit(const std::string &text) {
    if (text.empty())
        return;
    if (capture) {
        *capture += text;
        return;
    }
    if (pc.pty)
        simPty_write(pc.pty, reinterpret_cast<const uint8_t *>(text.data()), text.size());
    if (pc.typedFd >= 0) {
        ssize_t w = write(pc.typedFd, text.data(), text.size());
        (void)w;
    }
}

// Left Alt with keypad digits only: the Alt code's character, or 0.
uint32_t altCode(const std::vector<std::pair<uint8_t, uint8_t>> &reports) {
    // Digits collect in typing order as text, since the leading zero that picks the code page
    // would be lost in a number.
    std::string digits;
    for (auto [m, k] : reports) {
        // Left Alt must be the sole modifier in each report, so any other combination isn't an Alt
        // code.
        if (m != 0x04)
            return 0;
        // Alt held with no key is the gap between two digits.
        if (k == 0)
            continue;
        const uint8_t *at = std::find(keypadUsages, keypadUsages + 10, k);
        if (at == keypadUsages + 10)
            return 0;
        digits += char('0' + (at - keypadUsages));
    }
    if (digits.empty())
        return 0;
    // Numbers wrap at 256: 300 gives 44, a comma. With a leading zero 0128 gives U+20AC through
    // code page 1252, while 128 gives U+00C7 through 437.
    uint32_t v = uint32_t(std::strtoul(digits.c_str(), nullptr, 10)) % 256;
    if (digits[0] == '0')
        return v < 128 ? v : v < 160 ? cp1252Low[v - 128] : v;
    return v < 128 ? v : cp437High[v - 128];
}

// The reports since the last empty one make one character.
void character() {
    std::vector<std::pair<uint8_t, uint8_t>> reports;
    // The swap empties the pending list before decoding, so a sequence that matches nothing can't
    // leak into the next character.
    reports.swap(pc.pending);
    if (reports.empty())
        return;
    const HostLayout *l = currentLayout();
    std::string entry;
    for (auto [m, k] : reports) {
        // Zero bytes become 0xFF to match the layout entries: A alone is FF 04, and left Shift
        // with A is 02 04.
        entry += char(m ? m : 0xFF);
        entry += char(k ? k : 0xFF);
    }
    std::string text;
    // Without a layout the iterator is a placeholder, and the test of l before it keeps it from
    // being compared.
    auto hit = l ? l->codeOf.find(entry) : decltype(l->codeOf.end()){};
    if (l && hit != l->codeOf.end()) {
        uint32_t u = codeToUnicode(l, hit->second);
        // Caps Lock turns letters typed with keys to the other case.
        if ((pc.leds & 0x02) && reports.size() <= 2 && u < 128 && std::isalpha(int(u)))
            u ^= 0x20;
        putUtf8(text, u == 13 ? '\n' : u);
    } else if (uint32_t u = isApple(l) ? 0 : altCode(reports)) {
        // Alt codes are tried after the layout's own entries, so an entry that uses left Alt takes
        // precedence.
        putUtf8(text, u);
    } else if (reports.size() == 1 && reports[0].first == 0) {
        // Enter and Tab work even when the layout has no entry for them or isn't known. Other
        // unmatched keys leave the text empty, which emit() ignores.
        uint8_t k = reports[0].second;
        if (k == 0x28)
            text.assign(1, '\n');
        else if (k == 0x2B)
            text.assign(1, '\t');
    }
    emit(text);
}

// Takes one report through the host's state: lock keys toggle on a change of key, an empty report
// completes a character, and the rest is collected.
void report(uint8_t mod, uint8_t key) {
    if (key != pc.lastKey && (key == 0x39 || key == 0x53)) {
        pc.leds ^= key == 0x39 ? 0x02 : 0x01;
        if (!pc.silent)
            sendLeds();
    }
    // This must precede the return for lock keys, or a repeated Caps Lock report would toggle
    // again.
    pc.lastKey = key;
    if (key == 0x39 || key == 0x53)
        return;
    // A report with a modifier but no key isn't empty. It is kept and becomes part of the
    // character's key sequence.
    if (mod == 0 && key == 0) {
        character();
        return;
    }
    pc.pending.push_back({mod, key});
}

void received(uint8_t, const uint8_t *b, size_t n) {
    // A boot report has the modifiers in byte 0, a reserved byte, then six key slots. The decoder
    // reads the first slot.
    if (n < 8)
        return;
    reader_trace("kbd %s", reportText(b[0], b[2]).c_str());
    report(b[0], b[2]);
}

const SimUsbHostClass keyboardClass = {
    "boot keyboard",
    [](const SimUsbDeviceInfo &, const SimUsbInterfaceInfo &itf) {
        // HID class, boot subclass, keyboard protocol.
        if (itf.cls != 3 || itf.subclass != 1 || itf.protocol != 1)
            return false;
        // Cleared first so that an endpoint of an earlier device isn't used for this one. Bit 7 of
        // an address marks an IN endpoint.
        pc.outEp = 0;
        for (const SimUsbEndpointInfo &e : itf.endpoints)
            if (!(e.address & 0x80))
                pc.outEp = e.address;
        return true;
    },
    [](const SimUsbDeviceInfo &dev) {
        // GET_DESCRIPTOR for the report descriptor (type 0x22), asking for up to 255 bytes.
        SimUsbSetup s;
        s.bmRequestType = 0x81;
        s.bRequest = 0x06;
        s.wValue = 0x2200;
        s.wLength = 0xFF;
        sim_usbControl(s, nullptr, 0);
        // The fresh setup drops the first request's wValue and wLength. SET_IDLE with a zero
        // duration asks for reports on change only.
        s = SimUsbSetup{};
        s.bmRequestType = 0x21;
        s.bRequest = 0x0A;
        sim_usbControl(s, nullptr, 0);
        // A character cut off by a replug is dropped, but the lock state stays and is sent to the
        // new device.
        pc.pending.clear();
        pc.lastKey = 0;
        if (!pc.silent)
            sendLeds();
        char text[96];
        std::snprintf(text, sizeof text, "HidKb 0x%04X %s speed keyboard", unsigned(dev.idProduct),
                      dev.speed == simUsbHigh ? "high" : "full");
        reader_trace("USB port: %s", text);
        std::fprintf(stderr, "\r\nkxreader: USB port: %s\r\n", text);
    },
    received, [] { pc.pending.clear(); }};

void usage() {
    std::fprintf(stderr, "kxreader: usage: keyboard caps|num|leds-silent on|off\n");
}

} // namespace

void reader_keyboardStart(SimPty *usbPty, int typedFd, const std::string &hostLayout) {
    // The class is registered once per process, while a restart may call this again.
    static bool added = false;
    if (!added) {
        sim_usbHostAddClass(&keyboardClass);
        added = true;
    }
    // The lock and silence settings outlive the restart, and everything else returns to its
    // defaults.
    uint8_t leds = pc.leds;
    bool silent = pc.silent;
    pc = Computer{};
    pc.leds = leds;
    pc.silent = silent;
    pc.pty = usbPty;
    pc.typedFd = typedFd;
    pc.hostLayout = hostLayout;
}

// Runs the reports through the same path as live ones, on a temporary state. Text appears at each
// empty report, so reports after the last empty one yield nothing.
std::string reader_keyboardDecode(const std::string &layout, uint8_t leds,
                                  const std::vector<std::pair<uint8_t, uint8_t>> &reports) {
    Computer saved = pc;
    pc = Computer{};
    pc.hostLayout = layout;
    pc.leds = leds;
    // Lock keys among the reports still toggle the temporary state, but no LED report may reach
    // the device.
    pc.silent = true;
    std::string text;
    capture = &text;
    for (auto [mod, key] : reports)
        report(mod, key);
    capture = nullptr;
    pc = saved;
    return text;
}

bool reader_keyboardLayoutKnown(const std::string &name) {
    return layoutNamed(name) != nullptr;
}

void reader_keyboardCommand(const std::string &args) {
    std::istringstream in(args);
    std::string what, state;
    if (!(in >> what >> state) || (state != "on" && state != "off"))
        return usage();
    bool on = state == "on";
    if (what == "leds-silent") {
        pc.silent = on;
        return;
    }
    uint8_t bit = what == "caps" ? 0x02 : what == "num" ? 0x01 : 0;
    if (!bit)
        return usage();
    uint8_t leds = on ? uint8_t(pc.leds | bit) : uint8_t(pc.leds & ~bit);
    // Setting a lock to the state it already has sends no report.
    if (leds == pc.leds)
        return;
    // The state is kept even without a configured device, and is sent when a keyboard is next
    // configured unless silent.
    pc.leds = leds;
    if (!pc.silent && sim_usbDevice().configured)
        sendLeds();
}
