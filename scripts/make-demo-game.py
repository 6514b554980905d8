#!/usr/bin/env python3
"""Writes a demo game folder for trying the launcher and the update server.

The folder holds a few hundred files in nested folders (mostly 1-200 KB of
text or random bytes), two incompressible files of 10 and 12 MiB whose
objects are large enough to be fetched one by one, names with blanks and
non-ASCII letters, a settings file, and the game program bin/game: a shell
script that prints "VORN game started" and leaves game-started.txt in its
working folder. The same seed always gives the same bytes.

    scripts/make-demo-game.py [--seed N] [--files N] [--no-large] OUT_DIR
"""
import argparse
import os
import random
import sys

WORDS = ("vorn castle dragon sword shield potion mana quest tavern river forest "
         "ember frost stone rune guild merchant caravan harbour tower crypt "
         "goblin knight archer mage valley bridge lantern").split()

GAME_PROGRAM = """#!/bin/sh
# The demo game: proves that the launcher started it in the game folder.
echo "VORN game started"
date -u +"%Y-%m-%dT%H:%M:%SZ" > game-started.txt
"""

FOLDERS = ("data/maps", "data/textures/walls", "data/textures/floors", "data/sounds/ambient",
           "data/sounds/effects", "data/scripts", "data/\u00fcn\u00efcode", "lang/en", "lang/ar",
           "docs", "music")


def text_bytes(rng, size):
    """Compressible text: random lines of game words."""
    lines = []
    length = 0
    while length < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 14))) + "\n"
        lines.append(line)
        length += len(line)
    return "".join(lines).encode()[:size]


def write(root, relative, content, mode=0o644):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(content)
    os.chmod(path, mode)


def make_game(root, seed, file_count, large):
    rng = random.Random(seed)
    write(root, "bin/game", GAME_PROGRAM.encode(), 0o755)
    write(root, "config/options.ini", b"[video]\nwidth=1280\nheight=720\n[audio]\nvolume=80\n")
    write(root, "data/maps/town one.dat", rng.randbytes(150 * 1024))
    write(root, "data/\u00fcn\u00efcode/caf\u00e9.txt", "Caf\u00e9 cr\u00e8me, s'il vous pla\u00eet.\n".encode() * 200)
    write(root, "docs/read me & notes.txt", text_bytes(rng, 20 * 1024))
    if large:
        write(root, "data/video/intro movie.bin", rng.randbytes(10 * 1024 * 1024))
        write(root, "data/video/outro.bin", rng.randbytes(12 * 1024 * 1024))
    for index in range(file_count):
        folder = rng.choice(FOLDERS)
        size = rng.randint(1024, 200 * 1024)
        if rng.random() < 0.5:
            name, content = f"part {index:03d}.txt", text_bytes(rng, size)
        else:
            name, content = f"blob_{index:03d}.dat", rng.randbytes(size)
        write(root, f"{folder}/{name}", content)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out_dir", help="folder to write the game into (created)")
    parser.add_argument("--seed", type=int, default=1, help="random seed (default 1)")
    parser.add_argument("--files", type=int, default=300, help="number of small files (default 300)")
    parser.add_argument("--no-large", action="store_true", help="leave out the two files over 9 MiB")
    args = parser.parse_args()
    if os.path.exists(args.out_dir) and os.listdir(args.out_dir):
        sys.exit(f"make-demo-game: {args.out_dir} exists and is not empty")
    make_game(args.out_dir, args.seed, args.files, not args.no_large)
    print(f"make-demo-game: wrote {args.out_dir}")


if __name__ == "__main__":
    main()
