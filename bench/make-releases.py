#!/usr/bin/env python3
"""Game folders of successive releases, built from real software.

    make-releases.py DEB_CACHE OUT_DIR

Release N (1, 2, 3) of the game holds:
  lib/      the shared libraries of libssl3, libc6 and libcurl4 at the N-th of
            the Debian versions below (fetched once into DEB_CACHE with
            `apt-get download NAME=VERSION`; a package with fewer versions
            stays at its last one);
  data/world.pak
            a 170 MB archive of 2,000 entries, of which each release replaces
            3% (whole entries, at random places: what a content update does);
  sounds/   40 files of 400 KB, two replaced per release;
  config/   text files with a few lines edited per release.
The folders are OUT_DIR/release1 ... (made afresh). Exit status 3 when the
packages cannot be fetched (the bench then skips with that message).
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

PACKAGES = {
    "libssl3": ["3.0.17-1~deb12u2", "3.0.20-1~deb12u2", "3.0.22-1~deb12u2"],
    "libc6": ["2.36-9+deb12u14", "2.36-9+deb12u15"],
    "libcurl4": ["7.88.1-10+deb12u5", "7.88.1-10+deb12u15"],
}
RELEASES = 3
PAK_ENTRIES, PAK_ENTRY = 2000, 85_000


def deb(cache, name, version):
    """The cached .deb of NAME=VERSION, fetched when missing."""
    for leaf in os.listdir(cache):
        if leaf.startswith(name + "_") and leaf.endswith(".deb") and \
                leaf.split("_")[1].replace("%3a", ":") == version:
            return os.path.join(cache, leaf)
    got = subprocess.run(["apt-get", "download", f"{name}={version}"], cwd=cache,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if got.returncode != 0:
        sys.stderr.write(f"cannot fetch {name}={version}: {got.stderr.strip()}\n")
        sys.exit(3)
    return deb(cache, name, version)


def libraries(cache, release, out):
    for name, versions in PACKAGES.items():
        package = deb(cache, name, versions[min(release, len(versions)) - 1])
        with tempfile.TemporaryDirectory() as unpacked:
            subprocess.run(["dpkg-deb", "-x", package, unpacked], check=True)
            for root, _, files in os.walk(unpacked):
                for leaf in files:
                    source = os.path.join(root, leaf)
                    if os.path.islink(source) or not os.path.isfile(source):
                        continue
                    target = os.path.join(out, "lib", name, os.path.relpath(source, unpacked))
                    os.makedirs(os.path.dirname(target), exist_ok=True)
                    shutil.copyfile(source, target)


def entry(seed):
    """One archive entry: half of them compressible (text-like), half not."""
    rng = random.Random(seed)
    if seed % 2:
        return rng.randbytes(PAK_ENTRY)
    words = [rng.randbytes(rng.randint(2, 9)).hex().encode() for _ in range(300)]
    return b" ".join(rng.choices(words, k=PAK_ENTRY // 10))[:PAK_ENTRY]


def archive(release, out):
    rng = random.Random(1000)
    versions = [0] * PAK_ENTRIES  # the release that last replaced each entry
    for r in range(2, release + 1):
        for index in rng.sample(range(PAK_ENTRIES), PAK_ENTRIES * 3 // 100):
            versions[index] = r
    os.makedirs(os.path.join(out, "data"), exist_ok=True)
    with open(os.path.join(out, "data", "world.pak"), "wb") as pak:
        for index, version in enumerate(versions):
            pak.write(entry(index * 16 + version))


def sounds_and_config(release, out):
    os.makedirs(os.path.join(out, "sounds"), exist_ok=True)
    for i in range(40):
        version = max([r for r in range(1, release + 1) if r == 1 or i in (2 * r, 2 * r + 1)])
        with open(os.path.join(out, "sounds", f"sound{i:02}.ogg"), "wb") as f:
            f.write(random.Random(i * 16 + version).randbytes(400_000))
    os.makedirs(os.path.join(out, "config"), exist_ok=True)
    for i in range(6):
        lines = [f"setting_{i}_{k} = {k * 7 % 13}" for k in range(3000)]
        for r in range(2, release + 1):
            lines[(r * 397 + i) % len(lines)] = f"setting_{i}_edited_in_{r} = {r}"
        with open(os.path.join(out, "config", f"game{i}.cfg"), "w") as f:
            f.write("\n".join(lines) + "\n")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    cache, out = sys.argv[1], sys.argv[2]
    os.makedirs(cache, exist_ok=True)
    for release in range(1, RELEASES + 1):
        folder = os.path.join(out, f"release{release}")
        shutil.rmtree(folder, ignore_errors=True)
        libraries(cache, release, folder)
        archive(release, folder)
        sounds_and_config(release, folder)


if __name__ == "__main__":
    main()
