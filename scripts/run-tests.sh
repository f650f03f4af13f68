#!/usr/bin/env bash
# Sets up a fresh machine and runs every test:
#   1. the Release build: unit, host (the built bundles through JUCE's hosting) and real-window suites;
#   2. a ThreadSanitizer build of the unit suite;
#   3. a clang AddressSanitizer + UndefinedBehaviorSanitizer build (with libFuzzer coverage): the unit
#      and host suites again, then short libFuzzer runs from the committed seed corpora (the state
#      restore, the render tool's MIDI reader, the audio decoders), memory-limited, so that a
#      regression fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh
bash scripts/build.sh -DMARVOLI_BUILD_TESTS=ON

stages=0

echo "== unit, host and real-window tests (Release)"
bash scripts/with-display.sh ctest --test-dir build --output-on-failure -j 2
stages=$((stages + 1))

# Configures a sanitizer build folder ($1) with the extra arguments given; the Standalone app is left
# out there (the real-window suite runs on the Release build).
configure_sanitizer_build() {
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMARVOLI_BUILD_TESTS=ON \
        -DMARVOLI_BUILD_TOOLS=OFF "-DMARVOLI_FORMATS=VST3;LV2" "$@" > "$dir.configure.log" 2>&1 \
        || { cat "$dir.configure.log"; exit 1; }
}

echo "== thread sanitizer: unit suite"
# The unit suite drives every thread of ours (hosts' save, restore and prepare, the loader, the
# window, the audio thread) on the processor itself; the host suite would add a second copy of the
# framework, with hosting, to this build for the wrappers' own threads, so it runs in the other two.
configure_sanitizer_build build-tsan -DMARVOLI_SANITIZER=thread -DMARVOLI_BUILD_HOST_TESTS=OFF
ninja -C build-tsan -j "${JOBS:-2}" marvoli_unit_tests
# Races inside the framework's own code that tests/tsan-suppressions.txt names are not reported;
# everything else stops the run.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan-suppressions.txt" \
    bash scripts/with-display.sh ctest --test-dir build-tsan --output-on-failure -j 2
stages=$((stages + 1))

echo "== address and undefined-behaviour sanitizers: unit and host suites"
CC=clang CXX=clang++ configure_sanitizer_build build-fuzz -DMARVOLI_SANITIZER=fuzzer
# The LV2 manifest helper runs during the build: its leak report is not ours.
ASAN_OPTIONS=detect_leaks=0 ninja -C build-fuzz -j "${JOBS:-2}"
# Undefined behaviour inside the framework's own code is not reported in the files that
# cmake/sanitizer-ignorelist.txt names, nor its leaks that tests/lsan-suppressions.txt names;
# everything else stops the run.
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
LSAN_OPTIONS="suppressions=$PWD/tests/lsan-suppressions.txt" \
    bash scripts/with-display.sh ctest --test-dir build-fuzz --output-on-failure -j 2
stages=$((stages + 1))

echo "== fuzzing"
# Runs one fuzzer ($1) for $2 seconds from a copy of its seed corpus ($3), with its dictionary if any ($4).
run_fuzzer() {
    local fuzzer=$1 seconds=$2 seeds=$3 dict=${4:-}
    local corpus
    corpus=$(mktemp -d)
    cp "$seeds"/* "$corpus"/
    echo "-- $fuzzer for $seconds s"
    build-fuzz/tests/fuzz/"$fuzzer" "$corpus" ${dict:+-dict="$dict"} -max_total_time="$seconds" \
        -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10 -max_len=65536 -print_final_stats=1 \
        -artifact_prefix=build-fuzz/ || { rm -rf "$corpus"; return 1; }
    rm -rf "$corpus"
}
# Two fuzzers at a time (each runs on one core), each into a log printed when the pair is done; any
# failure fails the stage once the pair has finished.
run_fuzzers_in_pairs() {
    local failed=0 pids=() logs=()
    while [ $# -gt 0 ]; do
        local log="build-fuzz/${1%% *}.log"
        run_fuzzer $1 > "$log" 2>&1 & pids+=($!) logs+=("$log")
        shift
        if [ ${#pids[@]} -eq 2 ] || [ $# -eq 0 ]; then
            for i in "${!pids[@]}"; do
                wait "${pids[$i]}" || failed=1
                cat "${logs[$i]}"
            done
            pids=() logs=()
        fi
    done
    return $failed
}
# The state restore; marvoli-render's MIDI reader, from valid files and files broken in the ways
# that matter; one decoder fuzzer per audio format the sample store reads, 30 s each.
run_fuzzers_in_pairs \
    "marvoli_state_fuzzer 60 tests/fuzz/corpus/state tests/fuzz/state.dict" \
    "marvoli_midi_fuzzer 60 tests/fuzz/corpus/midi tests/fuzz/midi.dict" \
    "marvoli_wav_fuzzer 30 tests/fuzz/corpus/wav tests/fuzz/audio.dict" \
    "marvoli_aiff_fuzzer 30 tests/fuzz/corpus/aiff tests/fuzz/audio.dict" \
    "marvoli_flac_fuzzer 30 tests/fuzz/corpus/flac tests/fuzz/audio.dict" \
    "marvoli_ogg_fuzzer 30 tests/fuzz/corpus/ogg tests/fuzz/audio.dict" \
    "marvoli_mp3_fuzzer 30 tests/fuzz/corpus/mp3 tests/fuzz/audio.dict"
stages=$((stages + 1))

# Reached only when every stage above passed (set -e stops at the first failure).
echo "stages: $stages passed, 0 failed"
