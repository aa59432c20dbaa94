#!/usr/bin/env bash
# Loads the Windows module in the Windows test host under Wine and the Linux module in
# the Linux test host, and compares what a host sees: identity, buses, layouts and
# parameters must match exactly; a note rendered through a generated SoundFont must
# have the same level within 0.1 dB; the host-state round trip must hold.
#
# usage: check-module.sh WINDOWS_MODULE WINDOWS_HOST LINUX_BUILD WORK_FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
win_module=${1:?usage}; win_host=${2:?usage}; linux_build=${3:?usage}; work=$(realpath -m "${4:?usage}")
: "${TAVRIN_WINEPREFIX:?TAVRIN_WINEPREFIX must name the Wine prefix}"

linux_module=$(ls -d "$linux_build"/Tavrin_artefacts/*/VST3/Tavrin.vst3 | head -n1)
linux_host=$(ls "$linux_build"/tools/host/tavrin_host_artefacts/*/tavrin-host | head -n1)

rm -rf "$work"
mkdir -p "$work/linux-home/config" "$work/linux-home/data"
python3 "$here/make-check-files.py" "$work/check.sf2" "$work/check.mid"

# Wine sees the Linux file system as drive Z:.
windows_path() { local p; p=$(realpath -m "$1"); echo "Z:${p//\//\\}"; }

display=(xvfb-run -a -s "-screen 0 1280x1024x24")

# The Linux plug-in keeps its settings under a folder of this check, never the real home.
run_linux() {
    env HOME="$work/linux-home" XDG_CONFIG_HOME="$work/linux-home/config" \
        XDG_DATA_DIRS="$work/linux-home/data" "${display[@]}" "$linux_host" --plugin "$linux_module" "$@"
}

# The framework's VST3 hosting on Windows opens the module file itself, not the bundle.
win_module_file=$win_module/Contents/x86_64-win/Tavrin.vst3

# The Windows plug-in keeps its settings in the prefix's roaming folder; the host
# finds the plug-in's log through XDG_CONFIG_HOME, given here as that Windows folder.
appdata=$("$here/wine-run.sh" "$TAVRIN_WINEPREFIX" cmd /c echo %APPDATA% | tr -d '\r')
run_windows() {
    env XDG_CONFIG_HOME="$appdata" "${display[@]}" "$here/wine-run.sh" "$TAVRIN_WINEPREFIX" \
        "$win_host" --plugin "$(windows_path "$win_module_file")" "$@" | tr -d '\r'
}

status=0
fail() { echo "FAILED: $*"; status=1; }

# What a host sees, less the timings.
run_linux --info > "$work/linux-info.txt" || fail "the Linux host could not load the Linux module"
run_windows --info > "$work/windows-info.txt" || fail "the Windows host could not load the Windows module"
strip_times() { grep -v -E "time: " "$1"; }
if diff <(strip_times "$work/linux-info.txt") <(strip_times "$work/windows-info.txt") > "$work/info.diff"; then
    echo "identity, buses, layouts and parameters: same as the Linux module ($(grep -c . "$work/windows-info.txt") lines)"
    grep -E "^(Name|Vendor|Version|Category|Output bus 0|Parameters):" "$work/windows-info.txt" | sed 's/^/  /'
else
    fail "the Windows module differs from the Linux module:"; cat "$work/info.diff"
fi

# One note through the generated SoundFont.
run_linux --instrument "$work/check.sf2" --bank 0 --program 0 --midi "$work/check.mid" --tail 1 \
    --out "$work/linux.wav" > "$work/linux-render.txt" || fail "the Linux render failed"
run_windows --instrument "$(windows_path "$work/check.sf2")" --bank 0 --program 0 \
    --midi "$(windows_path "$work/check.mid")" --tail 1 --out "$(windows_path "$work/windows.wav")" \
    > "$work/windows-render.txt" || fail "the Windows render failed"
level() { sed -n "s/^$1: //p" "$2" | head -n1; }
python3 - "$(level RMS "$work/linux-render.txt")" "$(level RMS "$work/windows-render.txt")" \
          "$(level Peak "$work/linux-render.txt")" "$(level Peak "$work/windows-render.txt")" <<'PY' || fail "the rendered levels differ"
import math, sys
values = [float(v) if v else 0.0 for v in sys.argv[1:]]
linux_rms, windows_rms, linux_peak, windows_peak = values
print("rendered note: RMS linux %.6f windows %.6f, peak linux %.6f windows %.6f"
      % (linux_rms, windows_rms, linux_peak, windows_peak))
if min(values) < 0.01:
    sys.exit("silent render")
for a, b in ((linux_rms, windows_rms), (linux_peak, windows_peak)):
    if abs(20 * math.log10(b / a)) > 0.1:
        sys.exit("levels differ by more than 0.1 dB")
PY

# Host state: a state saved after an automated change, loaded into a new instance in a
# new process, gives the same render and is saved again unchanged.
run_windows --instrument "$(windows_path "$work/check.sf2")" --bank 0 --program 0 \
    --automate "Master Volume=0.5" --save-state "$(windows_path "$work/state-1.bin")" \
    --midi "$(windows_path "$work/check.mid")" --tail 1 > "$work/windows-saved.txt" \
    || fail "saving the Windows host state failed"
run_windows --load-state "$(windows_path "$work/state-1.bin")" --save-state "$(windows_path "$work/state-2.bin")" \
    --midi "$(windows_path "$work/check.mid")" --tail 1 > "$work/windows-restored.txt" \
    || fail "restoring the Windows host state failed"
python3 - "$work" <<'PY' || fail "the host state did not round-trip"
import math, pathlib, sys
work = pathlib.Path(sys.argv[1])
def level(name, key):
    for line in (work / name).read_text().splitlines():
        if line.startswith(key + ": "):
            return float(line.split(": ", 1)[1])
    sys.exit("no %s in %s" % (key, name))
first = (work / "state-1.bin").read_bytes()
second = (work / "state-2.bin").read_bytes()
print("host state: %d bytes saved, %d bytes saved again after loading it in a new instance" % (len(first), len(second)))
if first[:4] != b"VC2!":
    sys.exit("the state does not start with the framework's binary XML block")
if first != second:
    sys.exit("the state saved again differs")
default_rms = level("windows-render.txt", "RMS")
saved_rms = level("windows-saved.txt", "RMS")
restored_rms = level("windows-restored.txt", "RMS")
print("RMS: default %.6f, after the change %.6f, restored %.6f" % (default_rms, saved_rms, restored_rms))
if abs(20 * math.log10(saved_rms / default_rms)) < 1.0:
    sys.exit("the automated volume change did not change the level")
if abs(20 * math.log10(restored_rms / saved_rms)) > 0.1:
    sys.exit("the restored instance renders at another level")
PY

if ((status == 0)); then echo "module checks: all passed"; fi
exit $status
