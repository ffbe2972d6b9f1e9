#!/usr/bin/env bash
# Installs the Debian packages that building and testing norve needs, when any is missing.
# As root it runs apt-get; as another user it says what to install.
set -euo pipefail
packages=(g++ cmake make pkg-config libncurses-dev libzip-dev googletest libgtest-dev
          tmux zip unzip multimail clang libclang-rt-dev ansilove man-db dpkg-dev
          libcurl4-openssl-dev python3 python3-pyftpdlib python3-openssl openssl ca-certificates
          fuse3 libfuse3-dev e2fsprogs)
# The package check: lintian, and systemd for systemd-analyze. Both are large with what they
# recommend, and need none of it here.
bare_packages=(lintian systemd)
missing=()
for p in "${packages[@]}" "${bare_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "norve needs these Debian packages: ${missing[*]}" >&2
  echo "Install them as root:  apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
plain=() bare=()
for p in "${missing[@]}"; do
  if [[ " ${bare_packages[*]} " == *" $p "* ]]; then bare+=("$p"); else plain+=("$p"); fi
done
[ ${#plain[@]} -eq 0 ] || apt-get install -y -qq "${plain[@]}" >/dev/null
[ ${#bare[@]} -eq 0 ] || apt-get install -y -qq --no-install-recommends "${bare[@]}" >/dev/null
