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

# record NAME: adds the last measure of NAME to its samples, one per round
# (NAME_all_s, NAME_all_kb: space-separated lists).
record() {
    local s_var="${1}_s" kb_var="${1}_kb" all_s="${1}_all_s" all_kb="${1}_all_kb"
    printf -v "$all_s" '%s' "${!all_s:+${!all_s} }${!s_var}"
    printf -v "$all_kb" '%s' "${!all_kb:+${!all_kb} }${!kb_var}"
}

# median VALUES...: the middle value (the mean of the two middle ones for an
# even count).
median() {
    printf '%s\n' "$@" | sort -g |
        awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# summarise NAME: NAME_s and NAME_kb become the medians of NAME's samples.
summarise() {
    local all_s="${1}_all_s" all_kb="${1}_all_kb"
    # shellcheck disable=SC2086 # the lists hold one number per word
    printf -v "${1}_s" '%s' "$(median ${!all_s})"
    # shellcheck disable=SC2086
    printf -v "${1}_kb" '%.0f' "$(median ${!all_kb})"
}

# paired_ratio A B: the median over the rounds of A's time divided by B's in
# the same round; A and B must have been recorded in the same rounds.
paired_ratio() {
    local a="${1}_all_s" b="${2}_all_s"
    local -a as bs
    read -r -a as <<<"${!a}"
    read -r -a bs <<<"${!b}"
    if [ "${#as[@]}" -ne "${#bs[@]}" ] || [ "${#as[@]}" -eq 0 ]; then
        echo "bench: $1 and $2 were not measured in the same rounds" >&2
        exit 1
    fi
    local -a ratios=()
    for i in "${!as[@]}"; do ratios+=("$(ratio "${as[$i]}" "${bs[$i]}")"); done
    printf '%.2f' "$(median "${ratios[@]}")"
}

# mark_requests, then fetched_since_mark: prints the requests the server got
# since the mark other than for the manifest (none for a pass that fetched
# nothing).
mark_requests() { requests_mark=$(wc -l <"$BENCH_DIR/php.log"); }
fetched_since_mark() {
    tail -n +"$((requests_mark + 1))" "$BENCH_DIR/php.log" | grep -E '\]: (GET|POST) ' | grep -v ' GET /files\.xml$' || true
}

# check_noop LOG: fails unless the pass just measured (after mark_requests)
# was a no-op: its log says every file is current and it fetched nothing.
check_noop() {
    local fetched
    fetched=$(fetched_since_mark)
    if ! grep -q "All files are up to date" "$1" || [ -n "$fetched" ]; then
        echo "bench: the idle pass was no no-op; see $1${fetched:+; it fetched:}" >&2
        [ -z "$fetched" ] || echo "$fetched" | head -5 >&2
        exit 1
    fi
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t ? "met" : "MISSED") }'; }
