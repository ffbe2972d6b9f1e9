#!/usr/bin/env bash
# Makes doc/menu.png: the main menu as a sysop sees it. norve runs on a real terminal (tmux at
# 80 x 25), the pane is captured with its colours (capture-pane -e), turned back into CP437
# bytes with colour attributes, and rendered by ansilove in the PC's own font.
#
#   scripts/screenshot.sh [norve binary] [output PNG]    (defaults: build/norve, doc/menu.png)
#
# Needs tmux, ansilove and iconv (Debian: apt-get install tmux ansilove libc-bin).
set -euo pipefail
cd "$(dirname "$0")/.."
binary=$(realpath "${1:-build/norve}")
output=${2:-doc/menu.png}

for tool in tmux ansilove iconv; do
    command -v "$tool" >/dev/null || { echo "screenshot.sh: $tool is not installed" >&2; exit 1; }
done
[ -x "$binary" ] || { echo "screenshot.sh: no program at $binary (run scripts/build.sh)" >&2; exit 1; }

work=$(mktemp -d)
socket="$work/tmux.socket"
tmux_() { LC_ALL=C.UTF-8 tmux -u -S "$socket" -f /dev/null "$@"; }
cleanup() { tmux_ kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

# Waits (at most 20 seconds) until the pane, with its colour sequences, shows the text.
wait_for() {
    for _ in $(seq 200); do
        tmux_ capture-pane -p -e -t shot | grep -qF "$1" && return 0
        sleep 0.1
    done
    echo "screenshot.sh: the screen never showed \"$1\"" >&2
    exit 1
}

# TERM=screen: eight colours, bright foregrounds as bold, which is what ansilove reads.
tmux_ new-session -d -s shot -x 80 -y 25 \
    "cd '$work' && TERM=screen '$binary'; exec sleep 600"
wait_for "Greetings & Welcome"
tmux_ send-keys -t shot Escape
# The menu is complete once its first choice stands in blue on light grey.
wait_for $'\e[47m1. QWK to GT.'


# -N keeps every row 80 cells wide, so the rows can be run together: ansilove starts a new
# row after 80 columns, as the PC's screen does.
tmux_ capture-pane -p -e -N -t shot | tr -d '\n' | iconv -f UTF-8 -t CP437 > "$work/menu.ans"
tmux_ send-keys -t shot Escape
mkdir -p "$(dirname "$output")"
ansilove -q -c 80 -o "$output" "$work/menu.ans" >/dev/null
echo "screenshot.sh: wrote $output"
