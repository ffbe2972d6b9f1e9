#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the suite as built, the suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), then every fuzz target's
# corpus replayed and each target fuzzed briefly (scripts/fuzz.sh, build-fuzz/).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"
# How many cut states the power-cut test replayed, and in what time.
grep -h '^\[power cut\]' build/Testing/Temporary/LastTest.log || true
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVE_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$(nproc)"
ctest --test-dir build-asan --output-on-failure -j"$(nproc)"
grep -h '^\[power cut\]' build-asan/Testing/Temporary/LastTest.log || true
scripts/fuzz.sh "${NORVE_FUZZ_SECONDS:-10}"
