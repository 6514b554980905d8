# Local ports for the servers of the Windows tests; sourced by their scripts.

# The first port of the range FIRST-LAST that is free to listen on.
free_port() {
    python3 - "$1" <<'PY'
import socket, sys
first, last = map(int, sys.argv[1].split("-"))
for port in range(first, last + 1):
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
    except OSError:
        continue
    finally:
        s.close()
    print(port)
    break
else:
    sys.exit("no free port in " + sys.argv[1])
PY
}

# Waits until a server answers on port $1 (10 s at most); false when none does.
wait_for_port() {
    for _ in $(seq 100); do
        python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', int(sys.argv[1])), 1)" "$1" \
            2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}
