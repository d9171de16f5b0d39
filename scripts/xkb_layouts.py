"""Reading keyboard layouts from the xkb-data symbol files.

Shared by the generator of the reader's layout blocks
(gen_keyboard_layouts.py) and the check that types each block entry on
the xkb layout it was made from (tests/keyboard/check_layouts_xkb.py).
Only what those two need: the first group of the alphanumeric keys, with
the includes resolved, and the keysym names turned into characters.
"""
import os
import re
import unicodedata

XKB = os.environ.get("KX_XKB_DIR", "/usr/share/X11/xkb")
KEYSYMDEF = "/usr/include/X11/keysymdef.h"

# xkb key name -> HID keyboard-page usage.
KEY_USAGE = {
    "TLDE": 0x35, "AE01": 0x1E, "AE02": 0x1F, "AE03": 0x20, "AE04": 0x21,
    "AE05": 0x22, "AE06": 0x23, "AE07": 0x24, "AE08": 0x25, "AE09": 0x26,
    "AE10": 0x27, "AE11": 0x2D, "AE12": 0x2E, "AE13": 0x89,
    "AD01": 0x14, "AD02": 0x1A, "AD03": 0x08, "AD04": 0x15, "AD05": 0x17,
    "AD06": 0x1C, "AD07": 0x18, "AD08": 0x0C, "AD09": 0x12, "AD10": 0x13,
    "AD11": 0x2F, "AD12": 0x30, "BKSL": 0x31,
    "AC01": 0x04, "AC02": 0x16, "AC03": 0x07, "AC04": 0x09, "AC05": 0x0A,
    "AC06": 0x0B, "AC07": 0x0D, "AC08": 0x0E, "AC09": 0x0F, "AC10": 0x33,
    "AC11": 0x34,
    "AB01": 0x1D, "AB02": 0x1B, "AB03": 0x06, "AB04": 0x19, "AB05": 0x05,
    "AB06": 0x11, "AB07": 0x10, "AB08": 0x36, "AB09": 0x37, "AB10": 0x38,
    "AB11": 0x87, "LSGT": 0x64, "SPCE": 0x2C,
}
# The order keys are preferred in when several type the same character.
KEY_ORDER = list(KEY_USAGE)
USAGE_KEY = {u: k for k, u in KEY_USAGE.items()}
USAGE_KEY[0x32] = "BKSL"  # the ISO key beside Enter: the same key to xkb
ALIASES = {"AC12": "BKSL"}

DEAD_MARKS = {
    "dead_grave": "\u0300", "dead_acute": "\u0301", "dead_circumflex": "\u0302",
    "dead_tilde": "\u0303", "dead_diaeresis": "\u0308", "dead_abovering": "\u030A",
    "dead_cedilla": "\u0327", "dead_caron": "\u030C",
}
DEAD_SPACING = {
    "dead_grave": "`", "dead_acute": "\u00B4", "dead_circumflex": "^", "dead_tilde": "~",
    "dead_diaeresis": "\u00A8", "dead_abovering": "\u02DA", "dead_cedilla": "\u00B8",
    "dead_caron": "\u02C7",
}

_keysyms = None


def keysyms():
    global _keysyms
    if _keysyms is None:
        _keysyms = {}
        pat = re.compile(r"#define XK_(\w+)\s+0x([0-9a-fA-F]+)\s*/\*[ (]*U\+([0-9A-Fa-f]{4,6})")
        with open(KEYSYMDEF, encoding="latin-1") as f:
            for line in f:
                m = pat.match(line)
                if m:
                    _keysyms.setdefault(m.group(1), chr(int(m.group(3), 16)))
    return _keysyms


def keysym_char(name):
    """A keysym name as (char or None, dead mark or None)."""
    if name in DEAD_MARKS:
        return None, name
    if re.fullmatch(r"U[0-9A-Fa-f]{4,6}", name):
        return chr(int(name[1:], 16)), None
    if len(name) == 1:
        return name, None
    if re.fullmatch(r"0x[0-9a-fA-F]+", name):
        v = int(name, 16)
        if v >= 0x1000000:
            return chr(v - 0x1000000), None
        return (chr(v) if v < 0x100 else None), None
    return keysyms().get(name), None


