#!/bin/sh
# The Windows launcher under Wine in the game folders players really have:
# started from another working folder, in a folder whose path is beyond
# MAX_PATH, and in folders that hold what a hostile list or player left
# there. Over HTTP (php -S) with the Linux setwright and vorn-publish.
#
#   sh tests/windows/game_folder.sh LAUNCHER.EXE HOST_BUILD_DIR
#
# Servers listen on ports from VORN_FOLDER_PORTS (default 19200-19249). Every
# failure says which step failed and shows the launcher's output.
set -eu
exe=$1 tools=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-win-folder-XXXXXX")
pids=""
cleanup() {
    for p in $pids; do kill "$p" 2>/dev/null || true; done
    wineserver -k 2>/dev/null || true  # this script's own prefix (below)
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
export WINEDEBUG=-all
# A Wine prefix of its own (made once, kept), so that waiting for its Wine
# processes waits for nobody else's.
export WINEPREFIX=${VORN_FOLDER_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/vorn-wine-folder}
mkdir -p "$(dirname "$WINEPREFIX")"
wineserver -p </dev/null >/dev/null 2>&1 || true

step="setting up"
fail() {
    echo "FAILED ($step): $*" >&2
    [ -f "$work/out.txt" ] && { echo "--- launcher output:" >&2; cat "$work/out.txt" >&2; }
    exit 1
}
md5() { md5sum "$1" | cut -d' ' -f1; }
. "$(dirname "$0")/ports.sh"

# The launcher of game folder $1 started from the working folder $2; its exit
# status in $status, its output in out.txt.
run_in() {
    status=0
    (cd "$2" && wine "$1/vorn-launcher.exe" --headless) > "$work/out.txt" 2>&1 < /dev/null || status=$?
}
objects_fetched() { grep -c '\.bz2\|download\.php' "$work/php.log" || true; }
same_tree() {
    (cd "$work/source" && find . -type f | sort | while read -r f; do
        cmp -s "$f" "$1/$f" || echo "$f"
    done) > "$work/differences.txt"
    [ ! -s "$work/differences.txt" ] || fail "files differ: $(cat "$work/differences.txt")"
}
# A launcher in game folder $1 configured for the server; $2 makes another build.
configure() {
    mkdir -p "$1"
    cp "$exe" "$1/vorn-launcher.exe"
    "$tools/setwright" "$1/vorn-launcher.exe" --update-address "$address" --game-path bin/game.exe \
        --skip-shortcut 1 --spare-flag "${2:-first}" > /dev/null || fail "setwright"
}
# Publishes the game with the launcher $1 as the self entry.
publish() {
    "$tools/vorn-publish" --critical 'bin/*' --self "$1" "$work/source" "$work/site" > "$work/publish.log" 2>&1 ||
        { cat "$work/publish.log" >&2; fail "vorn-publish"; }
}

mkdir -p "$work/source/bin" "$work/source/data/maps" "$work/site" "$work/elsewhere"
printf 'MZ the game program\n' > "$work/source/bin/game.exe"
head -c 200000 /dev/urandom > "$work/source/data/maps/town.dat"
printf 'hello\n' > "$work/source/readme.txt"

# The server holds its answer for the list while $work/hold exists, and says
# so with $work/holding: a launcher then stays in its pass as long as a step needs.
cat > "$work/router.php" <<PHP
<?php
if (parse_url(\$_SERVER['REQUEST_URI'], PHP_URL_PATH) === '/files.xml' && file_exists('$work/hold')) {
    touch('$work/holding');
    while (file_exists('$work/hold')) usleep(20000);
}
return false;
PHP
port=$(free_port "${VORN_FOLDER_PORTS:-19200-19249}")
php -S "127.0.0.1:$port" -t "$work/site" "$work/router.php" > "$work/php.log" 2>&1 &
pids="$pids $!"
wait_for_port "$port" || fail "no server on port $port"
address="http://127.0.0.1:$port/"

# --- started from another folder ----------------------------------------------
step="started from another folder"
game="$work/game"
configure "$game"
publish "$game/vorn-launcher.exe"
run_in "$game" "$work/elsewhere"
[ "$status" -eq 0 ] || fail "exit status $status"
same_tree "$game"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "files in the working folder: $(ls -A "$work/elsewhere")"

# --- two launchers in one folder -------------------------------------------------
step="two launchers in one folder"
touch "$work/hold"
(cd "$game" && wine vorn-launcher.exe --headless) > "$work/first.txt" 2>&1 < /dev/null &
first=$!
for _ in $(seq 600); do [ -f "$work/holding" ] && break; sleep 0.1; done
[ -f "$work/holding" ] || fail "the first launcher asked for no list"
before=$(objects_fetched)
run_in "$game" "$work/elsewhere"
rm "$work/hold"
first_status=0
wait "$first" || first_status=$?
[ "$status" -eq 6 ] || fail "the second: exit status $status"
grep -q "The launcher is already running in this game folder" "$work/out.txt" || fail "the second said nothing"
[ "$first_status" -eq 0 ] || { cat "$work/first.txt" >&2; fail "the first: exit status $first_status"; }
[ "$(objects_fetched)" -eq "$before" ] || fail "objects fetched"
same_tree "$game"

# --- what a hostile list or folder holds -------------------------------------------
# An update stamp that is a folder: the launcher says why it cannot check.
step="an update stamp that cannot be read"
rm "$game/bin/data.dat"
mkdir "$game/bin/data.dat"
run_in "$game" "$game"
[ "$status" -eq 1 ] || fail "exit status $status"
grep -q "cannot read its record of the last update" "$work/out.txt" || fail "no reason given"
rmdir "$game/bin/data.dat"

# A list name that Windows could give another listed file as its short name.
step="an 8.3 alias in the list"
cp "$work/site/files.xml" "$work/files.xml.good"
sed -i 's|path="readme.txt"|path="README~1.TXT"|' "$work/site/files.xml"
cp "$work/site/readme.txt.bz2" "$work/site/README~1.TXT.bz2"
printf 'changed\n' > "$game/readme.txt"
run_in "$game" "$game"
[ "$status" -ne 0 ] || fail "accepted"
grep -q "could be the short (8.3) name" "$work/out.txt" || fail "no reason given"
[ "$(cat "$game/readme.txt")" = changed ] || fail "a file was written"
cp "$work/files.xml.good" "$work/site/files.xml"
cp "$work/source/readme.txt" "$game/readme.txt"

# A self entry that is no program (an operator's wrong upload, its digest
# in the list): refused before the running launcher is given up.
step="a self entry that is no program"
cp "$work/site/files.xml" "$work/files.xml.good"
python3 - "$work/site" <<'PY'
import bz2, hashlib, re, sys
site = sys.argv[1]
junk = b"MZ a wrong upload\n"
obj = bz2.compress(junk)
open(site + "/vorn-launcher.exe.bz2", "wb").write(obj)
xml = open(site + "/files.xml", encoding="utf-8").read()
def entry(m):
    return '<self path="vorn-launcher.exe" hash="%s" size="%d" unpacked="%d"/>' % (
        hashlib.md5(junk).hexdigest(), len(obj), len(junk))
open(site + "/files.xml", "w", encoding="utf-8").write(re.sub(r'<self [^>]*/>', entry, xml))
PY
want=$(md5 "$game/vorn-launcher.exe")
run_in "$game" "$game"
[ "$status" -ne 0 ] || fail "accepted"
grep -q "is not a program for this computer" "$work/out.txt" || fail "no reason given"
[ "$(md5 "$game/vorn-launcher.exe")" = "$want" ] || fail "the launcher was replaced"
[ -z "$(find "$game" -maxdepth 1 -name '*.new' -o -maxdepth 1 -name '.vorn-staged-*')" ] || fail "files left beside it"
cp "$work/files.xml.good" "$work/site/files.xml"

# --- a game folder whose path is beyond MAX_PATH --------------------------------
step="a folder path beyond MAX_PATH"
long="$work"
while [ ${#long} -lt 300 ]; do long="$long/a-rather-long-folder-name"; done
long="$long/game"
configure "$long"
publish "$long/vorn-launcher.exe"
run_in "$long" "$work/elsewhere"
[ "$status" -eq 0 ] || fail "fresh install: exit status $status"
same_tree "$long"
[ -f "$long/bin/data.dat" ] || fail "no update stamp"
before=$(objects_fetched)
run_in "$long" "$long"
[ "$status" -eq 0 ] || fail "second pass: exit status $status"
[ "$(objects_fetched)" -eq "$before" ] || fail "second pass fetched objects"

# Windows starts no program from such a folder: the new launcher is refused
# before the old one is given up, and the player is told why.
step="a self-update beyond MAX_PATH"
configure "$work/release-2" second
publish "$work/release-2/vorn-launcher.exe"
want=$(md5 "$long/vorn-launcher.exe")
run_in "$long" "$work/elsewhere"
[ "$status" -ne 0 ] || fail "accepted"
grep -q "Move the game folder to a shorter path" "$work/out.txt" || fail "no reason given"
[ "$(md5 "$long/vorn-launcher.exe")" = "$want" ] || fail "the launcher was replaced"
[ -z "$(find "$long" -maxdepth 1 -name '*.new' -o -maxdepth 1 -name '.vorn-staged-*')" ] || fail "files left beside it"

echo "Windows game folders: all steps passed"
