#!/bin/sh
# The Windows launcher end to end under Wine, against a game published by the
# Linux vorn-publish (signed) and a launcher configured by the Linux setwright:
# a fresh install, a pass with nothing to do, a damaged critical file
# repaired, a tampered list refused, and a self-update to a new build; over
# HTTP (php -S) and over HTTPS (nginx in front of it, with a private
# authority that the launcher is given through CURL_CA_BUNDLE; Wine's own
# certificate code reads SSL_CERT_FILE, and with it set refuses the chain).
#
#   sh tests/windows/e2e.sh LAUNCHER.EXE HOST_BUILD_DIR SOURCE_DIR
#
# HOST_BUILD_DIR holds the Linux setwright and vorn-publish. Servers listen on
# ports from VORN_E2E_PORTS (default 19150-19199). Every failure says which
# step failed and shows the launcher's output.
set -eu
exe=$1 tools=$2 src=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-win-e2e-XXXXXX")
game="$work/game folder ü"  # a name beyond ASCII, as many players' folders have
pids=""
cleanup() {
    for p in $pids; do kill "$p" 2>/dev/null || true; done
    wineserver -k 2>/dev/null || true  # this script's own prefix (below)
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
export WINEDEBUG=-all
unset SSL_CERT_FILE || true  # see above
# A Wine prefix of its own (made once, kept), so that waiting for its Wine
# processes waits for nobody else's.
export WINEPREFIX=${VORN_E2E_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/vorn-wine-e2e}
# Wine makes the prefix itself but not the folders above it (a fresh
# machine may have no ~/.cache yet).
mkdir -p "$(dirname "$WINEPREFIX")"
# One server for the whole run, its output to nowhere (a server that a
# launcher's Wine started would hold that launcher's output file open).
wineserver -p </dev/null >/dev/null 2>&1 || true

fail() {
    echo "FAILED ($scheme): $*" >&2
    [ -f "$work/out.txt" ] && { echo "--- launcher output:" >&2; cat "$work/out.txt" >&2; }
    exit 1
}
md5() { md5sum "$1" | cut -d' ' -f1; }
. "$src/tests/windows/ports.sh"

# The launcher in the game folder; its exit status in $status, output in out.txt.
run_launcher() {
    status=0
    (cd "$game" && wine vorn-launcher.exe --headless "$@") > "$work/out.txt" 2>&1 < /dev/null || status=$?
}
# Objects are fetched one by one (GET NAME.bz2) or in batches (POST download.php).
objects_fetched() { grep -c '\.bz2\|download\.php' "$work/php.log" || true; }

# --- the game, the key, the server ------------------------------------------
mkdir -p "$work/source/bin" "$work/source/data/maps" "$work/source/data/ünïcode" "$work/source/sound"
printf 'MZ the game program\n' > "$work/source/bin/game.exe"
head -c 300000 /dev/urandom > "$work/source/data/maps/town one.dat"
printf 'crème brûlée\n' > "$work/source/data/ünïcode/café.txt"
for i in $(seq 1 30); do head -c $((1000 + 37 * i)) /dev/urandom > "$work/source/sound/clip $i.ogg"; done
openssl genpkey -algorithm ed25519 -out "$work/key.pem" 2>/dev/null
openssl pkey -in "$work/key.pem" -pubout -out "$work/key.pub.pem" 2>/dev/null

php_port=$(free_port "${VORN_E2E_PORTS:-19150-19199}")
mkdir -p "$work/site"
php -S "127.0.0.1:$php_port" -t "$work/site" > "$work/php.log" 2>&1 &
pids="$pids $!"
wait_for_port "$php_port" || fail "no server on port $php_port"

# A self-signed authority and a certificate for "localhost" (Schannel checks
# the name), nginx with TLS in front of the PHP server.
tls=$work/tls
mkdir -p "$tls"
for ca in ca other; do
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=VORN $ca authority" \
        -keyout "$tls/$ca.key" -out "$tls/$ca.pem" 2>/dev/null
done
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=localhost \
    -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > "$tls/server.ext"
openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial -days 2 \
    -extfile "$tls/server.ext" -out "$tls/server.pem" 2>/dev/null
tls_port=$(free_port "$((php_port + 1))-${VORN_E2E_PORTS_LAST:-19199}")
mkdir -p "$tls/nginx-temp"
cat > "$tls/nginx.conf" <<NGINX
daemon off;
pid $tls/nginx.pid;
error_log $tls/nginx-error.log;
events {}
http {
    access_log off;
    client_body_temp_path $tls/nginx-temp;
    proxy_temp_path $tls/nginx-temp;
    server {
        listen 127.0.0.1:$tls_port ssl;
        server_name localhost;
        ssl_certificate $tls/server.pem;
        ssl_certificate_key $tls/server.key;
        location / { proxy_pass http://127.0.0.1:$php_port; proxy_buffering off; }
    }
}
NGINX
nginx -c "$tls/nginx.conf" -p "$tls" > "$tls/nginx.out" 2>&1 &
pids="$pids $!"
wait_for_port "$tls_port" || fail "no server on port $tls_port"

# A launcher build configured for an address; $2 makes a second build (its
# digest differs, as a new release's would).
configure() {
    cp "$exe" "$1"
    "$tools/setwright" "$1" --update-address "$address" --game-path bin/game.exe --public-key "$work/key.pub.pem" \
        --spare-flag "${2:-first}" > /dev/null || fail "setwright $1"
}
publish() {
    "$tools/vorn-publish" --critical 'bin/*' --self "$1" --signing-key "$work/key.pem" "$work/source" "$work/site" \
        > "$work/publish.log" 2>&1 || { cat "$work/publish.log" >&2; fail "vorn-publish"; }
}
same_tree() {
    (cd "$work/source" && find . -type f | sort | while read -r f; do
        cmp -s "$f" "$game/$f" || echo "$f"
    done) > "$work/differences.txt"
    [ ! -s "$work/differences.txt" ] || fail "$1: files differ: $(cat "$work/differences.txt")"
}

for scheme in http https; do
    echo "== $scheme"
    if [ "$scheme" = http ]; then
        address="http://127.0.0.1:$php_port/"
        unset CURL_CA_BUNDLE || true
    else
        address="https://localhost:$tls_port/"
        export CURL_CA_BUNDLE="Z:$tls/ca.pem"
    fi
    rm -rf "$game" "$work/site"
    mkdir -p "$game" "$work/site"
    configure "$game/vorn-launcher.exe"
    cp "$game/vorn-launcher.exe" "$work/release-1.exe"
    publish "$work/release-1.exe"

    # A fresh install.
    run_launcher
    [ "$status" -eq 0 ] || fail "fresh install: exit status $status"
    same_tree "fresh install"

    # Nothing to do: no object is fetched.
    before=$(objects_fetched)
    run_launcher
    [ "$status" -eq 0 ] || fail "second pass: exit status $status"
    [ "$(objects_fetched)" -eq "$before" ] || fail "second pass fetched objects"

    # A damaged critical file (same size, same time) is found and repaired.
    printf 'MZ the game pr0gram\n' > "$game/bin/game.exe"
    touch -r "$work/source/bin/game.exe" "$game/bin/game.exe"
    run_launcher
    [ "$status" -eq 0 ] || fail "repair: exit status $status"
    same_tree "repair"

    # A list changed after signing is refused, and nothing is touched.
    cp "$work/site/files.xml" "$work/files.xml.signed"
    sed -i 's/size="/size="1/' "$work/site/files.xml"
    printf 'changed\n' > "$game/data/ünïcode/café.txt"
    run_launcher
    [ "$status" -ne 0 ] || fail "tampered list: accepted"
    grep -q "does not match its signature" "$work/out.txt" || fail "tampered list: no refusal named"
    [ "$(cat "$game/data/ünïcode/café.txt")" = changed ] || fail "tampered list: a file was changed"
    cp "$work/files.xml.signed" "$work/site/files.xml"
    cp -p "$work/source/data/ünïcode/café.txt" "$game/data/ünïcode/café.txt"

    # With another authority than the server's the connection is refused.
    if [ "$scheme" = https ]; then
        CURL_CA_BUNDLE="Z:$tls/other.pem" run_launcher
        [ "$status" -ne 0 ] || fail "a certificate of an unknown authority was accepted"
    fi

    # A new launcher build with a new game file: the running launcher fetches
    # the build, hands over, and the new one, started with the same arguments
    # (--headless), brings the game up to date.
    configure "$work/release-2.exe" second
    cp "$work/release-2.exe" "$work/vorn-launcher.exe"
    printf 'new in release 2\n' > "$work/source/data/release-2.txt"
    publish "$work/vorn-launcher.exe"
    run_launcher
    [ "$status" -eq 0 ] || fail "self-update: exit status $status"
    grep -q "Downloading vorn-launcher.exe" "$work/out.txt" || fail "self-update: the new build was not fetched"
    want=$(md5 "$work/release-2.exe")
    for _ in $(seq 300); do
        [ -f "$game/data/release-2.txt" ] && break
        sleep 0.2
    done
    # The restarted launcher has ended (its Windows path names this run's folder).
    for _ in $(seq 300); do
        pgrep -f "$(basename "$work").*vorn-launcher\.exe" >/dev/null || break
        sleep 0.2
    done
    [ "$(md5 "$game/vorn-launcher.exe")" = "$want" ] || fail "self-update: the launcher was not replaced"
    [ ! -e "$game/vorn-launcher.exe.new" ] || fail "self-update: the received file is left"
    same_tree "the new launcher's pass"
    rm "$work/source/data/release-2.txt"  # so that the next round waits for it again

    # The next run finds itself current and removes the old build's file.
    before=$(objects_fetched)
    run_launcher
    [ "$status" -eq 0 ] || fail "after the self-update: exit status $status"
    [ "$(objects_fetched)" -eq "$before" ] || fail "after the self-update: objects fetched"
    leftovers=$(find "$game" -maxdepth 1 -name '.vorn-staged-*' | wc -l)
    [ "$leftovers" -eq 0 ] || fail "after the self-update: the old launcher's file is left"
done
echo "Windows end to end: all steps passed over HTTP and HTTPS"