def compose(dead, base):
    """The character a dead key and a base character make, or None."""
    if base == " ":
        return DEAD_SPACING.get(dead)
    c = unicodedata.normalize("NFC", base + DEAD_MARKS[dead])
    return c if len(c) == 1 else None


def _read_sections(fname):
    path = os.path.join(XKB, "symbols", fname)
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    text = re.sub(r"//[^\n]*", "", text)
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    sections = {}
    default = None
    first = None
    pos = 0
    head = re.compile(r"((?:\w+\s+)*)xkb_symbols\s+\"([^\"]+)\"\s*\{")
    while True:
        m = head.search(text, pos)
        if not m:
            break
        depth = 1
        i = m.end()
        while depth and i < len(text):
            if text[i] == "{":
                depth += 1
            elif text[i] == "}":
                depth -= 1
            i += 1
        sections[m.group(2)] = text[m.end():i - 1]
        if "default" in m.group(1).split():
            default = m.group(2)
        elif first is None:
            first = m.group(2)
        pos = i
    return sections, default or first


_cache = {}


def _section(spec):
    m = re.fullmatch(r"([\w\-]+)(?:\(([^)]*)\))?", spec.strip())
    fname, sec = m.group(1), m.group(2)
    if fname not in _cache:
        _cache[fname] = _read_sections(fname)
    sections, default = _cache[fname]
    return sections[sec if sec else default]


def load(spec, _depth=0):
    """The keys of one layout, 'fr(mac)' style: {key name: [level symbols]}."""
    keys = {}
    body = _section(spec)
    stmt = re.compile(
        r"(augment\s+|override\s+|replace\s+)?include\s+\"([^\"]+)\""
        r"|(?:(augment|override|replace)\s+)?key\s+<(\w+)>\s*\{(.*?)\}\s*;", re.S)
    for m in stmt.finditer(body):
        if m.group(2):
            for part in re.split(r"[+|]", m.group(2)):
                part = part.strip()
                if not part or part.split("(")[0] in ("level3", "level5", "pc", "eurosign",
                                                      "kpdl", "keypad", "nbsp", "compose",
                                                      "shift", "ctrl", "capslock", "altwin"):
                    continue
                sub = load(part, _depth + 1)
                augment = (m.group(1) or "").strip() == "augment"
                for k, levels in sub.items():
                    _merge(keys, k, levels, augment)
            continue
        name = ALIASES.get(m.group(4), m.group(4))
        inner = re.sub(r"\w+\[\s*[Gg]roup\d\s*\]", "G", m.group(5))
        sm = re.search(r"symbols\s*G?\s*=\s*\[([^\]]*)\]", inner) or re.search(
            r"(?<![=\w])\s*\[([^\]]*)\]", inner)
        if not sm:
            continue
        levels = [s.strip() for s in sm.group(1).split(",")]
        _merge(keys, name, levels, (m.group(3) or "") == "augment")
    return keys


def _merge(keys, name, levels, augment):
    old = keys.get(name, [])
    new = list(old) + ["NoSymbol"] * max(0, len(levels) - len(old))
    for i, s in enumerate(levels):
        if s in ("NoSymbol", ""):
            continue
        if augment and i < len(old) and old[i] not in ("NoSymbol", ""):
            continue
        new[i] = s
    keys[name] = new


def level_symbols(keys):
    """(key, level) -> (char, dead) for the keys we know, levels 0 to 3."""
    out = {}
    keys = dict(keys)
    keys.setdefault("SPCE", ["space"])  # the space bar comes from pc, not the layout
    for k in KEY_ORDER:
        levels = keys.get(k)
        if not levels:
            continue
        if len(levels) == 1:
            ch, dead = keysym_char(levels[0])
            # a one-level letter key types its capital with Shift
            if ch and ch.lower() != ch.upper():
                levels = [levels[0], ch.upper()]
        for lv, s in enumerate(levels[:4]):
            if s in ("NoSymbol", ""):
                continue
            ch, dead = keysym_char(s)
            if ch is None and dead is None:
                continue
            out[(k, lv)] = (ch, dead)
    return out
