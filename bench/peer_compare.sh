#!/usr/bin/env bash
# Peer comparison: renders the same SoundFont and MIDI files with Tavrin (the engine alone,
# and the VST3 module in the test host) and with FluidSynth, several runs alternating, and
# prints the median times with their spread, the ratios and the peak memory of each. Then:
#   - instances: resident memory of one process holding N instances of the SoundFont (the
#     test host loading the module N times; FluidSynth's library with N synths);
#   - big SFZ set: the engine's load time of about a gigabyte of WAV files behind one SFZ
#     (written here) beside the time to read the same files once;
#   - block size: the module's time per block at 32, 64 and 512 samples;
#   - abandoned load: what a load of a large SoundFont abandoned 100 ms in for a newer
#     request costs that request (bench/BenchAbandonedLoad.cpp): the newer SoundFont's time
#     until it sounds, beside its time when asked for alone.
#
#   bench/peer_compare.sh <build dir>     (./build.sh bench builds it and calls this)
#
# Environment: TAVRIN_BENCH_RUNS (default 5), TAVRIN_BENCH_SF2 (default Debian's
# FluidR3_GM), TAVRIN_BENCH_RATE (default 48000), TAVRIN_BENCH_INSTANCES (default "1 4 16"),
# TAVRIN_BENCH_SFZ_MB (default 1000), TAVRIN_BENCH_SECTIONS (default
# "peer instances sfz blocks abandoned"), TAVRIN_BENCH_LARGE_SF2 (default Debian's
# MuseScore_General_Full, about 490 MB) and TAVRIN_BENCH_SMALL_SF2 (default Debian's
# TimGM6mb) for the abandoned load, TAVRIN_BENCH_ABANDONED_RUNS (default 15: its runs are
# short and noisy), TAVRIN_BENCH_BUSY (default 0: that many busy loops run
# beside every measurement, as a DAW's audio threads take the cores while it loads; they
# are stopped when the script ends, however it ends).
#
# FluidSynth runs through its library (bench/fluid_measure.c, built here against
# libfluidsynth-dev) with reverb and chorus off, float output, at the same rate and
# polyphony, its file renderer driven as the fluidsynth command's fast render drives it.
# Tavrin's host renders in 512-sample blocks. Every renderer times its own loading and its
# own rendering inside the process; the whole process's time and peak memory come from
# /usr/bin/time. Ratios are FluidSynth's median time divided by Tavrin's: above 1 means
# Tavrin is faster. Each figure is "median [minimum maximum]" over the runs.
set -euo pipefail

build="${1:?usage: $0 <build dir>}"
runs="${TAVRIN_BENCH_RUNS:-5}"
sf2="${TAVRIN_BENCH_SF2:-/usr/share/sounds/sf2/FluidR3_GM.sf2}"
rate="${TAVRIN_BENCH_RATE:-48000}"
instance_counts="${TAVRIN_BENCH_INSTANCES:-1 4 16}"
sfz_mb="${TAVRIN_BENCH_SFZ_MB:-1000}"
sections=" ${TAVRIN_BENCH_SECTIONS:-peer instances sfz blocks abandoned} "
large_sf2="${TAVRIN_BENCH_LARGE_SF2:-/usr/share/sounds/sf2/MuseScore_General_Full.sf2}"
small_sf2="${TAVRIN_BENCH_SMALL_SF2:-/usr/share/sounds/sf2/TimGM6mb.sf2}"
abandoned_runs="${TAVRIN_BENCH_ABANDONED_RUNS:-15}"
busy="${TAVRIN_BENCH_BUSY:-0}"
[[ "$busy" =~ ^[0-9]+$ ]] || { echo "TAVRIN_BENCH_BUSY must be a count" >&2; exit 1; }

find_one() { find "$build" -path "$1" -type "$2" -print -quit; }
host=$(find_one "*/tavrin-host" f)
module=$(find_one "*/VST3/Tavrin.vst3" d)
engine=$(find_one "*/tavrin_engine_render" f)
midi_tool=$(find_one "*/tavrin_bench_midi" f)
sfz_tool=$(find_one "*/tavrin_bench_sfz_set" f)
abandoned_tool=$(find_one "*/tavrin_bench_abandoned_load" f)

for tool in "$host" "$module" "$engine" "$midi_tool" "$sfz_tool" "$abandoned_tool"; do
    [ -n "$tool" ] || { echo "build $build first (./build.sh bench)" >&2; exit 1; }
done
pkg-config --exists fluidsynth || { echo "libfluidsynth-dev is not installed (./build.sh bench installs it)" >&2; exit 1; }
[ -f "$sf2" ] || { echo "no SoundFont at $sf2" >&2; exit 1; }
if [[ "$sections" == *" abandoned "* ]]; then
    for f in "$large_sf2" "$small_sf2"; do
        [ -f "$f" ] || { echo "no SoundFont at $f (./build.sh bench installs it)" >&2; exit 1; }
    done
