#!/usr/bin/env bash
# Sets up a fresh machine and runs every test: the unit and host suites on the Release build,
# the whole unit suite again under ThreadSanitizer, and a short libFuzzer run on the state
# restore (about 60 s, memory-limited) so that a regression fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh
bash scripts/build.sh -DMARVOLI_BUILD_TESTS=ON

echo "== unit and host tests"
bash scripts/with-display.sh ctest --test-dir build --output-on-failure -j 2

export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1

echo "== thread sanitizer: the whole unit suite (hand-overs, engine, effects, editor)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Release -DMARVOLI_SANITIZER=thread \
    -DMARVOLI_BUILD_TOOLS=OFF > build-tsan.configure.log 2>&1 || { cat build-tsan.configure.log; exit 1; }
ninja -C build-tsan -j "${JOBS:-2}" marvoli_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    build-tsan/tests/marvoli_tests

echo "== fuzzing the state restore (60 s)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release -DMARVOLI_SANITIZER=fuzzer \
    -DMARVOLI_BUILD_TESTS=OFF -DMARVOLI_BUILD_TOOLS=OFF > build-fuzz.configure.log 2>&1 \
    || { cat build-fuzz.configure.log; exit 1; }
ninja -C build-fuzz -j "${JOBS:-2}" marvoli_state_fuzzer
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp tests/fuzz/corpus/state/* "$corpus"/
build-fuzz/tests/fuzz/marvoli_state_fuzzer "$corpus" \
    -dict=tests/fuzz/state.dict -max_total_time=60 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
    -timeout=10 -max_len=65536 -print_final_stats=1 -artifact_prefix=build-fuzz/

# ---- decoder fuzzers (issue 14): one per file route into the sample store, 30 s each ----------
echo "== fuzzing the audio decoders (WAV, AIFF, FLAC, Ogg Vorbis, MP3; 30 s each)"
ninja -C build-fuzz -j "${JOBS:-2}" marvoli_wav_fuzzer marvoli_aiff_fuzzer marvoli_flac_fuzzer \
    marvoli_ogg_fuzzer marvoli_mp3_fuzzer
for format in wav aiff flac ogg mp3; do
    audio_corpus=$(mktemp -d)
    cp tests/fuzz/corpus/$format/* "$audio_corpus"/
    build-fuzz/tests/fuzz/marvoli_${format}_fuzzer "$audio_corpus" \
        -dict=tests/fuzz/audio.dict -max_total_time=30 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
        -timeout=10 -max_len=65536 -print_final_stats=1 -artifact_prefix=build-fuzz/$format-
    rm -rf "$audio_corpus"
done
# ---------------------------------------------------------------------------------------------

# Reached only when every stage above passed (set -e stops at the first failure).
echo "stages: 4 passed, 0 failed"
