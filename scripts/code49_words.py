#!/usr/bin/env python3
"""Learns the Code 49 word patterns from zint symbols and writes the word
table of bar-pattern keys as a C++ source (decoder/stacked/code49_words.h).

Every symbol is made of data whose character values this script computes
itself (base set and shifts only), so each word value of each row is known;
the modules zint dumps give the word's eight element widths and parity."""
import random, subprocess, sys, collections

BASE = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%"
SEQ = [1, 9, 31, 26, 2, 12, 17, 23, 37, 18, 22, 6, 27, 44, 15, 43, 39, 11,
       13, 5, 41, 33, 36, 8, 4, 32, 3, 19, 40, 25, 29, 10, 24, 30]
T0, T1, T2 = SEQ[0:32], SEQ[1:33], SEQ[2:34]

SHIFT1 = dict(zip('!"#&\'()*,:', "67890-.$/+"))

def numeric_chars(digits):
    out = []
    for i in range(0, len(digits), 5):
        x = int(digits[i:i + 5])
        out += [x // 2304, x // 48 % 48, x % 48]
    return out

def chars_of(text):
    if text.isdigit():
        return numeric_chars(text)
    out = []
    for ch in text:
        if ch in BASE:
            out.append(BASE.index(ch))
        elif ch in SHIFT1:
            out += [43, BASE.index(SHIFT1[ch])]
        elif 'a' <= ch <= 'z':
            out += [44, BASE.index(ch.upper())]
        else:
            raise ValueError(ch)
    return out

def rows_for(n):
    for r in range(2, 9):
        cap = 7 * (r - 1) + (2 if r < 7 else 0)
        if n <= cap:
            return r
    return None

def encode(text):
    c = chars_of(text)
    R = rows_for(len(c))
    if R is None:
        return None
    cap = 7 * (R - 1) + (2 if R < 7 else 0)
    c = c + [48] * (cap - len(c))
    rows = [c[7 * r:7 * r + 7] for r in range(R - 1)]
    n = 7 * (R - 2) + (2 if text.isdigit() else 0)
    words = []
    for row in rows:
        row = row + [sum(row) % 49]
        words.append([row[2 * k] * 49 + row[2 * k + 1] for k in range(4)])
    L = R - 1
    if R >= 7:
        C = (38 * n + sum(T2[4 * r + k] * words[r][k] for r in range(L) for k in range(4))) % 2401
        w0 = C
    else:
        w0 = c[7 * L] * 49 + c[7 * L + 1]
    A = (T1[4 * L] * w0 + 16 * n + sum(T1[4 * r + k] * words[r][k] for r in range(L) for k in range(4))) % 2401
    B = (T0[4 * L + 1] * A + 20 * n + T0[4 * L] * w0 +
         sum(T0[4 * r + k] * words[r][k] for r in range(L) for k in range(4))) % 2401
    last = [w0 // 49, w0 % 49, A // 49, A % 49, B // 49, B % 49, n]
    last.append(sum(last) % 49)
    words.append([last[2 * k] * 49 + last[2 * k + 1] for k in range(4)])
    return words

def elements(bits):
    runs, cur, n = [], bits[0], 0
    for b in bits:
        if b == cur:
            n += 1
        else:
            runs.append(n)
            cur, n = b, 1
    runs.append(n)
    return runs

def pattern_key(w):
    return int("".join(str(w[i] + w[i + 1]) for i in range(6)))

def dump(texts):
    p = subprocess.run(["zint", "--barcode=24", "--dump", "--batch", "-i", "-"],
                       input="\n".join(texts) + "\n", capture_output=True, text=True, check=True)
    return [l.split() for l in p.stdout.splitlines() if l.strip()]

def learn(seed, count):
    rnd = random.Random(seed)
    alpha = BASE[10:]
    table = {}  # (value, parity) -> widths
    shapes = collections.Counter()
    batches = collections.defaultdict(list)
    for _ in range(count):
        k = rnd.randint(1, 50)
        s, prev_digit = [], True
        for i in range(k):
            x = rnd.random()
            if x < 0.15 and not prev_digit:
                s.append(rnd.choice("0123456789")); prev_digit = True
            elif x < 0.22 and i > 0:
                s.append(rnd.choice(list(SHIFT1))); prev_digit = False
            elif x < 0.3 and i > 0:
                s.append(rnd.choice("abcdefghijklmnopqrstuvwxyz")); prev_digit = False
            else:
                s.append(rnd.choice(alpha)); prev_digit = False
        t = "".join(s)
        if not t or not ("A" <= t[0] <= "Z") or t[-1] in "0123456789 ":
            continue
        if rnd.random() < 0.2:
            t = "".join(rnd.choice("0123456789") for _ in range(rnd.choice((15, 50, 70))))
        w = encode(t)
        if w is None:
            continue
        batches[len(w)].append((t, w))
    for R, items in batches.items():
        lines = dump([t for t, _ in items])
        if len(lines) != R * len(items):
            sys.exit("row count differs for %d rows" % R)
        for i, (t, words) in enumerate(items):
            for r in range(R):
                bits = []
                for h in lines[i * R + r]:
                    bits += [int(b) for b in format(int(h, 16), "08b")]
                for k in range(4):
                    el = elements(bits[2 + 16 * k:18 + 16 * k])
                    if len(el) != 8 or bits[2 + 16 * k] != 1:
                        sys.exit("word is not eight elements")
                    par = sum(el[0::2]) % 2
                    key = (words[r][k], par)
                    shapes[(R, r, k, par)] += 1
                    if key in table and table[key] != el:
                        sys.exit("conflict at %s in %r" % (key, t))
                    table[key] = el
    return table, shapes

def missing(table):
    return [(v // 49, v % 49, p) for v in range(2401) for p in (0, 1) if (v, p) not in table]

HEADER = """// Generated by scripts/code49_words.py from zint Code 49 symbols: do not
// edit. The bar-pattern keys of every Code 49 word value, two per value
// (even parity first, then odd): entry 2v + 1 and 2v + 2 for value v, with
// -1 before the first value and 1 after the last. A key holds the widths of
// the six adjacent element pairs of the word's eight elements, in modules,
// the first pair in the highest decimal digit.
#pragma once

#include <cstdint>

inline constexpr int32_t kCode49WordTableSize = 4804;
// clang-format off
inline constexpr int32_t code49WordTable[kCode49WordTableSize] = {
"""

def write(path, table):
    keys = [-1]
    for v in range(2401):
        keys += [pattern_key(table[(v, 0)]), pattern_key(table[(v, 1)])]
    keys.append(1)
    with open(path, "w") as f:
        f.write(HEADER)
        for i in range(0, len(keys), 8):
            f.write("    " + ", ".join(str(k) for k in keys[i:i + 8]) + ",\n")
        f.write("};\n// clang-format on\n")

if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: code49_words.py OUT.h")
    table, _ = learn(1, 100000)
    gaps = missing(table)
    if gaps:
        sys.exit("%d word patterns not seen" % len(gaps))
    write(sys.argv[1], table)