fi

work=$(mktemp -d)
busy_pids=()
stop_busy() {
    local pid
    for pid in "${busy_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${busy_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    busy_pids=()
}
trap 'stop_busy; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
for ((i = 0; i < busy; ++i)); do
    sh -c 'while :; do :; done' &
    busy_pids+=("$!")
done
(( busy > 0 )) && echo "Beside $busy busy loops"
# The plug-in keeps its settings and log under these folders: never the user's own.
export XDG_CONFIG_HOME="$work/config" XDG_DATA_DIRS="$work/data"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_DIRS"

fluid="$work/fluid_measure"
cc -O2 -o "$fluid" "$(dirname "$0")/fluid_measure.c" $(pkg-config --cflags --libs fluidsynth)

for kind in dense song phrase; do
    "$midi_tool" "$kind" "$work/$kind.mid"
done

# The user's filter and both envelopes engaged: a resonant low-pass swept by its envelope.
shaped_engine=(--filter 0,1200,1.5,2 --amp 0.01,0.3,0.7,0.4 --filter-envelope 0.02,0.4,0.4,0.5)
shaped_host=(--param filterType=0 --param filterCutoffHz=1200 --param filterResonance=1.5
             --param filterEnvelopeAmount=2 --param ampAttackSeconds=0.01 --param ampDecaySeconds=0.3
             --param ampSustain=0.7 --param ampReleaseSeconds=0.4 --param filterAttackSeconds=0.02
             --param filterDecaySeconds=0.4 --param filterSustain=0.4 --param filterReleaseSeconds=0.5)

# Runs a command; appends "<wall s> <peak KiB> <load ms> <render ms> <us per block> <samples>"
# to $work/<file>, taking the last four from the lines the tool prints (0 where it prints none).
run_timed() { # <file> <command...>
    local file="$1"; shift
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$work/log" 2>&1 \
        || { echo "failed: $*" >&2; cat "$work/log" >&2; exit 1; }
    awk -v t="$(cat "$work/time")" '
        /^load: /                { load = $2 }
        /^Instrument load time: / { load = $4 }
        /^render: /              { render = $2 }
        /^Render time: /         { render = $3 }
        /^Blocks: /              { block = $3 }
        /^Rendered: /            { samples = $(NF - 1) }
        END { printf "%s %s %s %s %s\n", t, load + 0, render + 0, block + 0, samples + 0 }' "$work/log" >> "$work/$file"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column() { awk -v c="$2" '{ print $c }' "$1"; }
column_median() { column "$1" "$2" | median; }
# "median [min max]" of a column, scaled by a factor and printed with the given format.
spread() { # <file> <column> <format> [<scale>]
    column "$1" "$2" | sort -g | awk -v f="$3" -v s="${4:-1}" '{ v[NR] = $1 * s }
        END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
              printf f " [" f " " f "]", m, v[1], v[NR] }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

if [[ "$sections" == *" peer "* ]]; then
    # name  MIDI  polyphony  shaped
    workloads=(
        "phrase phrase 256 no"
        "dense-256 dense 256 no"
        "dense-64 dense 64 no"
        "song-256 song 256 no"
        "dense-256-shaped dense 256 yes"
        "song-256-shaped song 256 yes"
    )

    measure() { # <renderer> <workload name> <MIDI> <polyphony> <shaped>
        local renderer="$1" name="$2" mid="$work/$3.mid" poly="$4" shaped="$5" cmd=()
        case "$renderer" in
            fluidsynth)
                cmd=("$fluid" "$sf2" 1 "$mid" "$rate" "$poly" "$work/out.wav") ;;
            engine)
                cmd=("$engine" "$sf2" 0 0 "$mid" "$rate" 512 "$work/out.wav" --polyphony "$poly" --tail 0)
                [ "$shaped" = yes ] && cmd+=("${shaped_engine[@]}") ;;
            module)
                cmd=("$host" --plugin "$module" --instrument "$sf2" --midi "$mid" --out "$work/out.wav"
                     --rate "$rate" --block 512 --tail 0 --param "polyphony=$poly")
                [ "$shaped" = yes ] && cmd+=("${shaped_host[@]}") ;;
        esac
        # Shaped workloads are Tavrin's own: FluidSynth has no such controls and plays plain.
        run_timed "$renderer.$name" "${cmd[@]}"
    }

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

    for part in "whole process:1:s:1" "load (in process):3:s:0.001" "render (in process):4:s:0.001"; do
        IFS=: read -r title col unit scale <<< "$part"
        echo
        printf "%-18s %-24s %-24s %-24s %9s %9s\n" "$title" "FluidSynth" "engine" "module" "ratio eng" "ratio mod"
        for entry in "${workloads[@]}"; do
            read -r name _ <<< "$entry"
            f=$(column_median "$work/fluidsynth.$name" "$col")
            e=$(column_median "$work/engine.$name" "$col")
            m=$(column_median "$work/module.$name" "$col")
            printf "%-18s %-24s %-24s %-24s %9s %9s\n" "$name" \
                "$(spread "$work/fluidsynth.$name" "$col" "%.3f" "$scale")" \
                "$(spread "$work/engine.$name" "$col" "%.3f" "$scale")" \
                "$(spread "$work/module.$name" "$col" "%.3f" "$scale")" \
                "$(ratio "$f" "$e")" "$(ratio "$f" "$m")"
        done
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
fi

