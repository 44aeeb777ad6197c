#!/usr/bin/env python3
"""The fewest bytes a lossless store of a WeeChat-layout log can take, by field.

    bench/log_entropy.py LOG

genlog draws every word of a message, every speaker and every step of
time independently, so the order-0 entropy of each field (the empirical
Shannon entropy of its values, each value coded alone) is about the least
any layout or compressor can store it in, short of knowing the generator.
The figures are shares of the log's size; the tables of distinct values
themselves come on top.
"""

import collections
import math
import os
import sys


def entropy_bytes(counts):
    n = sum(counts.values())
    return -sum(c * math.log2(c / n) for c in counts.values()) / 8


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: log_entropy.py LOG")
    path = sys.argv[1]
    words, nicks, lengths, steps = (collections.Counter() for _ in range(4))
    before = None
    with open(path, "rb") as log:
        for line in log:
            fields = line.rstrip(b"\n").split(b"\t", 2)
            if len(fields) < 3 or len(fields[0]) < 19:
                continue
            stamp = fields[0]
            second = int(stamp[11:13]) * 3600 + int(stamp[14:16]) * 60 + int(stamp[17:19])
            if before is not None:
                steps[(second - before) % 86400] += 1
            before = second
            nicks[fields[1]] += 1  # the prefix of events (-->, <--, --, *) too
            tokens = fields[2].split()
            lengths[len(tokens)] += 1
            words.update(tokens)
    size = os.path.getsize(path)
    rows = [
        ("words of the texts", entropy_bytes(words)),
        ("nick or event prefix", entropy_bytes(nicks)),
        ("words per line", entropy_bytes(lengths)),
        ("steps of time", entropy_bytes(steps)),
    ]
    for name, n in rows:
        print(f"{name:22} {100 * n / size:5.1f} %")
    print(f"{'all of them':22} {100 * sum(n for _, n in rows) / size:5.1f} % of {size} bytes")


if __name__ == "__main__":
    main()
