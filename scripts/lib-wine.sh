# Sourced by the scripts that run the Windows programs under Wine
# (test-windows, screenshot, killtest); not run on its own.
#
#   wine_env PREFIX        wine and wineserver in $wine and $wineserver;
#                          WINEPREFIX=PREFIX, quiet, no Mono or Gecko to offer
#                          (their install dialogs would wait for a click)
#   wine_prefix W H [LOG]  creates the prefix on its first use, with one
#                          virtual desktop of W x H for every window (their
#                          frames and the pointer are then Wine's own, whatever
#                          X server draws them); LOG keeps wineboot's output
#   wine_locale DIR        a Japanese locale of our own in DIR (the system need
#                          not have one), so that Wine can run as on the users'
#                          machines: ANSI code page 932; sets LOCPATH
#   xvfb_start W H FILE    a virtual screen, never the user's, in DISPLAY;
#                          FILE receives its display number
#   wine_stop              stops the prefix's server and the screen; for the
#                          caller's EXIT trap

wine_env() {
  wine=/usr/lib/wine/wine64
  [ -x "$wine" ] || wine="$(command -v wine64 || command -v wine)"
  wineserver=/usr/lib/wine/wineserver
  [ -x "$wineserver" ] || wineserver="$(command -v wineserver)"
  export WINEPREFIX="$1"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
}

wine_prefix() {
  local width=$1 height=$2 log=${3:-/dev/null}
  [ ! -f "$WINEPREFIX/system.reg" ] || return 0
  echo "== Wine: creating the prefix $WINEPREFIX (first run only)"
  "$wine" wineboot --init >"$log" 2>&1 || {
    [ "$log" = /dev/null ] || cat "$log" >&2
    return 1
  }
  "$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  "$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "${width}x${height}" /f \
    >/dev/null 2>&1
  "$wineserver" -w
}

wine_locale() {
  if [ ! -f "$1/ja_JP.UTF-8/LC_CTYPE" ]; then
    mkdir -p "$1"
    localedef -i ja_JP -f UTF-8 "$1/ja_JP.UTF-8" >/dev/null 2>&1 || true
  fi
  export LOCPATH="$1"
}

xvfb_pid=""
xvfb_start() {
  local width=$1 height=$2 display_file=$3
  : >"$display_file"
  Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp 3>"$display_file" \
    >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$display_file")"
}

wine_stop() {
  [ -z "${wineserver:-}" ] || "$wineserver" -k >/dev/null 2>&1 || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}