if [[ "$sections" == *" instances "* ]]; then
    echo
    echo "Instances of $(basename "$sf2") in one process: peak resident memory, MiB, $runs runs alternating"
    for ((run = 1; run <= runs; ++run)); do
        for n in $instance_counts; do
            if (( run % 2 )); then
                run_timed "fluidsynth.instances.$n" "$fluid" "$sf2" "$n"
                run_timed "module.instances.$n" "$host" --plugin "$module" --instrument "$sf2" --instances "$n"
            else
                run_timed "module.instances.$n" "$host" --plugin "$module" --instrument "$sf2" --instances "$n"
                run_timed "fluidsynth.instances.$n" "$fluid" "$sf2" "$n"
            fi
        done
    done
    printf "%-10s %-26s %-26s %9s\n" "instances" "FluidSynth" "module" "module/FS"
    for n in $instance_counts; do
        printf "%-10s %-26s %-26s %9s\n" "$n" \
            "$(spread "$work/fluidsynth.instances.$n" 2 "%.0f" 0.0009765625)" \
            "$(spread "$work/module.instances.$n" 2 "%.0f" 0.0009765625)" \
            "$(ratio "$(column_median "$work/module.instances.$n" 2)" "$(column_median "$work/fluidsynth.instances.$n" 2)")"
    done
fi

if [[ "$sections" == *" sfz "* ]]; then
    echo
    "$sfz_tool" "$work/sfzset" "$sfz_mb" >/dev/null
    set_bytes=$(du -sb "$work/sfzset" | cut -f1)
    echo "Big SFZ set: $(find "$work/sfzset/samples" -type f | wc -l) stereo 24-bit WAVs, $((set_bytes / 1048576)) MiB, $runs runs alternating"
    for ((run = 1; run <= runs; ++run)); do
        start=$(date +%s.%N)
        find "$work/sfzset/samples" -type f -exec cat {} + >/dev/null
        awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.4f\n", e - s }' >> "$work/sfz.read"
        run_timed sfz.engine "$engine" "$work/sfzset/set.sfz" 0 0 "$work/phrase.mid" "$rate" 512 "$work/out.wav" --tail 0
    done
    read_s=$(median < "$work/sfz.read")
    load_s=$(awk '{ print $3 / 1000 }' "$work/sfz.engine" | median)
    printf "%-34s %s s\n" "read the files once (cat)" "$(spread "$work/sfz.read" 1 "%.3f")"
    printf "%-34s %s s\n" "engine's load (in process)" "$(spread "$work/sfz.engine" 3 "%.3f" 0.001)"
    printf "%-34s %s MiB\n" "engine's peak memory" "$(spread "$work/sfz.engine" 2 "%.0f" 0.0009765625)"
    printf "%-34s %s\n" "load / read" "$(ratio "$load_s" "$read_s")"
    rm -rf "$work/sfzset"
fi

if [[ "$sections" == *" blocks "* ]]; then
    echo
    echo "Module's time per block, dense workload (polyphony 256) at $rate Hz, $runs runs alternating"
    for ((run = 1; run <= runs; ++run)); do
        for block in 32 64 512; do
            run_timed "blocks.$block" "$host" --plugin "$module" --instrument "$sf2" --midi "$work/dense.mid" \
                --out "$work/out.wav" --rate "$rate" --block "$block" --tail 0 --param polyphony=256
        done
    done
    printf "%-8s %-30s %-30s %s\n" "block" "render (in process), s" "per block, us" "per frame, ns"
    for block in 32 64 512; do
        awk '{ print $4 * 1000000 / ($6 > 0 ? $6 : 1) }' "$work/blocks.$block" > "$work/blocks.$block.frame"
        printf "%-8s %-30s %-30s %s\n" "$block" "$(spread "$work/blocks.$block" 4 "%.3f" 0.001)" \
            "$(spread "$work/blocks.$block" 5 "%.2f")" "$(spread "$work/blocks.$block.frame" 1 "%.1f")"
    done
fi

if [[ "$sections" == *" abandoned "* ]]; then
    echo
    # The tool prints its own "median [min max]" figures, in milliseconds.
    "$abandoned_tool" "$large_sf2" "$small_sf2" "$abandoned_runs" 100
fi
