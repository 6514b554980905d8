#!/usr/bin/env python3
"""Writes a benchmark game corpus of about MB megabytes.

A few thousand files from 1 KB to 50 MB in nested folders: about a tenth of
the bytes in small files (1-64 KB), most in medium ones (64 KB - 8 MB), and
up to a third in large files (10-50 MB) whose objects are fetched one by
one. Each file is either incompressible (random bytes) or text that
compresses about three to four times. Some names hold blanks and non-ASCII
letters. The same seed always gives the same corpus.

    bench/make-corpus.py --mb 500 [--seed 1] [--max-file-mb 50] OUT_DIR
"""
import argparse
import math
import os
import random
import sys

KB = 1024
MB = 1024 * 1024
WORDS = ("vorn castle dragon sword shield potion mana quest tavern river forest ember frost "
         "stone rune guild merchant caravan harbour tower crypt goblin knight archer mage "
         "valley bridge lantern 0 1 2 3 4 5 6 7 8 9 north south east west").split()


def text_pool(rng, size):
    words = [rng.choice(WORDS) for _ in range(size // 5)]
    return (" ".join(words) + "\n").encode()[:size]


def text_content(rng, pool, size):
    parts = []
    left = size
    while left > 0:
        piece = min(left, 64 * KB)
        start = rng.randrange(0, len(pool) - piece)
        parts.append(pool[start:start + piece])
        left -= piece
    return b"".join(parts)


def log_uniform(rng, low, high):
    return int(math.exp(rng.uniform(math.log(low), math.log(high))))


def plan_sizes(rng, total, max_file):
    """File sizes adding up to about `total` bytes."""
    sizes = []
    large_budget = total // 3
    for size_mb in (50, 40, 30, 20, 12, 10):
        size = size_mb * MB
        if size <= max_file and size <= large_budget:
            sizes.append(size)
            large_budget -= size
    small_budget = total // 10
    medium_budget = total - sum(sizes) - small_budget
    used = 0
    while used < small_budget:
        sizes.append(log_uniform(rng, KB, 64 * KB))
        used += sizes[-1]
    used = 0
    while used < medium_budget:
        sizes.append(min(log_uniform(rng, 64 * KB, 8 * MB), max_file))
        used += sizes[-1]
    rng.shuffle(sizes)
    return sizes


def file_name(rng, index):
    kind = rng.random()
    if kind < 0.05:
        return f"file {index:05d} copy.dat"
    if kind < 0.08:
        return f"\u00e9t\u00e9 {index:05d}.txt"
    return f"f{index:05d}.dat"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out_dir")
    parser.add_argument("--mb", type=int, default=500, help="total size in MiB (default 500)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--max-file-mb", type=int, default=50, help="largest file in MiB (default 50)")
    args = parser.parse_args()
    if os.path.exists(args.out_dir):
        sys.exit(f"make-corpus: {args.out_dir} exists")
    rng = random.Random(args.seed)
    pool = text_pool(rng, 4 * MB)
    sizes = plan_sizes(rng, args.mb * MB, args.max_file_mb * MB)
    tmp = args.out_dir + ".partial"
    for index, size in enumerate(sizes):
        folder = f"d{rng.randrange(20):02d}/s{rng.randrange(8)}"
        path = os.path.join(tmp, folder, file_name(rng, index))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        content = rng.randbytes(size) if rng.random() < 0.5 else text_content(rng, pool, size)
        with open(path, "wb") as out:
            out.write(content)
    os.rename(tmp, args.out_dir)
    print(f"make-corpus: {len(sizes)} files, {sum(sizes) / MB:.0f} MiB in {args.out_dir}")


if __name__ == "__main__":
    main()
