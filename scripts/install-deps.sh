#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine; does nothing for what is there.
set -euo pipefail

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  NEED_UPDATE=1
fi

pkgs=(cmake make g++ gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix binutils-mingw-w64-i686
      mingw-w64-i686-dev libz-mingw-w64-dev wine wine32:i386 xvfb xauth x11-apps imagemagick googletest libgtest-dev libgmock-dev zlib1g-dev
      libbenchmark-dev clang python3 python3-cryptography python3-pytest manpages locales time)
for p in "${pkgs[@]}"; do have_pkg "$p" || need+=("$p"); done

if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

# Wine takes its code pages (ANSI 1252, OEM 437) and its Unix file-name encoding from this locale:
# without it, non-ASCII file names fail.
if ! locale -a 2>/dev/null | grep -qi '^en_US\.utf-\?8$'; then
  sed -i 's/^# *\(en_US.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^en_US.UTF-8 UTF-8' /etc/locale.gen || echo 'en_US.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen >/dev/null
fi
