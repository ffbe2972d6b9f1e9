#!/usr/bin/env bash
# The tree check on small trees of its own: each case is one file added to a tree that holds
# the check, and says whether the check must refuse it and what its line names.
#   tests/tree_check_test.sh
set -uo pipefail
check="$(dirname "$0")/tree_check.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failed=0
# case: file, its text, the words the check's line must hold ("" when the tree is to pass)
run_case() {
  local file="$1" text="$2" expected="$3"
  rm -rf "$work/src"
  mkdir -p "$work/src/host" "$work/src/import"
  printf '#pragma once\nint a();\n' >"$work/src/host/a.hpp"
  printf '#include "host/a.hpp"\n' >"$work/src/import/b.cpp"
  mkdir -p "$(dirname "$work/src/$file")"
  printf '%s\n' "$text" >"$work/src/$file"
  local output status
  output="$(bash "$check" "$work/src" 2>&1)"
  status=$?
  if [[ -z "$expected" ]]; then
    if [[ $status != 0 ]]; then
      echo "FAIL $file: refused a sound tree: $output"
      failed=1
    fi
  elif [[ $status == 0 || "$output" != *"$file: "*"$expected"* ]]; then
    echo "FAIL $file: expected a line naming it with \"$expected\", got status $status: $output"
    failed=1
  fi
}

run_case host/zip.hpp 'void extract(const std::function<int()>& before_placing);' 'call back'
run_case host/zip.hpp '#include <functional>' 'call back'
run_case host/zip.hpp 'void extract(int (*before_placing)(void));' 'call back'
run_case host/zip.cpp '#include <functional>
static std::function<int()> sink;' ''
run_case host/zip.cpp '#include "import/packet.hpp"' 'may not use'
run_case stores/area.cpp '#include "import/packet.hpp"' 'may not use'
run_case stores/area.cpp '#include <unistd.h>' 'system header'
run_case stores/gt_area.cpp '#include "config/status_log.hpp"' 'status text'
run_case stores/gt_area.hpp '#include "config/status_window.hpp"' 'status text'
run_case stores/received_file.cpp '#include "config/file_report.hpp"' 'status text'
run_case stores/gt_area.cpp '#include "console/window.hpp"' 'status text'
run_case stores/gt_area.hpp '#include "config/file_event.hpp"' ''
run_case import/import_run.cpp '#include "config/status_log.hpp"
#include "config/file_report.hpp"' ''
run_case import/unpack.cpp 'void f() { zip_open(name, 0, &code); }' 'libzip'
run_case import/unpack.cpp '#include "host/a.hpp"' ''
run_case call/board.cpp 'void f() { curl_easy_perform(handle); }' 'libcurl'
run_case call/board.cpp '#include <curl/curl.h>' 'system header'
run_case call/board.cpp '#include "import/packet.hpp"' 'may not use'
run_case call/board.cpp '#include "host/a.hpp"' ''
run_case config/config_file.hpp 'inline GlobalSettings Settings;' 'a global'
run_case config/config_file.cpp 'static Tagline tagline{};' 'a global'
run_case config/config_file.hpp 'struct GlobalSettings {
    Tagline tagline;
};
GlobalSettings read_global_settings();' ''
run_case host/transfer.cpp '#include <curl/curl.h>
void f() { curl_easy_perform(handle); }' ''
exit $failed
