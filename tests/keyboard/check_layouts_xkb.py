#!/usr/bin/env python3
"""Types every entry of the reader's built-in keyboard layouts on the
xkb-data layout it stands for and checks that the character of the code
comes out.

Each (modifier, key) pair is one key press: the HID usage names the xkb
key, the modifier bits its level (Windows: Shift level 2, AltGr = right
Alt level 3, both level 4; Apple: Shift level 2, Option = left Alt level
3, both level 4). A dead key waits for the next key. A Windows entry made
only of left Alt and keypad digits is an Alt code: with a leading 0 the
code in code page 1252, else in code page 437.

Expected: codes below 128 as ASCII, 128-255 in code page 1252 on Windows
(the KOI8-R letters at 192-255 in "Russian_Win") and Latin-1 on Apple.
Apple layouts may leave codes empty (they cannot type them); Windows
layouts type every code.

Usage: check_layouts_xkb.py languageBlocks.cpp
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import xkb_layouts as xkb  # noqa: E402

XKB_OF = {
    "USEnglish_Win": "us", "BelgianFrench_Win": "be", "English_Apple": "us(mac)",
    "French_Win": "fr", "French_Apple": "fr(mac)", "German_Win": "de",
    "German_Apple": "de(mac)", "GermanSwiss_Apple": "ch(de_mac)", "SwissGerman_Win": "ch(de)",
    "Italian_Apple": "it(mac)", "Italian_Win": "it", "Japanese_Win": "jp(106)",
    "LatinAmerican_Win": "latam", "Portuguese_Win": "pt", "Russian_Win": "ru(winkeys)",
    "Spanish_Win": "es", "Spanish_Apple": "es(mac)", "Swedish_Win": "se",
    "UnitedKingdom_Win": "gb", "USInternational_Win": "us(intl)",
}
KEYPAD = {0x62: "0", 0x59: "1", 0x5A: "2", 0x5B: "3", 0x5C: "4", 0x5D: "5", 0x5E: "6",
          0x5F: "7", 0x60: "8", 0x61: "9"}
WIN_LEVEL = {0xFF: 0, 0x00: 0, 0x02: 1, 0x40: 2, 0x42: 3}
APPLE_LEVEL = {0xFF: 0, 0x00: 0, 0x02: 1, 0x04: 2, 0x06: 3}

# Accepted differences: none so far.
ACCEPTED = {}


def blocks(path):
    text = open(path).read()
    for m in re.finditer(r"const uint8_t block\d+\[\] = \{(.*?)\};", text, re.S):
        yield bytes(int(h, 16) for h in re.findall(r"0x([0-9A-F]{2})", m.group(1)))


def parse(block):
    assert block[:4] == b"CL01"
    body = block[8:]
    end = body.index(0)
    name = body[:end].decode()
    entries = body[end + 1:].split(b"\0")[:288]
    return name, [[(e[i], e[i + 1]) for i in range(0, len(e), 2)] for e in entries]


def expected(name, code):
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


def alt_code(pairs):
    if not pairs or any(m != 0x04 for m, _ in pairs):
        return None
    digits = "".join(KEYPAD[k] for _, k in pairs if k in KEYPAD)
    if any(k != 0xFF and k not in KEYPAD for _, k in pairs) or not digits:
        return None
    v = int(digits)
    if digits.startswith("0"):
        try:
            return bytes([v]).decode("cp1252") if v < 256 else None
        except UnicodeDecodeError:
            return chr(v)
    return bytes([v % 256]).decode("cp437")


def typed(syms, pairs, apple):
    levels = APPLE_LEVEL if apple else WIN_LEVEL
    out = ""
    dead = None
    for m, k in pairs:
        if k == 0xFF:
            continue
        if m not in levels or k not in xkb.USAGE_KEY:
            return None
        s = syms.get((xkb.USAGE_KEY[k], levels[m]))
        if not s:
            return None
        ch, d = s
        if d:
            if dead:
                return None
            dead = d
            continue
        if dead:
            ch = xkb.compose(dead, ch)
            dead = None
            if ch is None:
                return None
        out += ch
    return None if dead else out


def main():
    failures = []
    count = 0
    for block in blocks(sys.argv[1]):
        name, entries = parse(block)
        apple = name.endswith("_Apple")
        syms = xkb.level_symbols(xkb.load(XKB_OF[name]))
        for code in range(256):
            pairs = entries[code]
            want = expected(name, code)
            if not pairs:
                if not apple:
                    failures.append(f"{name} {code}: empty")
                continue
            if apple and code < 32:
                got = {0x2B: "\t", 0x28: "\r"}.get(pairs[0][1]) if len(pairs) == 1 else None
                if code == 10:
                    want = "\r"
            else:
                got = (alt_code(pairs) if not apple else None) or typed(syms, pairs, apple)
            count += 1
            if got != want and (name, code) not in ACCEPTED:
                failures.append(f"{name} {code}: typed {got!r}, wanted {want!r}")
    for f in failures:
        print(f)
    print(f"{count} entries checked, {len(failures)} wrong")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
