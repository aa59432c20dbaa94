#!/usr/bin/env bash
# Runs a command on a virtual X server of its own: with-x-server.sh <command...>
# Display numbers are tried from 100 up, each by starting a server on it: the one that
# takes it says so once it takes connections (-displayfd), and one that finds it taken
# ends, so test entries started at once never meet on one display, as two `xvfb-run -a`
# that guess the same free number can. Not below 100: a program that finds no DISPLAY
# (a test host that starts the framework's windowing) falls back to :0, and would lose its
# connection when a test's server there ends. -noreset: by default the server resets when
# its last client leaves, and a client connecting meanwhile is refused; a test that looks
# at the display and then starts a window manager met that on a loaded machine.
# Exits with the command's status.
set -u
dir=$(mktemp -d)
server=
cleanup() {
    if [[ -n $server ]]; then
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
    fi
    rm -rf "$dir"
}
trap cleanup EXIT

# Starts a server on display $1; true once it takes connections, false when it ended.
start_server() {
    : >"$dir/display"
    Xvfb ":$1" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/server.log" &
    server=$!
    # A generous bound: a loaded machine may take long to start the server.
    for ((i = 0; i < 1200; i++)); do
        [[ -s $dir/display ]] && return 0
        if ! kill -0 "$server" 2>/dev/null; then
            wait "$server" 2>/dev/null
            server=
            return 1
        fi
        sleep 0.05
    done
    echo "the X server on :$1 did not say it was ready in 60 s" >&2
    exit 1
}

display=
for ((n = 100; n < 1000; n++)); do
    [[ -e /tmp/.X$n-lock ]] && continue
    if start_server "$n"; then
        display=$n
        break
    fi
done
if [[ -z $display ]]; then
    echo "no X server could start on displays 100 to 999:" >&2
    cat "$dir/server.log" >&2
    exit 1
fi

export DISPLAY=":$display"
unset XAUTHORITY
"$@"
