# Sourced by the bench scripts: one `php -S` server at a time on 127.0.0.1:$PORT,
# serving a published folder; its log goes to $BENCH_DIR/php.log.
# Needs PORT, base ("http://127.0.0.1:$PORT/") and BENCH_DIR.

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
