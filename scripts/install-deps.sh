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

# Wine takes its code pages from the locale's name, but its Unix file-name encoding from the locale
# itself: under a locale that is not generated, no name beyond ASCII can be created. Every locale
# that a test runs under (e2e/test_wine_environment.py checks that this list holds them all).
locales=(en_US.UTF-8 ja_JP.UTF-8 hi_IN.UTF-8 he_IL.UTF-8 ka_GE.UTF-8)
missing=0
for l in "${locales[@]}"; do
  # locale -a names them in its own spelling: ja_JP.utf8.
  locale -a 2>/dev/null | grep -qix "${l%%.*}\.utf-\?8" && continue
  sed -i "s/^# *\($l UTF-8\)/\1/" /etc/locale.gen
  grep -q "^$l UTF-8" /etc/locale.gen || echo "$l UTF-8" >> /etc/locale.gen
  missing=1
done
[ $missing -eq 0 ] || locale-gen >/dev/null
