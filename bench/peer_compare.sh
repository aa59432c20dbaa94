#!/usr/bin/env bash
# Peer comparison: renders the same SoundFont and MIDI files with Tavrin (the engine alone,
# and the VST3 module in the test host) and with FluidSynth, several runs alternating, and
# prints the median times, the ratios and the peak memory of each.
#
#   bench/peer_compare.sh <build dir>     (./build.sh bench builds it and calls this)
#
# Environment: TAVRIN_BENCH_RUNS (default 5), TAVRIN_BENCH_SF2 (default Debian's
# FluidR3_GM), TAVRIN_BENCH_RATE (default 48000).
#
# FluidSynth runs with `-ni`, reverb and chorus off, float output, at the same rate and
# polyphony. Tavrin's host renders in 512-sample blocks. Times are wall-clock times of the
# whole process; "render" is a process's time minus the median time of the same renderer
# on the short phrase (start-up and loading), so it is measured the same way for both.
# Ratios are FluidSynth's time divided by Tavrin's: above 1 means Tavrin is faster.
set -euo pipefail

build="${1:?usage: $0 <build dir>}"
runs="${TAVRIN_BENCH_RUNS:-5}"
sf2="${TAVRIN_BENCH_SF2:-/usr/share/sounds/sf2/FluidR3_GM.sf2}"
rate="${TAVRIN_BENCH_RATE:-48000}"

find_one() { find "$build" -path "$1" -type "$2" -print -quit; }
host=$(find_one "*/tavrin-host" f)
module=$(find_one "*/VST3/Tavrin.vst3" d)
engine=$(find_one "*/tavrin_engine_render" f)
midi_tool=$(find_one "*/tavrin_bench_midi" f)

for tool in "$host" "$module" "$engine" "$midi_tool"; do
    [ -n "$tool" ] || { echo "build $build first (./build.sh bench)" >&2; exit 1; }
done
command -v fluidsynth >/dev/null || { echo "fluidsynth is not installed (./build.sh bench installs it)" >&2; exit 1; }
[ -f "$sf2" ] || { echo "no SoundFont at $sf2" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The plug-in keeps its settings and log under these folders: never the user's own.
export XDG_CONFIG_HOME="$work/config" XDG_DATA_DIRS="$work/data"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_DIRS"

for kind in dense song phrase; do
    "$midi_tool" "$kind" "$work/$kind.mid"
done

# The user's filter and both envelopes engaged: a resonant low-pass swept by its envelope.
shaped_engine=(--filter 0,1200,1.5,2 --amp 0.01,0.3,0.7,0.4 --filter-envelope 0.02,0.4,0.4,0.5)
shaped_host=(--param filterType=0 --param filterCutoffHz=1200 --param filterResonance=1.5
             --param filterEnvelopeAmount=2 --param ampAttackSeconds=0.01 --param ampDecaySeconds=0.3
             --param ampSustain=0.7 --param ampReleaseSeconds=0.4 --param filterAttackSeconds=0.02
             --param filterDecaySeconds=0.4 --param filterSustain=0.4 --param filterReleaseSeconds=0.5)

# name  MIDI  polyphony  shaped
workloads=(
    "phrase phrase 256 no"
    "dense-256 dense 256 no"
    "dense-64 dense 64 no"
    "song-256 song 256 no"
    "dense-256-shaped dense 256 yes"
    "song-256-shaped song 256 yes"
)

# Runs one renderer; appends "<seconds> <peak KiB>" to $work/<renderer>.<workload>.
measure() { # <renderer> <workload name> <MIDI> <polyphony> <shaped>
    local renderer="$1" name="$2" mid="$work/$3.mid" poly="$4" shaped="$5" cmd=()
    case "$renderer" in
        fluidsynth)
            cmd=(fluidsynth -ni -q -R 0 -C 0 -r "$rate" -o "synth.polyphony=$poly" -o audio.file.format=float
                 -F "$work/out.wav" "$sf2" "$mid") ;;
        engine)
            cmd=("$engine" "$sf2" 0 0 "$mid" "$rate" 512 "$work/out.wav" --polyphony "$poly" --tail 0)
            [ "$shaped" = yes ] && cmd+=("${shaped_engine[@]}") ;;
        module)
            cmd=("$host" --plugin "$module" --instrument "$sf2" --midi "$mid" --out "$work/out.wav"
                 --rate "$rate" --block 512 --tail 0 --param "polyphony=$poly")
            [ "$shaped" = yes ] && cmd+=("${shaped_host[@]}") ;;
    esac
    # Shaped workloads are Tavrin's own: FluidSynth has no such controls and plays plain.
    /usr/bin/time -f "%e %M" -o "$work/time" "${cmd[@]}" >"$work/log" 2>&1 \
        || { echo "$renderer failed on $name:" >&2; cat "$work/log" >&2; exit 1; }
    cat "$work/time" >> "$work/$renderer.$name"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column_median() { awk -v c="$2" '{ print $c }' "$1" | median; }

