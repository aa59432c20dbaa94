#!/usr/bin/env bash
# Tavrin's one entry point.
#   ./build.sh test   install what is missing, build, run every test: a normal build, one
#                     under AddressSanitizer + UndefinedBehaviorSanitizer, and the thread
#                     tests under ThreadSanitizer
#   ./build.sh run    install what is missing, build the plug-in (fully optimised), install
#                     it in ~/.vst3 and render a demo through it with the test host (demo.wav)
#   ./build.sh bench  install what is missing and FluidSynth, build optimised, compare
#                     Tavrin's speed and memory with FluidSynth's, run the engine benchmark
set -euo pipefail
cd "$(dirname "$0")"

mode="${1:-test}"
jobs="${TAVRIN_JOBS:-$(nproc)}"

scripts/install-deps.sh

launcher=()
if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR="$PWD"
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

configure() { # <build dir> [cmake options...]
    local dir="$1"; shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
}

# The module users run and the benchmarks are built with full optimisation; tests keep
# their debug information.
optimised=build/optimised
configure_optimised() {
    configure "$optimised" -DCMAKE_BUILD_TYPE=Release
}

# Runs a command and prints how long it took (the CI log keeps each stage's time).
timed() { # <what> <command...>
    local what=$1 start=$SECONDS rc=0
    shift
    "$@" || rc=$?
    echo "== time: $what $((SECONDS - start)) s =="
    return $rc
}

run_tests() { # <build dir> [ctest options...]
    local dir="$1"; shift
    (cd "$dir" && ctest --output-on-failure --timeout 300 -j "$jobs" "$@")
}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

case "$mode" in
    test)
        status=0
        echo "== normal build =="
        configure build/release
        timed "normal build" cmake --build build/release -j "$jobs"
        timed "normal tests" run_tests build/release || status=1

        echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
        configure build/asan -DTAVRIN_SANITIZERS=address,undefined
        timed "sanitizer build" cmake --build build/asan -j "$jobs" --target tavrin_tests
        timed "sanitizer tests" run_tests build/asan || status=1

        echo "== ThreadSanitizer build (thread tests) =="
        configure build/tsan -DTAVRIN_SANITIZERS=thread -DTAVRIN_THREAD_TESTS_ONLY=ON
        timed "thread sanitizer build" cmake --build build/tsan -j "$jobs" --target tavrin_thread_tests
        # ThreadSanitizer needs a fixed address-space layout on kernels with high ASLR entropy.
        timed "thread sanitizer tests" setarch "$(uname -m)" -R \
            bash -c "cd build/tsan && ctest --output-on-failure --timeout 300 -j $jobs -L threads" || status=1

        exit $status
        ;;
    run)
        configure_optimised
        cmake --build "$optimised" -j "$jobs" --target Tavrin_VST3 tavrin_host

        # The General MIDI SoundFont becomes a starter sound: the plug-in lists the
        # IncludedSoundFonts folder of the common application-data folder (the first
        # absolute entry of XDG_DATA_DIRS, else /usr/local/share).
        common=/usr/local/share
        IFS=: read -r -a data_dirs <<< "${XDG_DATA_DIRS:-}"
        for dir in "${data_dirs[@]}"; do
            case "$dir" in /*) common="$dir"; break ;; esac
        done
        starters="$common/Oskelund/IncludedSoundFonts"
        as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
        as_root mkdir -p "$starters"
        as_root ln -sf /usr/share/sounds/sf2/TimGM6mb.sf2 "$starters/Starter Sounds.sf2"

        # Linux hosts look for VST3 modules in ~/.vst3.
        mkdir -p ~/.vst3
        rm -rf ~/.vst3/Tavrin.vst3
        cp -R "$optimised"/Tavrin_artefacts/Release/VST3/Tavrin.vst3 ~/.vst3/

        "$optimised"/tools/host/tavrin_host_artefacts/Release/tavrin-host \
            --plugin ~/.vst3/Tavrin.vst3 --info \
            --instrument "${TAVRIN_DEMO_INSTRUMENT:-/usr/share/sounds/sf2/TimGM6mb.sf2}" \
            --midi tools/host/demo.mid --out demo.wav
        ;;
    bench)
        # The peer and the large SoundFont are needed only here, never by the tests.
        scripts/install-deps.sh fluidsynth libfluidsynth-dev fluid-soundfont-gm musescore-general-soundfont-lossless
        configure_optimised
        cmake --build "$optimised" -j "$jobs" --target Tavrin_VST3 tavrin_host tavrin_engine_render tavrin_bench_midi \
            tavrin_bench_sfz_set tavrin_bench_abandoned_load
        bench/peer_compare.sh "$optimised"
        if cmake --build "$optimised" -j "$jobs" --target tavrin_engine_bench 2>/dev/null; then
            TAVRIN_BENCH_SF2="${TAVRIN_BENCH_SF2:-/usr/share/sounds/sf2/FluidR3_GM.sf2}" \
                "$optimised"/bench/tavrin_engine_bench --benchmark_filter=realTimeShare
        fi
        ;;
    *)
        echo "usage: $0 test|run|bench" >&2
        exit 2
        ;;
esac
