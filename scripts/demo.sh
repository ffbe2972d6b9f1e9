#!/usr/bin/env bash
# Installs what is missing, builds, and runs norve on the bundled sample board in ./sample-run
# (made afresh every time): the import of a downloaded packet into three GT areas, then the
# export of what local users wrote there into a reply packet.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh

build=$PWD/build
run=$PWD/sample-run
rm -rf "$run"
"$build/make_sample_board" "$run"
cd "$run"
areas=(gt/general gt/programming gt/trading)

step() { printf '\n==== %s\n\n' "$1"; }
# Every area of the board, as norve-info shows it.
areas_now() {
  for area in "${areas[@]}"; do
    "$build/norve-info" area "$area" || true
    echo
  done
}

step "The sample board: norve.cnf as norve reads it, the packet qwk/DEMO.QWK, three GT areas"
"$build/norve-info" config
echo
"$build/norve-info" packet qwk/DEMO.QWK
echo
areas_now

step "norve -i: the packet into the GT areas"
"$build/norve" -i </dev/null

step "What landed in the areas"
areas_now

step "norve -e: what local users wrote, into the reply packet rep/DEMO.REP"
"$build/norve" -e </dev/null

step "What the reply packet holds"
"$build/norve-info" reply rep/DEMO.REP

step "The areas after the export (nothing is left to send)"
areas_now
for area in "${areas[@]}"; do "$build/norve-info" check "$area"; done

printf '\nThe sample board, its log norve.log and the packets are in %s\n' "$run"
