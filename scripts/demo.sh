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

step "The sample board: norve.cnf, the packet qwk/DEMO.QWK, three GT areas"
tr -d '\r' <norve.cnf
echo
"$build/make_sample_board" --list-area "${areas[@]}"

step "norve -i: the packet into the GT areas"
"$build/norve" -i </dev/null

step "What landed in the areas"
"$build/make_sample_board" --list-area "${areas[@]}"

step "norve -e: what local users wrote, into the reply packet rep/DEMO.REP"
"$build/norve" -e </dev/null

step "What the reply packet holds"
"$build/rep_contents" rep/DEMO.REP

step "The areas after the export (nothing is left to send)"
"$build/make_sample_board" --list-area "${areas[@]}"

printf '\nThe sample board, its log norve.log and the packets are in %s\n' "$run"
