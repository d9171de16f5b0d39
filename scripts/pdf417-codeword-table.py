#!/usr/bin/env python3
"""Writes the PDF417 codeword pattern table (decoder/stacked/pdf417_widths.inc).

The bar and space widths of every codeword value in the three clusters are
read off symbols that zint prints: byte-compacted random data whose codewords
are known (length descriptor, latch 924, base-900 groups, 900 padding), the
Reed-Solomon check codewords computed here, and the row indicators, which
follow from the symbol's size and level. Every (cluster, value) pair must
meet one pattern only and every pattern one value; the script stops with an
error otherwise. Run it again only if the table must be rebuilt:

    scripts/pdf417-codeword-table.py > decoder/stacked/pdf417_widths.inc
"""
import random
import subprocess
import sys


def zint_rows(args):
    out = subprocess.run(["zint", "--dump"] + args, capture_output=True, text=True,
                         check=True).stdout
    rows = []
    for line in out.strip().split("\n"):
        rows.append("".join(format(int(ch, 16), "04b") for ch in line.replace(" ", "")))
    return rows


def runs(bits):
    widths, current, n = [], bits[0], 0
    for b in bits:
        if b == current:
            n += 1
        else:
            widths.append(n)
            current, n = b, 1
    widths.append(n)
    return widths


def generator(k):
    g = [1]
    for i in range(1, k + 1):
        root = pow(3, i, 929)
        nxt = [0] * (len(g) + 1)
        for j, c in enumerate(g):
            nxt[j] = (nxt[j] + c) % 929
            nxt[j + 1] = (nxt[j + 1] - c * root) % 929
        g = nxt
    return g


def check_words(data, k):
    g = generator(k)
    work = list(data) + [0] * k
    for i in range(len(data)):
        c = work[i]
        if c:
            for j in range(1, len(g)):
                work[i + j] = (work[i + j] - c * g[j]) % 929
    return [(-x) % 929 for x in work[len(data):]]


def byte_groups(data):
    out = []
    for i in range(0, len(data), 6):
        v = int.from_bytes(data[i:i + 6], "big")
        digits = []
        for _ in range(5):
            digits.append(v % 900)
            v //= 900
        out += digits[::-1]
    return out


def main():
    rng = random.Random(1)
    by_value = {0: {}, 3: {}, 6: {}}
    by_pattern = {0: {}, 3: {}, 6: {}}
    rounds = 0
    while any(len(by_value[c]) < 929 for c in by_value):
        rounds += 1
        if rounds > 2000:
            sys.exit("pdf417-codeword-table: table incomplete after 2000 symbols")
        level = rng.choice([5, 6, 7, 8])
        cols = rng.choice([10, 15, 20, 25, 30])
        data = bytes(rng.randrange(128, 256) for _ in range(6 * rng.randrange(1, 20)))
        text = "".join("\\x%02X" % b for b in data)
        rows = zint_rows(["-b", "PDF417", "--binary", "--esc", "--secure=%d" % level,
                          "--cols=%d" % cols, "-d", text])
        nrows = len(rows)
        k = 2 ** (level + 1)
        words = [0, 924] + byte_groups(data)
        words += [900] * (nrows * cols - k - len(words))
        words[0] = len(words)
        words += check_words(words, k)
        for r in range(nrows):
            w = runs(rows[r][:69 + 17 * cols])
            if w[:8] != [8, 1, 1, 1, 1, 1, 1, 3]:
                sys.exit("pdf417-codeword-table: unexpected start pattern")
            cluster = (r % 3) * 3
            q = r // 3
            left = [30 * q + (nrows - 1) // 3, 30 * q + level * 3 + (nrows - 1) % 3,
                    30 * q + cols - 1][r % 3]
            right = [30 * q + cols - 1, 30 * q + (nrows - 1) // 3,
                     30 * q + level * 3 + (nrows - 1) % 3][r % 3]
            values = [left] + words[r * cols:(r + 1) * cols] + [right]
            for j, v in enumerate(values):
                pattern = tuple(w[8 + 8 * j:16 + 8 * j])
                if sum(pattern) != 17:
                    sys.exit("pdf417-codeword-table: a codeword is not 17 modules wide")
                if by_value[cluster].get(v, pattern) != pattern or \
                        by_pattern[cluster].get(pattern, v) != v:
                    sys.exit("pdf417-codeword-table: inconsistent codeword %d" % v)
                by_value[cluster][v] = pattern
                by_pattern[cluster][pattern] = v

    print("// PDF417 codeword patterns: for clusters 0, 3 and 6 and each codeword")
    print("// value 0..928, the eight element widths in modules packed as nibbles,")
    print("// the first bar in the highest. Written by scripts/pdf417-codeword-table.py.")
    for cluster in (0, 3, 6):
        print("{")
        line = "   "
        for v in range(929):
            packed = 0
            for width in by_value[cluster][v]:
                packed = (packed << 4) | width
            item = " 0x%08X," % packed
            if len(line) + len(item) > 99:
                print(line)
                line = "   "
            line += item
        print(line)
        print("},")


if __name__ == "__main__":
    main()
