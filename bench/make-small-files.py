#!/usr/bin/env python3
"""Writes a game folder of COUNT small files (16 to 512 bytes) for the
large-game benchmark: 100 files per folder, folders two levels deep, a few
names with blanks and non-ASCII letters. The same seed always gives the same
folder.

    bench/make-small-files.py --count 100000 [--seed 1] OUT_DIR
"""
import argparse
import os
import random
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out_dir")
    parser.add_argument("--count", type=int, default=100000)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    if os.path.exists(args.out_dir):
        sys.exit(f"make-small-files: {args.out_dir} exists")
    rng = random.Random(args.seed)
    tmp = args.out_dir + ".partial"
    for index in range(args.count):
        folder = os.path.join(tmp, f"d{index // 10000:02d}", f"s{index // 100 % 100:02d}")
        if index % 100 == 0:
            os.makedirs(folder, exist_ok=True)
        kind = rng.random()
        if kind < 0.03:
            name = f"\u00e9t\u00e9 {index:06d}.txt"
        elif kind < 0.06:
            name = f"Map {index:06d}.dat"
        else:
            name = f"f{index:06d}.dat"
        with open(os.path.join(folder, name), "wb") as out:
            out.write(rng.randbytes(rng.randrange(16, 513)))
    os.rename(tmp, args.out_dir)
    print(f"make-small-files: {args.count} files in {args.out_dir}")


if __name__ == "__main__":
    main()
