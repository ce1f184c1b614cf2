#!/usr/bin/env bash
# A private MariaDB server for the workstation and its tests.
#   mariadb.sh start DIR   create (once) and start a server with its data in DIR/data,
#                          its socket DIR/mysqld.sock and a free loopback port (DIR/port)
#   mariadb.sh stop DIR    stop it
#   mariadb.sh status DIR  exit 0 when it answers
# The application account and its generated password are in DIR/credentials (owner-only):
#   user=... password=... port=... socket=...
# No system service is touched.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
[[ -n "$cmd" && -n "$dir" ]] || { echo "usage: $0 start|stop|status DIR" >&2; exit 2; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
sock="$dir/mysqld.sock"
# A unix socket path has to fit in 108 bytes: a deep folder gets a short name in /tmp.
if (( ${#sock} > 100 )); then
    sock="/tmp/veltonimar-$(printf '%s' "$dir" | md5sum | cut -c1-16).sock"
fi
pidfile="$dir/mysqld.pid"
creds="$dir/credentials"

find_bin() {
    for b in "$@"; do
        command -v "$b" 2>/dev/null && return 0
        [[ -x "/usr/sbin/$b" ]] && { echo "/usr/sbin/$b"; return 0; }
    done
    return 1
}
MARIADBD=$(find_bin mariadbd mysqld) || { echo "mariadbd not found" >&2; exit 1; }
INSTALL_DB=$(find_bin mariadb-install-db mysql_install_db) || { echo "mariadb-install-db not found" >&2; exit 1; }
CLIENT=$(find_bin mariadb mysql) || { echo "mariadb client not found" >&2; exit 1; }

answers() {
    [[ -S "$sock" ]] && "$CLIENT" --no-defaults -uroot --socket="$sock" -e 'SELECT 1' >/dev/null 2>&1
}

# A free loopback port below the kernel's range for outgoing connections: a port from that
# range can be handed to any client socket or to another server asking for "any port" while
# this server is down, and its restart would then find it taken. From 21000 up: the tests
# give their own listeners ports below that.
free_port() {
    python3 - <<'PY'
import random, socket
low = 32768
try:
    with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
        low = int(f.read().split()[0])
except (OSError, ValueError, IndexError):
    pass
candidates = list(range(21000, low)) if low - 21000 > 1000 else []
random.shuffle(candidates)
for port in candidates[:500]:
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
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    print(s.getsockname()[1])
    s.close()
PY
}

# Starts the server on the port in the background.
launch() {
    # A session of its own: Ctrl+C on the workstation's terminal (or a signal to its process
    # group) must not take the server down while the program still journals its end.
    setsid "$MARIADBD" --no-defaults --datadir="$dir/data" --socket="$sock" --pid-file="$pidfile" --tmpdir="$dir/tmp" \
        --port="$1" --bind-address=127.0.0.1 --user="$(id -un)" \
        --skip-name-resolve --innodb-buffer-pool-size=64M --innodb-log-file-size=16M \
        --innodb-flush-log-at-trx-commit=2 --max-connections=500 \
        --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
        --log-error="$dir/error.log" >/dev/null 2>&1 &
}

# Up to 30 s for the server to answer; false at once when its log, from line $1 on, says its
# port was taken.
wait_until_answers() {
    for _ in $(seq 1 300); do
        answers && return 0
        port_taken "$1" && return 1
        sleep 0.1
    done
    answers
}

port_taken() {
    tail -n +"$1" "$dir/error.log" 2>/dev/null | grep -q "Address already in use"
}

start() {
    if answers; then return 0; fi
    # Its own temporary folder, for the set-up as for the server: servers that share /tmp can
    # trip over each other's files (a set-up once failed on a temporary table gone from /tmp).
    mkdir -p "$dir/tmp"
    if [[ ! -d "$dir/data/mysql" ]]; then
        rm -rf "$dir/data"
        "$INSTALL_DB" --no-defaults --datadir="$dir/data" --user="$(id -un)" --tmpdir="$dir/tmp" \
            --auth-root-authentication-method=socket --skip-test-db >"$dir/install.log" 2>&1 \
            || { cat "$dir/install.log" >&2; exit 1; }
    fi
    local port
    port=$(cat "$dir/port" 2>/dev/null || true)
    # Keep the port of an earlier run unless something else took it meanwhile.
    if [[ -z "$port" ]] || (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        port=$(free_port)
    fi
    # A port held by a socket that does not listen is only found by the server's bind: then
    # once more on another port.
    local attempt
    for attempt in 1 2; do
        echo "$port" >"$dir/port"
        local from=$(( $(wc -l 2>/dev/null <"$dir/error.log" || echo 0) + 1 ))
        launch "$port"
        wait_until_answers "$from" && break
        if [[ $attempt == 1 ]] && port_taken "$from"; then
            stop
            port=$(free_port)
            continue
        fi
        echo "mariadb did not start; see $dir/error.log" >&2
        tail -20 "$dir/error.log" >&2
        exit 1
    done
    if [[ ! -s "$creds" ]]; then
        local pass
        pass=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)
        (umask 077; printf 'user=velto\npassword=%s\n' "$pass" >"$creds")
    fi
    local user pass
    user=$(sed -n 's/^user=//p' "$creds")
    pass=$(sed -n 's/^password=//p' "$creds")
    "$CLIENT" --no-defaults -uroot --socket="$sock" <<SQL
CREATE USER IF NOT EXISTS '$user'@'localhost' IDENTIFIED BY '$pass';
CREATE USER IF NOT EXISTS '$user'@'127.0.0.1' IDENTIFIED BY '$pass';
ALTER USER '$user'@'localhost' IDENTIFIED BY '$pass';
ALTER USER '$user'@'127.0.0.1' IDENTIFIED BY '$pass';
GRANT ALL PRIVILEGES ON *.* TO '$user'@'localhost' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO '$user'@'127.0.0.1' WITH GRANT OPTION;
FLUSH PRIVILEGES;
SQL
    (umask 077; printf 'user=%s\npassword=%s\nport=%s\nsocket=%s\n' "$user" "$pass" "$port" "$sock" >"$creds")
}

stop() {
    if [[ -f "$pidfile" ]]; then
        local pid
        pid=$(cat "$pidfile")
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 1 300); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
        rm -f "$pidfile"
    fi
}

case "$cmd" in
    start) start ;;
    stop) stop ;;
    status) answers ;;
    *) echo "usage: $0 start|stop|status DIR" >&2; exit 2 ;;
esac
