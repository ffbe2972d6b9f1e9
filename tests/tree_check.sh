#!/usr/bin/env bash
# The shape of the source tree: system headers, libzip and libcurl only in the host layer and the
# console's front ends, and every include pointing down (driver -> runs -> stores and config ->
# console and host; norve-info's info -> import, export and below; norve-call's call -> config
# and below). The host layer takes no function to call back: what its caller does in the middle
# of its work (the import archiving a packet before its files are placed) is the caller's own
# step. The settings of norve.cnf are no global: the frame (norve-info and norve-call their own
# main) reads them and hands them down. A store writes no status text: it says what happened and
# the run reports it. Prints each file that breaks a rule and fails when there is one.
#   tests/tree_check.sh SRC_DIR
set -uo pipefail
src="${1:?usage: tree_check.sh SRC_DIR}"
cd "$src" || exit 2

# The folders whose headers each folder may include, besides its own.
declare -A may_include=(
  [host]=""
  [console]="host"
  [config]="console host"
  [stores]="config console host"
  [import]="stores config host"
  [export]="stores config host"
  [driver]="import export stores config console host"
  [info]="import export stores config console host"
  [call]="config console host"
)
# Files that talk to the system themselves: the host layer and the console's front ends.
front_ends=(console/front_end.cpp console/headless_front_end.cpp console/terminal_front_end.cpp)
# A variable of namespace scope (the code does not indent namespace bodies) of a settings type.
global_setting='^((inline|static|extern|const|constexpr|thread_local)[[:space:]]+)*(norve::)?(GlobalSettings|Tagline)[[:space:]]+[A-Za-z_][A-Za-z_0-9]*[[:space:]]*(;|=|\{)'
# The headers through which text reaches the status window and the log.
status_headers='config/(status_log|status_window|file_report)\.hpp|console/(window|screen|front_end)\.hpp'
system_headers='unistd\.h|fcntl\.h|sys/[a-z_/]+\.h|dirent\.h|strings\.h|poll\.h|termios\.h|signal\.h|pthread\.h|zip\.h|spawn\.h|pwd\.h|curl/[a-z_]+\.h'

broken=0
checked=0
while IFS= read -r file; do
  checked=$((checked + 1))
  folder="${file%%/*}"
  if [[ -z "${may_include[$folder]+set}" ]]; then
    echo "$file: in a folder the tree does not know"
    broken=1
    continue
  fi
  system_allowed=0
  [[ "$folder" == host ]] && system_allowed=1
  for fe in "${front_ends[@]}"; do [[ "$file" == "$fe" ]] && system_allowed=1; done
  if [[ $system_allowed == 0 ]]; then
    if grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($system_headers)>" "$file"; then
      echo "$file: includes a system header outside the host layer"
      broken=1
    fi
    if grep -nE '\bzip_[a-z_]+[[:space:]]*\(' "$file"; then
      echo "$file: calls libzip outside the host layer"
      broken=1
    fi
    if grep -nE '\bcurl_[a-z_]+[[:space:]]*\(' "$file"; then
      echo "$file: calls libcurl outside the host layer"
      broken=1
    fi
  fi
  if [[ "$folder" == host && "$file" == *.hpp ]] &&
     grep -nE 'std::function|<functional>|\(\s*\*\s*[A-Za-z_0-9]*\s*\)\s*\(' "$file"; then
    echo "$file: the host layer takes a function to call back into its caller"
    broken=1
  fi
  if [[ "$folder" == stores ]] &&
     grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"($status_headers)\"" "$file"; then
    echo "$file: a store writes status text; it returns what happened and the run reports it"
    broken=1
  fi
  if grep -nE "$global_setting" "$file"; then
    echo "$file: holds a setting of norve.cnf in a global; the frame hands the settings down"
    broken=1
  fi
  while IFS= read -r included; do
    target="${included%%/*}"
    [[ "$target" == "$folder" ]] && continue
    if [[ " ${may_include[$folder]} " != *" $target "* ]]; then
      echo "$file: includes \"$included\", which $folder/ may not use"
      broken=1
    fi
  done < <(grep -oE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "$file" | sed -E 's/.*"([^"]+)"/\1/')
done < <(find . -type f \( -name '*.cpp' -o -name '*.hpp' \) | sed 's|^\./||' | sort)

if [[ $checked == 0 ]]; then
  echo "no source files under $src"
  exit 1
fi
exit $broken
