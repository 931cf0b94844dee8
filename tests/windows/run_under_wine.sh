#!/usr/bin/env bash
# Builds one of the Windows-side test programs with mingw-w64 and runs it under Wine.
#   run_under_wine.sh jobobject|resources SOURCE_DIR WORK_DIR
# Exits 77 (ctest reports the test as skipped) when the cross compiler or Wine is missing.
set -uo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 jobobject|resources SOURCE_DIR WORK_DIR" >&2
    exit 2
fi
mode=$1
src=$2
work=$3

cxx=$(command -v x86_64-w64-mingw32-g++ || true)
windres=$(command -v x86_64-w64-mingw32-windres || true)
# windres preprocesses the .rc with the cross C compiler.
cc=$(command -v x86_64-w64-mingw32-gcc || true)

cxxflags=(-std=c++17 -O1 -DUNICODE -D_UNICODE -Wall -Wextra -Wpedantic -Werror -static
    "-I$src")

mkdir -p "$work" || exit 1
cd "$work" || exit 1
. "$src/tests/windows/wine_env.sh" "$work"

status=0
case "$mode" in
jobobject)
    [ -n "$cxx" ] || skip "x86_64-w64-mingw32-g++ not found"
    [ -n "$wine" ] && [ -n "$wineserver" ] || skip "wine64 not found"
    "$cxx" "${cxxflags[@]}" "$src/tests/windows/jobtest.cpp" "$src/process/JobObject.cpp" \
        -o jobtest.exe || exit 1
    prepare_wine
    rm -f pids.txt
    echo "--- parent"
    "$wine" jobtest.exe parent pids.txt || status=1
    echo "--- after the parent has exited"
    "$wine" jobtest.exe check pids.txt || status=1
    ;;
resources)
    [ -n "$windres" ] || skip "x86_64-w64-mingw32-windres not found"
    [ -n "$cc" ] || skip "x86_64-w64-mingw32-gcc (the .rc preprocessor) not found"
    # windres looks for the manifest in the working folder first: a copy left by an earlier run
    # must not stand in for the current one.
    cp "$src/resources/Kirimo.manifest" Kirimo.manifest || exit 1
    "$windres" -O coff -i "$src/resources/Kirimo.rc" -o Kirimo.res.o || exit 1
    echo "ok: Kirimo.rc compiles"
    if [ -z "$cxx" ] || [ -z "$wine" ] || [ -z "$wineserver" ]; then
        echo "note: reading the resources back needs x86_64-w64-mingw32-g++ and wine64"
        exit 0
    fi
    "$cxx" "${cxxflags[@]}" "$src/tests/windows/resourcecheck.cpp" Kirimo.res.o -lversion \
        -o resourcecheck.exe || exit 1
    prepare_wine
    "$wine" resourcecheck.exe Kirimo.manifest || status=1
    ;;
*)
    echo "unknown mode: $mode" >&2
    exit 2
    ;;
esac
exit $status
