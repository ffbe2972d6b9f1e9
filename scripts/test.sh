#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the suite as built, the suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), then every fuzz target's
# corpus replayed and each target fuzzed briefly (scripts/fuzz.sh, build-fuzz/).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVE_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$(nproc)"
ctest --test-dir build-asan --output-on-failure -j"$(nproc)"
scripts/fuzz.sh "${NORVE_FUZZ_SECONDS:-10}"
