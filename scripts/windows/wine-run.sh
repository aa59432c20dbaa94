#!/usr/bin/env bash
# Runs a Windows program under Wine in the given 64-bit prefix, creating the prefix on
# first use (under a lock, as tests start in parallel). The build uses this as its
# cross-compiling emulator, so the test discovery and CTest run .exe files through it.
# The prefix uses Wine's null graphics driver: windows and their message queues work
# without any X server, so no test depends on a display shared with other programs.
#
# usage: wine-run.sh WINEPREFIX PROGRAM [ARGS...]
set -euo pipefail
export WINEPREFIX=${1:?usage: wine-run.sh WINEPREFIX PROGRAM [ARGS...]}
shift
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers: nothing here needs .NET or the HTML engine.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

ready=$WINEPREFIX/.tavrin-ready-headless
if [[ ! -f $ready ]]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [[ ! -f $ready ]]; then
      wineboot --init >/dev/null 2>&1
      wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
      wineserver --wait
      touch "$ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi

# The tests find their data through a folder named in the environment; Wine shows the
# Linux file system as drive Z:.
if [[ ${TAVRIN_TEST_DATA:-} == /* ]]; then
  export TAVRIN_TEST_DATA="Z:${TAVRIN_TEST_DATA//\//\\}"
fi

# A start that fails before the program wrote anything at all is Wine's failure, not the
# program's (seen about once in a few thousand starts on a loaded machine: exit code 1, and no
# word from Wine either). It is tried once more, and that is said.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for attempt in 1 2; do
  status=0
  wine "$@" | tee "$out" || status=${PIPESTATUS[0]}
  if [[ $status -eq 0 || -s $out || $attempt -eq 2 ]]; then
    exit "$status"
  fi
  echo "wine-run.sh: $1 ended with exit code $status before writing anything; starting it once more" >&2
done
