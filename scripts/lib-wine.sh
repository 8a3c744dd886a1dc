# Sourced by the scripts that run the Windows programs under Wine
# (test-windows, screenshot, killtest); not run on its own.
#
#   wine_env PREFIX        wine and wineserver in $wine and $wineserver;
#                          WINEPREFIX=PREFIX, quiet, no Mono or Gecko to offer
#                          (their install dialogs would wait for a click)
#   wine_prefix W H [LOG]  creates the prefix on its first use, with one
#                          virtual desktop of W x H for every window (their
#                          frames and the pointer are then Wine's own, whatever
#                          X server draws them); LOG keeps wineboot's output;
#                          then pins the window's fonts (wine_fonts)
#   wine_fonts             every face the window draws with, in this prefix
#                          whenever it was made: the Windows UI faces mapped
#                          to IPA Gothic (fonts-ipafont-gothic), Wine's own
#                          symbol font for the caption buttons (fonts-wine)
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
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "== Wine: creating the prefix $WINEPREFIX (first run only)"
    "$wine" wineboot --init >"$log" 2>&1 || {
      [ "$log" = /dev/null ] || cat "$log" >&2
      return 1
    }
    "$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    "$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "${width}x${height}" /f \
      >/dev/null 2>&1
    "$wineserver" -w
  fi
  wine_fonts
}

# No Windows font is installed here: Wine draws a face it cannot find in
# whatever font of the machine claims the script, under an English locale
# Droid Sans Fallback once a package such as imagemagick has brought it in,
# and the window's sizes and line breaks then change from machine to machine.
# So every face the window draws with is the one font of a package the
# scripts install (IPA Gothic): the face the window asks for (MS UI Gothic),
# the dialog and system faces its dialogs, message boxes and tooltips get
# from Wine, and the Japanese faces these link to. (Wine maps only a face
# that no installed font has; Debian has none of these.)
wine_fonts() {
  local faces=("MS UI Gothic" "MS Gothic" "MS PGothic" "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma"
    "System")
  local ipa=IPAGothic marlett fonts="$WINEPREFIX/drive_c/windows/Fonts"
  # The registry as the prefix's server last saved it: a face missing there
  # (a prefix made before a face joined the list) is added, in every prefix.
  local saved missing=0 face
  saved="$(awk '/^\[/ { keep = index($0, "[Software\\\\Wine\\\\Fonts\\\\Replacements]") == 1; next }
    keep' "$WINEPREFIX/user.reg" 2>/dev/null || true)"
  for face in "${faces[@]}"; do
    grep -Fqx "\"$face\"=\"$ipa\"" <<<"$saved" || missing=1
  done
  if [ $missing -eq 1 ]; then
    for face in "${faces[@]}"; do
      "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d "$ipa" /f \
        >/dev/null 2>&1
    done
    "$wineserver" -w
  fi
  # Wine does not look in the folder fonts-wine installs to: the prefix gets
  # a copy of the symbol font the caption buttons are drawn from (without it
  # they read "0 1 r").
  marlett="$(find /usr/share/wine/fonts /usr/share/fonts/truetype/wine -iname 'marlett.ttf' \
    2>/dev/null | head -n 1 || true)"
  if [ -z "$marlett" ]; then
    echo "lib-wine.sh: Wine's symbol font marlett.ttf is missing (package fonts-wine)" >&2
    return 1
  fi
  mkdir -p "$fonts"
  cmp -s "$marlett" "$fonts/marlett.ttf" || cp "$marlett" "$fonts/marlett.ttf"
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
