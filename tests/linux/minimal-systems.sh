#!/bin/sh
# The configured launcher on minimal Debian systems (debootstrap --variant=minbase
# of Debian 12 and 13; tests/linux/roots.sh makes them once into a cache):
#   - bare: the terminal pass installs a small game from a local update
#     server, over HTTP and over HTTPS with the server's authority where one
#     distribution or another keeps its bundle (the system has none of its
#     own), and the program needs no library beyond the C and C++ runtime;
#     the windowed start says in plain words that Qt 6 is missing (on stderr
#     and through the desktop's notification tool), with its own exit status;
#   - with only libqt6widgets6 installed: every library of the launcher, its
#     window module and its news view module is found, and the window module
#     loads (Qt itself then stops for want of a platform plugin, which the
#     package only recommends).
# Runs as root (chroot in a mount namespace of its own, with its own /proc).
# Fails, never skips: a root that cannot be made fails the run.
#
#   sh tests/linux/minimal-systems.sh [BUILD_DIR]    (default: build)
set -eu
vorn_tests_linux=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$vorn_tests_linux/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
# shellcheck source=tests/linux/roots.sh
. "$vorn_tests_linux/roots.sh"

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
[ "$(id -u)" -eq 0 ] || { echo "FAILED: the minimal systems need root (chroot)" >&2; exit 1; }
for built in vorn-launcher setwright vorn-publish libvorn-window.so libvorn-news-view.so; do
    [ -e "$build/$built" ] || { echo "FAILED: build $build/$built first" >&2; exit 1; }
done

work=$(mktemp -d)
server_pid="" tls_server_pid=""
cleanup() {
    for pid in $server_pid $tls_server_pid; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# A free port on 127.0.0.1, and waiting until a server listens on one.
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
wait_for_port() {
    for _ in $(seq 100); do
        python3 -c "import socket; socket.create_connection(('127.0.0.1', $1), 1)" 2>/dev/null && return
        sleep 0.1
    done
}

# --- A small game on a local update server -----------------------------------
mkdir -p "$work/game/bin" "$work/game/data/maps" "$work/published"
printf '#!/bin/sh\necho game\n' >"$work/game/bin/game"
head -c 300000 /dev/urandom >"$work/game/data/maps/first.map"
printf 'name=VORN\n' >"$work/game/data/settings.ini"
: >"$work/game/data/empty.txt"
"$build/vorn-publish" --critical 'bin/*' "$work/game" "$work/published" >/dev/null
port=$(free_port)
php -S "127.0.0.1:$port" -t "$work/published" >"$work/server.log" 2>&1 &
server_pid=$!
wait_for_port "$port"
cp "$build/vorn-launcher" "$work/vorn-launcher"
"$build/setwright" "$work/vorn-launcher" --update-address "http://127.0.0.1:$port/" --game-path bin/game \
    --skip-shortcut 1 >/dev/null

# The same folder over HTTPS (static files only), with a private authority.
(
    cd "$work"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem -days 2 \
        -subj /CN=vorn-test-authority
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key -out server.csr \
        -subj /CN=127.0.0.1
    printf 'subjectAltName=IP:127.0.0.1\n' >server.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 \
        -extfile server.ext
) >"$work/openssl.log" 2>&1 || { cat "$work/openssl.log" >&2; echo "FAILED: the test authority" >&2; exit 1; }
tls_port=$(free_port)
python3 - "$work/published" "$tls_port" "$work/server.pem" "$work/server.key" >"$work/tls-server.log" 2>&1 <<'PY' &
import functools, http.server, ssl, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[2])), handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[3], sys.argv[4])
server.socket = context.wrap_socket(server.socket, server_side=True)
server.serve_forever()
PY
tls_server_pid=$!
wait_for_port "$tls_port"
cp "$build/vorn-launcher" "$work/vorn-launcher-tls"
"$build/setwright" "$work/vorn-launcher-tls" --update-address "https://127.0.0.1:$tls_port/" --game-path bin/game \
    --skip-shortcut 1 --batch-endpoint off >/dev/null

# in_root ROOT COMMAND...: runs COMMAND inside ROOT, with /proc mounted in a
# mount namespace of its own (the mount ends with it). Not a process
# namespace: the notification tool the launcher starts must outlive it.
in_root() {
    unshare --mount -- sh -c 'mount -t proc proc "$1/proc" && exec chroot "$@"' in_root "$@"
}

# Libraries that `ldd` inside ROOT does not find for FILE (a path inside
# ROOT); "ldd failed" when it cannot read the file's needs at all.
missing_libraries() {
    in_root "$1" ldd "$2" >"$work/ldd.out" 2>&1 || { echo "ldd failed: $(cat "$work/ldd.out")"; return; }
    sed -n 's/^[[:space:]]*\([^ ]*\) => not found.*/\1/p' "$work/ldd.out"
}

# A fresh /vorn-test in ROOT with the configured launcher in its game folder;
# sets `place` to it.
prepare_place() {
    place=$1/vorn-test
    rm -rf "$place"
    mkdir -p "$place/game"
    cp "$work/vorn-launcher" "$place/game/vorn-launcher"
}