echo "Peer comparison: $runs runs, alternating; $(basename "$sf2") at $rate Hz"
renderers=(fluidsynth engine module)
for ((run = 1; run <= runs; ++run)); do
    # Alternate the order so that neither side always runs first (cache, other load).
    order=("${renderers[@]}")
    (( run % 2 == 0 )) && order=(module engine fluidsynth)
    for entry in "${workloads[@]}"; do
        read -r name mid poly shaped <<< "$entry"
        for renderer in "${order[@]}"; do
            measure "$renderer" "$name" "$mid" "$poly" "$shaped"
        done
    done
    echo "  run $run of $runs done"
done

# 16-bit sample data of the SoundFont: the size of its "smpl" chunk.
smpl_offset=$(grep -obUaF smpl "$sf2" | head -1 | cut -d: -f1)
smpl_bytes=$(od -An -tu4 -j $((smpl_offset + 4)) -N4 "$sf2" | tr -d ' ')

echo
printf "%-18s %10s %10s %10s %9s %9s\n" "workload" "FluidSynth" "engine" "module" "ratio eng" "ratio mod"
for renderer in "${renderers[@]}"; do
    declare "base_$renderer=$(column_median "$work/$renderer.phrase" 1)"
done
for entry in "${workloads[@]}"; do
    read -r name _ <<< "$entry"
    f=$(column_median "$work/fluidsynth.$name" 1)
    e=$(column_median "$work/engine.$name" 1)
    m=$(column_median "$work/module.$name" 1)
    printf "%-18s %9.2fs %9.2fs %9.2fs %9.2f %9.2f\n" "$name" "$f" "$e" "$m" \
        "$(awk -v a="$f" -v b="$e" 'BEGIN { print (b > 0 ? a / b : 0) }')" \
        "$(awk -v a="$f" -v b="$m" 'BEGIN { print (b > 0 ? a / b : 0) }')"
    if [ "$name" != phrase ]; then
        awk -v f="$f" -v e="$e" -v m="$m" -v bf="$base_fluidsynth" -v be="$base_engine" -v bm="$base_module" -v n="$name" \
            'BEGIN { rf = f - bf; re = e - be; rm = m - bm;
                     printf "%-18s %9.2fs %9.2fs %9.2fs %9.2f %9.2f\n", "  render only", rf, re, rm,
                            (re > 0 ? rf / re : 0), (rm > 0 ? rf / rm : 0) }'
    fi
done

echo
printf "%-18s %10s %10s %10s   (16-bit sample data: %d MiB)\n" "peak memory" "FluidSynth" "engine" "module" $((smpl_bytes / 1048576))
for entry in "${workloads[@]}"; do
    read -r name _ <<< "$entry"
    printf "%-18s" "$name"
    for renderer in "${renderers[@]}"; do
        printf " %7d MiB" $(( $(column_median "$work/$renderer.$name" 2 | cut -d. -f1) / 1024 ))
    done
    awk -v m="$(column_median "$work/module.$name" 2)" -v s="$smpl_bytes" \
        'BEGIN { printf "   module %.2f x sample data\n", m * 1024 / s }'
done
