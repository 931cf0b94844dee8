# Sourced by the scripts that run Windows programs under Wine. Finds Wine, sets up the
# environment for a prefix in WORK_DIR/wineprefix and defines prepare_wine, which makes that
# prefix on first use (once per build folder: the callers hold a ctest RESOURCE_LOCK on it).
#   . wine_env.sh WORK_DIR
# Afterwards $wine and $wineserver are set, or empty where Wine is missing.

# Ends the calling script with the code that ctest reports as skipped.
skip() {
    echo "SKIPPED: $*"
    exit 77
}

first_executable() {
    local candidate
    for candidate in "$@"; do
        if [ -n "$candidate" ] && [ -x "$candidate" ]; then
            echo "$candidate"
            return
        fi
    done
}

# Debian keeps the 64-bit loader out of PATH; newer Wine has only "wine".
wine=$(first_executable "$(command -v wine64 || true)" /usr/lib/wine/wine64 \
    /usr/lib64/wine/wine64 /opt/wine-stable/bin/wine64 "$(command -v wine || true)")
wineserver=""
if [ -n "$wine" ]; then
    wineserver=$(first_executable "$(command -v wineserver || true)" \
        "$(dirname "$wine")/wineserver64" "$(dirname "$wine")/wineserver")
fi

export WINEPREFIX="$1/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko installer prompts, no windows on a desktop that may be there.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINELOADER="$wine"
unset DISPLAY WAYLAND_DISPLAY

# The first start of a prefix takes a while. The prefix's wineserver is ended when the
# calling script exits, and with it whatever the test left running in the prefix.
prepare_wine() {
    trap '"$wineserver" -k >/dev/null 2>&1' EXIT
    if [ ! -f "$WINEPREFIX/.kirimo-ready" ]; then
        rm -rf "$WINEPREFIX"
        echo "creating the Wine prefix $WINEPREFIX"
        "$wine" wineboot -i >/dev/null 2>&1 || { echo "wineboot failed"; exit 1; }
        "$wineserver" -w
        touch "$WINEPREFIX/.kirimo-ready"
    fi
}
