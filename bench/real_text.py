#!/usr/bin/env python3
"""Text like the sample sheets, the same for the same seed: lines of 0 to 100
characters, about 3 % of them box lines, accented letters here and there and
a page break every 30 to 70 lines.

    bench/real_text.py SIZE_MIB OUT [--seed N]
"""

import argparse
import random

WORDS = ("the keeper rolls two dice and adds thorn bonus ties go to challenger "
         "each player draws card from sequence deck before turn begins when "
         "rose falls all briars wither heal one wound per rest").split()
ACCENTED = "éèêàâçïôüñÉÇäöå"
BOXES = [
    lambda w: "┌" + "─" * w + "┐",
    lambda w: "│" + " " * w + "│",
    lambda w: "└" + "─" * w + "┘",
    lambda w: "╔" + "═" * w + "╗",
    lambda w: "║ " + "░" * (w - 1) + "║",
    lambda w: "╚" + "═" * w + "╝",
    lambda w: "├" + "─" * (w // 2) + "┼" + "─" * (w - w // 2) + "┤",
]


def prose_line(rng, width):
    words = []
    length = 0
    while length < width:
        word = rng.choice(WORDS)
        if rng.random() < 0.04:
            i = rng.randrange(len(word))
            word = word[:i] + rng.choice(ACCENTED) + word[i + 1:]
        words.append(word)
        length += len(word) + 1
    return " ".join(words)[:width]


def page(rng):
    lines = []
    for _ in range(rng.randint(30, 70)):
        if rng.random() < 0.03:
            lines.append(rng.choice(BOXES)(rng.randint(10, 76)))
        elif rng.random() < 0.1:
            lines.append("")
        else:
            lines.append(prose_line(rng, rng.randint(1, 100)))
    return "\n".join(lines) + "\n\f"


def write_real_text(path, size, seed=1):
    """About `size` bytes of UTF-8: 4 MiB of pages, repeated."""
    rng = random.Random(seed)
    chunk = []
    length = 0
    while length < min(size, 4 << 20):
        text = page(rng)
        chunk.append(text)
        length += len(text.encode("utf-8"))
    data = "".join(chunk).encode("utf-8")
    with open(path, "wb") as out:
        written = 0
        while written < size:
            out.write(data)
            written += len(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("size_mib", type=float)
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    write_real_text(args.out, int(args.size_mib * (1 << 20)), args.seed)


if __name__ == "__main__":
    main()
