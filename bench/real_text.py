#!/usr/bin/env python3
"""Text like the sample sheets, the same for the same seed: lines of 0 to 100
characters, about 3 % of them box lines, accented letters here and there and
a page break every 30 to 70 lines; or one of a family of texts that change one
of these (--text NAME, see TEXTS), or any mix of them (--boxes, --accents,
--widths).

    bench/real_text.py SIZE_MIB OUT [--seed N] [--text NAME] [--boxes P]
                       [--accents P] [--widths MIN,MAX]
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


# Share of box lines, share of words with an accented letter, and the range of
# a prose line's width.
SAMPLE = {"boxes": 0.03, "accents": 0.04, "widths": (1, 100)}
# The family of benchmark texts: the sample-like one and one change of it each.
TEXTS = {
    "sample": {},
    "boxes-often": {"boxes": 0.15},
    "boxes-rarely": {"boxes": 0.003},
    "accents-often": {"accents": 0.25},
    "accents-rarely": {"accents": 0.004},
    "short-lines": {"widths": (1, 30)},
    "long-lines": {"widths": (40, 130)},
    "plain": {"boxes": 0.0, "accents": 0.0},
}


def text_kind(name="sample", **changes):
    """The parameters of a text of the family, with any changes."""
    kind = dict(SAMPLE)
    kind.update(TEXTS[name])
    kind.update({k: v for k, v in changes.items() if v is not None})
    return kind


def prose_line(rng, width, accents=0.04):
    words = []
    length = 0
    while length < width:
        word = rng.choice(WORDS)
        if rng.random() < accents:
            i = rng.randrange(len(word))
            word = word[:i] + rng.choice(ACCENTED) + word[i + 1:]
        words.append(word)
        length += len(word) + 1
    return " ".join(words)[:width]


def page(rng, kind):
    lines = []
    low, high = kind["widths"]
    for _ in range(rng.randint(30, 70)):
        if rng.random() < kind["boxes"]:
            lines.append(rng.choice(BOXES)(rng.randint(10, 76)))
        elif rng.random() < 0.1:
            lines.append("")
        else:
            lines.append(prose_line(rng, rng.randint(low, high), kind["accents"]))
    return "\n".join(lines) + "\n\f"


def write_real_text(path, size, seed=1, kind=None):
    """About `size` bytes of UTF-8: 4 MiB of pages, repeated."""
    kind = kind or text_kind()
    rng = random.Random(seed)
    chunk = []
    length = 0
    while length < min(size, 4 << 20):
        text = page(rng, kind)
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
    parser.add_argument("--text", choices=sorted(TEXTS), default="sample")
    parser.add_argument("--boxes", type=float, help="share of box lines")
    parser.add_argument("--accents", type=float, help="share of words with an accent")
    parser.add_argument("--widths", help="MIN,MAX characters of a prose line")
    args = parser.parse_args()
    widths = tuple(int(w) for w in args.widths.split(",")) if args.widths else None
    kind = text_kind(args.text, boxes=args.boxes, accents=args.accents, widths=widths)
    write_real_text(args.out, int(args.size_mib * (1 << 20)), args.seed, kind)


if __name__ == "__main__":
    main()
