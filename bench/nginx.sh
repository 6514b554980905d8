# Sourced by the bench scripts that serve through nginx: a certificate
# authority for the run, nginx with an operator's example config (and php-fpm
# behind it), each started as the script's child and stopped by its id, and a
# configured launcher in a fresh folder.
# Needs nginx, fpm (php-fpm's path, for start_fpm), BENCH_DIR, VORN_BUILD, source_dir.

# --- servers: started as this script's children, stopped by their ids --------
pids=()
stop_servers() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    pids=()
}
trap stop_servers EXIT

as_root_user=""
[ "$(id -u)" -ne 0 ] || as_root_user="user root;"

make_authority() {  # DIR
    mkdir -p "$1"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=bench CA" \
        -keyout "$1/ca.key" -out "$1/ca.pem" 2>/dev/null
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=127.0.0.1" \
        -keyout "$1/server.key" -out "$1/server.csr" 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1\n' >"$1/ext.cnf"
    openssl x509 -req -in "$1/server.csr" -CA "$1/ca.pem" -CAkey "$1/ca.key" -CAcreateserial -days 2 \
        -extfile "$1/ext.cnf" -out "$1/server.pem" 2>/dev/null
}

# start_nginx PREFIX EXAMPLE PORT SITE [SOCKET]: the operator's example with its
# root, port, certificate (and php-fpm socket) filled in; `nginx_http_extra`
# (e.g. "limit_rate 20m;") adds directives to its http block.
start_nginx() {
    local prefix=$1 example=$2 port=$3 site=$4 socket=${5:-}
    # Another server on the port would answer in place of ours, with another folder.
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        echo "bench: port $port is in use; choose another with PORT=" >&2
        exit 1
    fi
    rm -rf "$prefix"
    mkdir -p "$prefix/conf" "$prefix/logs" "$prefix/temp"
    cp /etc/nginx/fastcgi_params "$prefix/conf/"
    sed -e "s|listen 443 ssl|listen 127.0.0.1:$port ssl|" \
        -e "s|root /srv/vorn/updates;|root $site;|" \
        -e "s|/etc/ssl/certs/updates.example.org.pem|$BENCH_DIR/tls/server.pem|" \
        -e "s|/etc/ssl/private/updates.example.org.key|$BENCH_DIR/tls/server.key|" \
        -e "s|unix:/run/php/php8.2-fpm.sock|unix:$socket|" "$source_dir/server/$example" >"$prefix/conf/site.conf"
    cat >"$prefix/conf/nginx.conf" <<CONF
$as_root_user
worker_processes 1;
daemon off;
pid $prefix/nginx.pid;
error_log $prefix/logs/error.log;
events { worker_connections 256; }
http {
  log_format bench '\$request_method \$uri \$server_protocol \$status \$body_bytes_sent \$msec \$request_time';
  access_log $prefix/logs/access.log bench;
  client_body_temp_path $prefix/temp/body;
  fastcgi_temp_path $prefix/temp/fastcgi;
  proxy_temp_path $prefix/temp/proxy;
  uwsgi_temp_path $prefix/temp/uwsgi;
  scgi_temp_path $prefix/temp/scgi;
  ${nginx_http_extra:-}
  include $prefix/conf/site.conf;
}
CONF
    "$nginx" -p "$prefix/" -c "$prefix/conf/nginx.conf" -e "$prefix/logs/error.log" >"$prefix/logs/nginx.out" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        curl -fsS --cacert "$BENCH_DIR/tls/ca.pem" -o /dev/null "https://127.0.0.1:$port/files.xml" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "bench: nginx did not start on port $port; see $prefix/logs" >&2
    exit 1
}

start_fpm() {  # PREFIX -> the socket in PREFIX/php-fpm.sock
    mkdir -p "$1/logs"
    local root_options=() pool_user=""
    if [ "$(id -u)" -eq 0 ]; then
        root_options=(--allow-to-run-as-root)
        pool_user=$'user = root\ngroup = root'
    fi
    cat >"$1/php-fpm.conf" <<CONF
[global]
pid = $1/php-fpm.pid
error_log = $1/logs/php-fpm.log
daemonize = no

[vorn]
listen = $1/php-fpm.sock
pm = static
pm.max_children = 4
$pool_user
CONF
    "$fpm" --nodaemonize --fpm-config "$1/php-fpm.conf" "${root_options[@]}" >"$1/logs/php-fpm.out" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        [ -S "$1/php-fpm.sock" ] && return 0
        sleep 0.1
    done
    echo "bench: php-fpm did not start; see $1/logs" >&2
    exit 1
}

fresh_launcher_folder() {  # DIR ADDRESS [SETWRIGHT OPTIONS...]
    local dir=$1 address=$2
    shift 2
    rm -rf "$dir"
    mkdir -p "$dir"
    cp "$VORN_BUILD/vorn-launcher" "$dir/"
    "$VORN_BUILD/setwright" "$dir/vorn-launcher" --update-address "$address" --game-path game --skip-shortcut 1 "$@"
}

