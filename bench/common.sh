# Sourced by the bench scripts: the tools every bench needs, one `php -S`
# server at a time on 127.0.0.1:$PORT serving a published folder (its log goes
# to $BENCH_DIR/php.log), and the measuring and reporting helpers.
# Needs PORT, base ("http://127.0.0.1:$PORT/") and BENCH_DIR.

[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing (package time)" >&2; exit 1; }
mkdir -p "$BENCH_DIR"
BENCH_DIR=$(cd "$BENCH_DIR" && pwd)

php_pid=
stop_server() {
    if [ -n "$php_pid" ]; then
        kill "$php_pid" 2>/dev/null || true
        wait "$php_pid" 2>/dev/null || true
        php_pid=
    fi
}
trap stop_server EXIT

start_server() {  # SERVER_DIR
    # Another server on the port would answer in place of ours, with another game.
    if curl -s -o /dev/null "$base" 2>/dev/null; then
        echo "bench: port $PORT is in use; choose another with PORT=" >&2
        exit 1
    fi
    php -S "127.0.0.1:$PORT" -t "$1" >"$BENCH_DIR/php.log" 2>&1 &
    php_pid=$!
    for _ in $(seq 100); do
        curl -fsS -o /dev/null "${base}files.xml" 2>/dev/null && return 0
        kill -0 "$php_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "bench: php -S did not start on port $PORT; see $BENCH_DIR/php.log" >&2
    exit 1
}

# measure NAME COMMAND...: runs the command; sets NAME_s (elapsed seconds) and
# NAME_kb (maximum resident set size in KiB of the command itself).
measure() {
    local name=$1
    shift
    /usr/bin/time -f '%e %M' -o "$BENCH_DIR/time.out" "$@"
    read -r "${name}_s" "${name}_kb" <"$BENCH_DIR/time.out"
}

# keep_best NAME: NAME_s becomes the shortest time of all rounds so far and
# NAME_kb the largest peak memory.
keep_best() {
    local s_var="${1}_s" kb_var="${1}_kb" best_s="best_${1}_s" best_kb="best_${1}_kb"
    if [ -z "${!best_s:-}" ] || awk -v a="${!s_var}" -v b="${!best_s}" 'BEGIN { exit !(a < b) }'; then
        printf -v "$best_s" '%s' "${!s_var}"
    fi
    if [ -z "${!best_kb:-}" ] || [ "${!kb_var}" -gt "${!best_kb}" ]; then
        printf -v "$best_kb" '%s' "${!kb_var}"
    fi
    printf -v "$s_var" '%s' "${!best_s}"
    printf -v "$kb_var" '%s' "${!best_kb}"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t ? "met" : "MISSED") }'; }
