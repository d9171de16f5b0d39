#!/usr/bin/env python3
"""Writes library/Norvane/keyboard/languageBlocks.cpp: the reader's 20
built-in keyboard layouts as layout blocks, made from Debian's xkb-data
(package xkb-data, /usr/share/X11/xkb) by the reader's rules:

- Windows layouts type 32-126 with their own keys (a shifted character is
  one pair with the Shift bit, AltGr is right Alt); control characters,
  127, what the keys cannot type and most of 128-255 (code page 1252) go
  as Alt + keypad "0" and the code. Of 128-255 only characters on the
  unshifted and shifted levels are typed with keys; "Russian_Win" takes
  its Cyrillic letters at 192-255 in the KOI8-R order.
- Apple layouts type with the modifier alone first, then modifier and key;
  accented letters with an Option dead key (Option and the accent key,
  Option alone, then the letter; a dead key without modifier is followed
  by the letter at once); what they cannot type stays empty. No entry
  holds an empty report (0xFF 0xFF): the computer takes those as the end
  of a character.
  Control characters 9, 10 and 13 are Tab, Enter and Enter.
- Entries 256-287: the control characters typed as Ctrl keys.

Usage: scripts/gen_keyboard_layouts.py [OUTPUT]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xkb_layouts as xkb  # noqa: E402

LAYOUTS = [
    ("USEnglish_Win", "us"), ("BelgianFrench_Win", "be"), ("English_Apple", "us(mac)"),
    ("French_Win", "fr"), ("French_Apple", "fr(mac)"), ("German_Win", "de"),
    ("German_Apple", "de(mac)"), ("GermanSwiss_Apple", "ch(de_mac)"),
    ("SwissGerman_Win", "ch(de)"), ("Italian_Apple", "it(mac)"), ("Italian_Win", "it"),
    ("Japanese_Win", "jp(106)"), ("LatinAmerican_Win", "latam"), ("Portuguese_Win", "pt"),
    ("Russian_Win", "ru(winkeys)"), ("Spanish_Win", "es"), ("Spanish_Apple", "es(mac)"),
    ("Swedish_Win", "se"), ("UnitedKingdom_Win", "gb"), ("USInternational_Win", "us(intl)"),
]
KEYPAD = [0x62, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61]
WIN_MODS = [0xFF, 0x02, 0x40, 0x42]
APPLE_MODS = [0xFF, 0x02, 0x04, 0x06]
NONE = 0xFF


def code_char(name, code):
    """The character a code stands for in a layout."""
    if code < 128:
        return chr(code)
    if name == "Russian_Win" and code >= 192:
        return bytes([code]).decode("koi8_r")
    if name.endswith("_Apple"):
        return chr(code)
    try:
        return bytes([code]).decode("cp1252")
    except UnicodeDecodeError:
        return chr(code)


def alt_code(code):
    pairs = [(0x04, NONE)]
    for d in "0" + str(code):
        pairs += [(0x04, KEYPAD[int(d)]), (0x04, NONE)]
    return pairs


def ctrl_entries(japanese):
    out = []
    for c in range(32):
        if 1 <= c <= 26:
            out.append([(0x01, 0x04 + c - 1)])
        elif japanese:
            out.append([{0: (0x01, 0x2F), 27: (0x01, 0x30), 28: (0x01, 0x89), 29: (0x01, 0x32),
                         30: (0x01, 0x2E), 31: (0x03, 0x87)}[c]])
        else:
            out.append([{0: (0x03, 0x1F), 27: (0x01, 0x2F), 28: (0x01, 0x31), 29: (0x01, 0x30),
                         30: (0x03, 0x23), 31: (0x03, 0x2D)}[c]])
    return out


def build(name, spec):
    apple = name.endswith("_Apple")
    mods = APPLE_MODS if apple else WIN_MODS
    syms = xkb.level_symbols(xkb.load(spec))
    direct = {}  # char -> (key, level), lowest level first, then key order
    for lv in range(4):
        for k in xkb.KEY_ORDER:
            s = syms.get((k, lv))
            if s and s[0] is not None and s[0] not in direct:
                direct[s[0]] = (k, lv)
    deads = [(k, lv, s[1]) for lv in range(4) for k in xkb.KEY_ORDER
             for s in [syms.get((k, lv))] if s and s[1]]

    def key_pairs(ch, max_level):
        hit = direct.get(ch)
        if not hit or hit[1] > max_level:
            return None
        k, lv = hit
        u = xkb.KEY_USAGE[k]
        if lv == 0:
            return [(NONE, u)]
        if apple:
            return [(mods[lv], NONE), (mods[lv], u)]
        return [(mods[lv], u)]

    def dead_pairs(ch):
        for k, lv, dead in deads:
            for base in (" ",) + tuple(sorted(c for c in direct if c != " ")):
                if xkb.compose(dead, base) == ch:
                    b = key_pairs(base, 3)
                    if b:
                        u = xkb.KEY_USAGE[k]
                        if lv == 0:  # no modifier to let go of
                            return [(NONE, u)] + b
                        return [(mods[lv], u), (mods[lv], NONE)] + b
        return None

    entries = []
    for code in range(256):
        ch = code_char(name, code)
        if apple:
            if code < 32:
                e = {9: [(NONE, 0x2B)], 10: [(NONE, 0x28)], 13: [(NONE, 0x28)]}.get(code, [])
            elif code == 127 or 128 <= code < 160:
                e = []
            else:
                e = key_pairs(ch, 3) or dead_pairs(ch) or []
        else:
            if code < 32 or code == 127:
                e = alt_code(code)
            elif code < 127:
                e = key_pairs(ch, 3) or alt_code(code)
            else:
                e = key_pairs(ch, 1) or alt_code(code)
        entries.append(e)
    entries += ctrl_entries(name == "Japanese_Win")
    body = bytearray(name.encode() + b"\0")
    for e in entries:
        for m, k in e:
            body += bytes([m, k])
        body += b"\0"
    size = 8 + len(body)
    block = bytearray(b"CL01") + (size + 1152).to_bytes(4, "little") + body
    return bytes(block)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        here, "..", "library", "Norvane", "keyboard", "languageBlocks.cpp")
    lines = [
        "// The built-in keyboard layouts as layout blocks. Generated by",
        "// scripts/gen_keyboard_layouts.py from xkb-data; do not edit.",
        "// clang-format off",
        '#include "Norvane/keyboard/language.h"',
        "",
        "namespace {",
    ]
    for i, (name, spec) in enumerate(LAYOUTS):
        block = build(name, spec)
        lines.append(f"// {name}: xkb {spec}, {len(block)} bytes")
        lines.append(f"const uint8_t block{i}[] = {{")
        for j in range(0, len(block), 16):
            lines.append("    " + ", ".join(f"0x{b:02X}" for b in block[j:j + 16]) + ",")
        lines.append("};")
    lines.append("} // namespace")
    lines.append("")
    lines.append("const LanguageBuiltIn language_builtIn[language_builtInCount] = {")
    for i, (name, spec) in enumerate(LAYOUTS):
        lines.append(f"    {{block{i}, sizeof block{i}}},")
    lines.append("};")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
