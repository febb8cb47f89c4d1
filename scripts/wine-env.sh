# Sourced: the Wine environment of one build tree. Usage: . scripts/wine-env.sh BUILD_DIR
# Sets the prefix, home and locale, and defines zef_wine_prefix, zef_wine_up, zef_wine_down,
# zef_xvfb_up and zef_xvfb_down (and the prefix settings zef_wine_unmanaged, zef_wine_no_debugger).
zef_build=$(cd "${1:?build dir}" && pwd)
export WINEPREFIX="$zef_build/wine/prefix"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=d;winemenubuilder.exe=d"
# Wine's browser control has no engine here: it is created but never delivers a document, so every
# text view would sit out its whole wait before its plain-text fallback. With ieframe off the
# control cannot be created and views fall back at once; the viewer's own tests set
# ZEF_WINE_BROWSER=1 to meet the real control.
[ "${ZEF_WINE_BROWSER:-0}" = 1 ] || WINEDLLOVERRIDES="$WINEDLLOVERRIDES;ieframe=d"
# The test of libraries planted beside the module names the ones it plants: they get the order that
# Windows gives every library it does not keep among its known ones, a copy beside the program first.
if [ -n "${ZEF_WINE_NATIVE_FIRST:-}" ]; then
  WINEDLLOVERRIDES="$WINEDLLOVERRIDES;$ZEF_WINE_NATIVE_FIRST=n,b"
fi
export HOME="$zef_build/wine/home"
export TZ=UTC
export LANG=${ZEF_WINE_LANG:-en_US.UTF-8}
# Wine takes its code pages from LC_ALL when it is set; LANG alone does not switch them here.
if [ -n "${ZEF_WINE_LANG:-}" ]; then { export LC_ALL="$ZEF_WINE_LANG"; } 2>/dev/null; else unset LC_ALL; fi
mkdir -p "$HOME"

# Creates the prefix once; concurrent callers wait for the first.
zef_wine_prefix() {
  [ -f "$WINEPREFIX/system.reg" ] && return 0
  mkdir -p "$zef_build/wine"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      timeout 300 wineboot -i >"$zef_build/wine/wineboot.log" 2>&1 || true
      zef_wine_no_debugger
      timeout 60 wineserver -w || true
    fi
  ) 9>"$zef_build/wine/prefix.lock"
  [ -f "$WINEPREFIX/system.reg" ]
}

# A program that crashes ends at once with its exception code as its exit status (an access
# violation reads as 5). Wine would start its automatic debugger, which holds the program (and a
# test run waiting for it) for minutes. With no debugger command the start fails and the program
# ends; Auto stays 1, since with 0 Wine holds the program just the same.
zef_wine_no_debugger() {
  local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
  grep -A3 '\\AeDebug\]' "$WINEPREFIX/system.reg" 2>/dev/null | grep -q '^"Debugger"=""$' && return 0
  timeout 60 wine reg add "$key" /v Debugger /d '' /f >/dev/null 2>&1 </dev/null || true
  timeout 60 wine reg add "$key" /v Auto /d 1 /f >/dev/null 2>&1 </dev/null || true
}

# Windows on Xvfb have no window manager: Wine draws their frames itself. Left to the (absent)
# manager, every top-level window that closes waits 2 s for an answer that never comes.
zef_wine_unmanaged() {
  grep -q '^"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null && return 0
  timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 </dev/null || true
}

# One persistent wineserver for a test run; it inherits our pipes, so its output goes to a file.
zef_wine_up() {
  zef_wine_prefix || { echo "cannot create the Wine prefix" >&2; return 1; }
  wineserver -p >"$zef_build/wine/wineserver.log" 2>&1 </dev/null &
  # The first program starts Wine's services, which keep the pipes they inherit: start them here.
  timeout 120 wine cmd /c exit >"$zef_build/wine/services.log" 2>&1 </dev/null || true
  zef_wine_unmanaged
  zef_wine_no_debugger
}

zef_wine_down() {
  timeout 30 wineserver -k >/dev/null 2>&1 || true
}

# An X server on a free display, for window tests; its pid is kept so only it is stopped.
zef_xvfb_up() {
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$zef_build/wine/xvfb.log" 2>&1 </dev/null &
    ZEF_XVFB_PID=$!
    sleep 0.5
    if kill -0 "$ZEF_XVFB_PID" 2>/dev/null; then
      export DISPLAY=":$n"
      export ZEF_XVFB_PID
      return 0
    fi
  done
  echo "no free display for Xvfb" >&2
  return 1
}

zef_xvfb_down() {
  [ -n "${ZEF_XVFB_PID:-}" ] && kill "$ZEF_XVFB_PID" 2>/dev/null
  [ -n "${ZEF_XVFB_PID:-}" ] && wait "$ZEF_XVFB_PID" 2>/dev/null
  ZEF_XVFB_PID=
  return 0
}