# installs WHAT ROOT FOLDER: the terminal pass of the launcher in FOLDER (inside
# ROOT) brings the folder to the published game.
installs() {
    in_root "$2" /usr/bin/env -u CURL_CA_BUNDLE -u SSL_CERT_FILE -u SSL_CERT_DIR -C "$3" ./vorn-launcher --headless \
        >"$work/pass.out" 2>&1 || { fail "$1: the terminal pass failed: $(tail -n 5 "$work/pass.out")"; return; }
    (cd "$work/game" && find . -type f -print0 | xargs -0 md5sum) >"$work/game.md5"
    (cd "$2$3" && md5sum --quiet -c "$work/game.md5") >"$work/md5.out" 2>&1 ||
        fail "$1: the installed game differs from the published one: $(cat "$work/md5.out")"
}

check_bare() {  # SUITE BUNDLE TOOL ROOT
    suite=$1 tool=$3 system=$4
    prepare_place "$system"

    needs=$(in_root "$system" ldd /vorn-test/game/vorn-launcher 2>&1 |
        sed -n 's/^[[:space:]]*\([^ ]*\) =>.*/\1/p' | grep -v -E '^lib(c|m|stdc\+\+|gcc_s)\.so\.' || true)
    [ -z "$needs" ] || fail "$suite bare: the launcher needs more than the C and C++ runtime: $needs"

    installs "$suite bare, HTTP" "$system" /vorn-test/game

    # HTTPS: the authority only where a distribution keeps its bundle; the
    # environment names none.
    mkdir -p "$place/https"
    cp "$work/vorn-launcher-tls" "$place/https/vorn-launcher"
    bundle=$2
    mkdir -p "$system$(dirname "$bundle")"
    cp "$work/ca.pem" "$system$bundle"
    installs "$suite bare, HTTPS with the authority in $bundle" "$system" /vorn-test/https
    rm -f "$system$bundle"

    # Without Qt: the plain message, the notice, the status of its own. The
    # notification tool (notify-send, or gdbus where that is missing) stands
    # in as a script that records what it was asked.
    mkdir -p "$place/bin"
    printf '#!/bin/sh\nfor a; do printf "%%s\\n" "$a"; done >/vorn-test/notice.part\n%s\n' \
        'mv /vorn-test/notice.part /vorn-test/notice.txt' >"$place/bin/$tool"
    chmod +x "$place/bin/$tool"
    status=0
    in_root "$system" /usr/bin/env -C /vorn-test/game PATH=/vorn-test/bin:/usr/bin:/bin DISPLAY=:99 \
        ./vorn-launcher >"$work/$suite-window.out" 2>&1 || status=$?
    [ "$status" -eq 5 ] || fail "$suite bare: the windowed start without Qt ended with status $status, not 5"
    for said in "libQt6Widgets.so.6" "libqt6widgets6" "vorn-launcher --headless"; do
        grep -qF "$said" "$work/$suite-window.out" ||
            fail "$suite bare: the message without Qt does not name $said: $(cat "$work/$suite-window.out")"
    done
    if grep -qE "error while loading|cannot open shared object" "$work/$suite-window.out"; then
        fail "$suite bare: the loader's error reached the player: $(cat "$work/$suite-window.out")"
    fi
    for _ in $(seq 100); do
        [ -s "$place/notice.txt" ] && break
        sleep 0.1
    done
    grep -qF "libqt6widgets6" "$place/notice.txt" 2>/dev/null ||
        fail "$suite bare: no desktop notice of the missing Qt ($tool got: $(cat "$place/notice.txt" 2>&1))"
    if [ "$tool" = gdbus ]; then
        grep -qxF -- "--method=org.freedesktop.Notifications.Notify" "$place/notice.txt" ||
            fail "$suite bare: gdbus was not asked for a notification: $(cat "$place/notice.txt")"
    fi
    rm -rf "$place"
}

check_qt() {  # SUITE ROOT
    suite=$1 system=$2
    prepare_place "$system"
    cp "$build/libvorn-window.so" "$build/libvorn-news-view.so" "$place/"
    for file in game/vorn-launcher libvorn-window.so libvorn-news-view.so; do
        missing=$(missing_libraries "$system" "/vorn-test/$file")
        [ -z "$missing" ] || fail "$suite with libqt6widgets6: $file needs what is missing: $missing"
    done
    # The module loads (its Qt and the program's exports are found); Qt then
    # stops at a platform plugin that no system has, and says so itself.
    in_root "$system" /usr/bin/env -C /vorn-test/game QT_QPA_PLATFORM=vorn-none ./vorn-launcher \
        >"$work/$suite-qt.out" 2>&1 || true
    if grep -qF "needs Qt 6" "$work/$suite-qt.out" || ! grep -qi "platform plugin" "$work/$suite-qt.out"; then
        fail "$suite with libqt6widgets6: the window module did not load: $(tail -n 5 "$work/$suite-qt.out")"
    fi
    rm -rf "$place"
}

# Each bare system gets the authority in another distribution's place, and
# another notification tool.
for suite in bookworm trixie; do
    bare=$(vorn_root "$suite") || { fail "$suite: no minimal system"; continue; }
    case $suite in
        bookworm) bundle=/etc/pki/tls/certs/ca-bundle.crt tool=notify-send ;;  # Fedora's, RHEL's
        *) bundle=/etc/ssl/certs/ca-certificates.crt tool=gdbus ;;             # Debian's, Ubuntu's
    esac
    check_bare "$suite" "$bundle" "$tool" "$bare"
    with_qt=$(vorn_root "$suite" libqt6widgets6) || { fail "$suite: no minimal system with Qt"; continue; }
    check_qt "$suite" "$with_qt"
done

if [ "$failures" -ne 0 ]; then
    echo "minimal systems: $failures check(s) failed" >&2
    exit 1
fi
echo "minimal systems: Debian 12 and 13, bare and with libqt6widgets6: all checks passed"
