#!/usr/bin/env bash
# Runs a command on a virtual X server of its own: with-x-server.sh <command...>
# The server picks a free display number itself (-displayfd) and says it once it takes
# connections, so test entries started at once never meet on one display, as two
# `xvfb-run -a` that guess the same free number can. -noreset: by default the server resets
# when its last client leaves, and a client connecting meanwhile is refused; a test that
# looks at the display and then starts a window manager met that on a loaded machine.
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

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/server.log" &
server=$!

# A generous bound: a loaded machine may take long to start the server.
for ((i = 0; i < 1200; i++)); do
    [[ -s $dir/display ]] && break
    if ! kill -0 "$server" 2>/dev/null; then
        echo "the X server did not start:" >&2
        cat "$dir/server.log" >&2
        exit 1
    fi
    sleep 0.05
done
if [[ ! -s $dir/display ]]; then
    echo "the X server did not say its display in 60 s" >&2
    exit 1
fi

export DISPLAY=":$(head -n 1 "$dir/display")"
unset XAUTHORITY
"$@"
