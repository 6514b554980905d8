#!/bin/sh
# A TLS server with a private certificate authority, for the Schannel test:
#   tls_server.sh start DIR   makes the certificates and starts the server
#   tls_server.sh stop DIR    stops it
# DIR/port holds the server's port (named localhost and 127.0.0.1); DIR/ca.pem signs its certificate,
# DIR/other.pem is an authority that signed nothing of it.
set -eu
dir=$2
case $1 in
stop)
    [ -f "$dir/pid" ] && kill "$(cat "$dir/pid")" 2>/dev/null || true
    exit 0 ;;
start) ;;
*) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
key() { openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=$1" \
    -keyout "$2.key" -out "$2.pem" 2>/dev/null; }
key "VORN test authority" ca
key "VORN other authority" other
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=localhost \
    -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext \
    -out server.pem 2>/dev/null
# Port 0: the system picks a free one, which the server then prints. The log
# exists before the server starts, so that the wait below can read it at once.
: > log
openssl s_server -accept 0 -cert server.pem -key server.key -www -naccept 20 > log 2>&1 &
echo $! > pid
for _ in $(seq 50); do
    port=$(sed -n 's/^ACCEPT .*:\([0-9]*\)$/\1/p' log)
    [ -n "$port" ] && { echo "$port" > port; exit 0; }
    sleep 0.1
done
echo "the TLS server did not start:" >&2
cat log >&2
exit 1
