#!/usr/bin/env bash
# Runs one program of the cross-built Windows tests under Wine, in the build folder's prefix,
# with the offscreen platform, the toolchain's Qt DLLs and plugins and its mingw-w64 runtime.
#   run_wine_test.sh qttest WORK_DIR TOOLCHAIN_DIR PROGRAM
#       a Qt Test program: its own verdict, and it must leave no ffmpeg.exe running in the
#       prefix and must not have touched the registry key of Kirimo's settings
#   run_wine_test.sh registry WORK_DIR TOOLCHAIN_DIR PROGRAM
#       a program that saves the window's settings as Kirimo itself does: they must be in
#       the registry afterwards
#   run_wine_test.sh not-built WORK_DIR
#       reports that there is nothing to run
# Exits 77 (ctest reports the test as skipped) only when Wine or mingw-w64 is missing.
set -uo pipefail

if [ $# -lt 2 ]; then
    echo "usage: $0 qttest|registry|not-built WORK_DIR [TOOLCHAIN_DIR PROGRAM]" >&2
    exit 2
fi
mode=$1
work=$2
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

mkdir -p "$work" || exit 1
. "$src/tests/windows/wine_env.sh" "$work"
[ -n "$wine" ] && [ -n "$wineserver" ] || skip "wine64 not found"
command -v x86_64-w64-mingw32-g++ >/dev/null || skip "x86_64-w64-mingw32-g++ not found"

case "$mode" in
not-built)
    echo "FAILED: the Windows test build has not been made; build the test build first"
    exit 1
    ;;
qttest | registry) ;;
*)
    echo "unknown mode: $mode" >&2
    exit 2
    ;;
esac
[ $# -eq 4 ] || { echo "usage: $0 $mode WORK_DIR TOOLCHAIN_DIR PROGRAM" >&2; exit 2; }
toolchain=$3
program=$4

# Wine sees this machine's root as drive Z:.
windows_path() {
    local path=$1
    printf 'Z:%s' "${path//\//\\}"
}
export WINEPATH="$(windows_path "$toolchain/qt/bin");$(windows_path "$toolchain/runtime")"

# ffmpeg.exe processes running in this prefix (by their program, not by an argument).
stray_ffmpegs() {
    local pid program
    for pid in $(pgrep -f 'ffmpeg\.exe' || true); do
        program=$(tr '\0' '\n' 2>/dev/null <"/proc/$pid/cmdline" | head -n 1)
        case "${program,,}" in
        *ffmpeg.exe) ;;
        *) continue ;;
        esac
        if tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
            echo "$pid"
        fi
    done
}

prepare_wine
# Wine hands no QT_ variable of this environment to Windows programs; the prefix's user
# environment reaches them. Without a console window Qt would send the test log and its
# messages to the debugger instead of the output. The offscreen platform reads its fonts
# from one folder: the Japanese ones. Under Wine, real encodes run a few times slower than on
# Linux, so a test function may take longer than Qt Test's five minutes before it counts as
# hung.
plugins=$(windows_path "$toolchain/qt/plugins")
fonts=$(windows_path /usr/share/fonts/opentype/noto)
sed 's/$/\r/' >"$work/qt-environment.reg" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Environment]
"QT_QPA_PLATFORM"="offscreen"
"QT_FORCE_STDERR_LOGGING"="1"
"QT_PLUGIN_PATH"="${plugins//\\/\\\\}"
"QT_QPA_FONTDIR"="${fonts//\\/\\\\}"
"QTEST_FUNCTION_TIMEOUT"="900000"
REG
"$wine" reg import "$(windows_path "$work/qt-environment.reg")" >/dev/null 2>&1 ||
    { echo "FAILED: cannot set the Qt environment in the prefix"; exit 1; }

settings_key='HKCU\Software\Kirimo'
"$wine" reg delete "$settings_key" /f >/dev/null 2>&1
if [ "$mode" = registry ]; then
    # For the program to find and show.
    "$wine" reg add "$settings_key\\Kirimo" /v outputDir /t REG_SZ /d 'C:\kirimo-out' /f \
        >/dev/null 2>&1 || { echo "FAILED: cannot prepare the registry"; exit 1; }
fi

# A child tied to the program's job ends with it; give the system a moment to do so.
wait_for_strays() {
    for _ in $(seq 1 50); do
        [ -z "$(stray_ffmpegs)" ] && break
        sleep 0.2
    done
}

cd "$(dirname "$program")" || exit 1
log="$work/$(basename "$program").log"
for attempt in 1 2 3; do
    # The log is shown as it grows; tail ends with the program, also where a child of a
    # program that crashed still holds its output open.
    "$wine" "$program" >"$log" 2>&1 &
    program_pid=$!
    tail -n +1 -f --pid=$program_pid "$log" &
    tail_pid=$!
    wait $program_pid
    status=$?
    wait $tail_pid
    echo "--- $(basename "$program") exited with $status"
    # Under Wine 8.0 a program now and then dies of an access violation in Qt6Core's event
    # posting or delivery, seen only on a loaded machine: Wine's thread pool calls back a wait
    # of Qt's that was given up. Such a run is made again, up to three runs in all (two
    # crashes in a row were seen with the machine loaded by builds); a third crash, and any
    # other failure, stands.
    [ $status -ne 0 ] && [ $attempt -lt 3 ] &&
        grep -q 'Exception code *: 0xc0000005' "$log" || break
    echo "--- the program died of an access violation; running it again"
    # Whatever the dead run left in the prefix goes with its wineserver.
    "$wineserver" -k >/dev/null 2>&1
    "$wineserver" -w >/dev/null 2>&1
done

wait_for_strays
strays=$(stray_ffmpegs)
if [ -n "$strays" ]; then
    echo "FAILED: ffmpeg.exe left running in the prefix:"
    ps -o pid,args -p $strays
    status=1
fi

query=$("$wine" reg query "$settings_key\\Kirimo" /s 2>/dev/null)
query_status=$?
case "$mode" in
qttest)
    if [ $query_status -eq 0 ]; then
        echo "FAILED: the test wrote Kirimo's settings into the registry:"
        echo "$query"
        status=1
    else
        echo "ok: HKCU\\Software\\Kirimo is untouched"
    fi
    ;;
registry)
    echo "$query"
    # The window read the output folder and stored quality 2 ("小さめ").
    if echo "$query" | grep -Eq 'quality[[:space:]]+REG_DWORD[[:space:]]+0x2' &&
        echo "$query" | grep -Eq 'outputDir[[:space:]]+REG_SZ[[:space:]]+C:\\kirimo-out'; then
        echo "ok: the settings are in HKCU\\Software\\Kirimo\\Kirimo"
    else
        echo "FAILED: the settings are not in HKCU\\Software\\Kirimo\\Kirimo"
        status=1
    fi
    "$wine" reg delete "$settings_key" /f >/dev/null 2>&1
    ;;
esac
exit $status
