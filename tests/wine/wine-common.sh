# Shared by the Windows test scripts (sourced): the wine64 loader, a Wine prefix inside
# the build folder, and a virtual X server for Wine's windows.
#
#   wine_init BUILD_DIR   sets WINE64, WINESERVER, WINEPREFIX (BUILD_DIR/wine-prefix unless
#                         WINEPREFIX is set) and creates the prefix when it is new
#   x_start               starts Xvfb on a free display unless DISPLAY already works
#   x_stop                stops the Xvfb that x_start started
#   wine_stop             ends every process of the prefix (its wineserver)
# With WINE_PERSISTENT=1 one wineserver, and with it the prefix's services and desktop,
# keeps running between the programs of a run (started again after each wine_stop): a
# program then starts without bringing the prefix up again, which is most of the time
# a short run takes on an emulated processor.

WINE64=${WINE64:-/usr/lib/wine/wine64}
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver64}
[ -x "$WINESERVER" ] || WINESERVER=/usr/lib/wine/wineserver
export WINEDEBUG=${WINEDEBUG:--all}
huzo_xvfb_pid=

wine_init() {
    if [ ! -x "$WINE64" ]; then
        echo "no wine64 loader at $WINE64 (install wine64)" >&2
        return 1
    fi
    export WINEPREFIX=${WINEPREFIX:-$1/wine-prefix}
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "== creating the Wine prefix $WINEPREFIX"
        mkdir -p "$WINEPREFIX"
        # No Mono or Gecko downloads, no desktop integration.
        WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d" "$WINE64" wineboot -i >/dev/null 2>&1 || true
        "$WINESERVER" -w
        [ -f "$WINEPREFIX/system.reg" ] || { echo "could not create $WINEPREFIX" >&2; return 1; }
    fi
    # Wine's own TrueType fonts (Marlett for the title-bar buttons, Tahoma, MS Sans Serif)
    # are found in the prefix's font folder only.
    fonts="$WINEPREFIX/drive_c/windows/Fonts"
    mkdir -p "$fonts"
    for font in /usr/share/wine/fonts/*.ttf; do
        [ -e "$font" ] && [ ! -e "$fonts/$(basename "$font")" ] && ln -s "$font" "$fonts/" || true
    done
    wine_serve
}

wine_serve() {
    if [ -n "${WINE_PERSISTENT:-}" ]; then "$WINESERVER" -p >/dev/null 2>&1 || true; fi
}

wine_stop() {
    "$WINESERVER" -k >/dev/null 2>&1 || true
    "$WINESERVER" -w >/dev/null 2>&1 || true
    wine_serve
}

x_start() {
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
        return 0
    fi
    command -v Xvfb >/dev/null || { echo "no Xvfb (install xvfb)" >&2; return 1; }
    for n in 91 92 93 94 95 96 97 98 99; do
        [ -e /tmp/.X$n-lock ] && continue
        Xvfb :$n -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
        huzo_xvfb_pid=$!
        export DISPLAY=:$n
        for _ in 1 2 3 4 5 6 7 8 9 10; do
            xdpyinfo >/dev/null 2>&1 && return 0
            sleep 0.5
        done
        kill "$huzo_xvfb_pid" 2>/dev/null || true
        huzo_xvfb_pid=
    done
    echo "could not start Xvfb" >&2
    return 1
}

x_stop() {
    if [ -n "$huzo_xvfb_pid" ]; then
        kill "$huzo_xvfb_pid" 2>/dev/null || true
        wait "$huzo_xvfb_pid" 2>/dev/null || true
        huzo_xvfb_pid=
    fi
}
