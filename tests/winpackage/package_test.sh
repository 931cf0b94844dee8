#!/usr/bin/env bash
# Checks the Windows release zip as a user gets it, unpacked into a fresh folder.
#   package_test.sh contents ZIP WORK_DIR        what is inside, without running it
#   package_test.sh ffmpeg ZIP WORK_DIR          the shipped ffmpeg.exe under Wine
#   package_test.sh start ZIP WORK_DIR TITLE     Kirimo.exe under Wine and Xvfb
#   package_test.sh zipview ZIP WORK_DIR TITLE   Kirimo.exe run from under %TEMP% without ffmpeg.exe
#   package_test.sh installer ZIP WORK_DIR SETUP TITLE
#                                                the installer beside the zip, installed silently
#                                                into a fresh prefix, run, and uninstalled
# Exits 77 (ctest reports the test as skipped) when Wine or the mingw-w64 tools are missing.
set -uo pipefail

mode=${1:-}
zip=${2:-}
work=${3:-}
title=${4:-}

fail() {
    echo "FAIL: $*"
    exit 1
}

skip() {
    echo "SKIPPED: $*"
    exit 77
}

[ -n "$work" ] || fail "usage: $0 contents|ffmpeg|start|zipview|installer ZIP WORK_DIR [TITLE]"
command -v x86_64-w64-mingw32-objdump >/dev/null || skip "x86_64-w64-mingw32-objdump not found"
[ -f "$zip" ] || fail "no package at $zip"
zip=$(realpath "$zip")
work=$(realpath -m "$work")

# A run that was stopped from outside may have left its prefix's wineserver behind.
if [ -d "$work/wineprefix" ] && command -v wineserver >/dev/null; then
    WINEPREFIX=$work/wineprefix wineserver -k >/dev/null 2>&1
fi
rm -rf "$work"
mkdir -p "$work/unpacked"
# The guide's name is Japanese: CMake reads such names in a UTF-8 locale only.
(cd "$work/unpacked" && LC_ALL=C.UTF-8 cmake -E tar xf "$zip") || fail "cannot unpack $zip"
mapfile -t tops < <(ls "$work/unpacked")
[ ${#tops[@]} -eq 1 ] || fail "the zip should hold one folder, not: ${tops[*]}"
app=$work/unpacked/${tops[0]}
[ -f "$app/Kirimo.exe" ] || fail "no Kirimo.exe at the top of ${tops[0]}/"

imports() {
    x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\tDLL Name: //p'
}

# ---------------------------------------------------------------------------------------------
# The Japanese guide at the top of the folder, as Notepad shows it on every Windows 10 and 11:
# UTF-8 with a byte order mark and CRLF line ends throughout, its name marked as UTF-8 in the
# zip so that Explorer shows it, the version filled in.
check_guide() {
    python3 - "$zip" "$app/はじめにお読みください.txt" "${tops[0]}" <<'PY'
import sys, zipfile

zip_path, guide_path, top = sys.argv[1:4]
problems = []
name = top + "/はじめにお読みください.txt"
entries = {info.filename: info for info in zipfile.ZipFile(zip_path).infolist()}
if name not in entries:
    problems.append("the zip has no " + name)
elif not entries[name].flag_bits & 0x800:
    problems.append("the guide's name is not marked as UTF-8 in the zip")
try:
    data = open(guide_path, "rb").read()
except OSError as error:
    data = b""
    problems.append("no guide: %s" % error)
if not data.startswith(b"\xef\xbb\xbf"):
    problems.append("the guide does not start with the UTF-8 byte order mark")
try:
    text = data[3:].decode("utf-8")
except UnicodeDecodeError as error:
    text = ""
    problems.append("the guide is not UTF-8: %s" % error)
lines = data.split(b"\n")
if lines[-1] != b"":
    problems.append("the guide does not end with a line end")
bare = [n + 1 for n, line in enumerate(lines[:-1]) if not line.endswith(b"\r")]
if bare:
    problems.append("lines without CRLF: %s" % bare[:5])
if b"\r" in b"".join(line[:-1] for line in lines[:-1]):
    problems.append("a carriage return inside a line")
if "@VERSION@" in text or ("Kirimo " + top.split("-", 1)[-1]) not in text:
    problems.append("the version is not filled in")
for fact in ("詳細情報", "実行", "すべて展開", "HKEY_CURRENT_USER\\Software\\Kirimo\\Kirimo",
             "GPL バージョン 2 以降"):
    if fact not in text:
        problems.append("the guide does not say " + fact)
for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
PY
}

check_contents() {
    local file dll errors=0
    for file in Kirimo.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll \
        imageformats/qico.dll styles/qwindowsvistastyle.dll qtbase_ja.qm ffmpeg.exe \
        licenses/Kirimo-LICENSE.txt licenses/Qt/LGPL-3.0-only.txt licenses/FFmpeg/COPYING.GPLv2 \
        licenses/FFmpeg/LICENSE.md licenses/x264/COPYING licenses/onevpl/LICENSE \
        licenses/libmfx/copyright licenses/SOURCES.txt; do
        [ -s "$app/$file" ] || { echo "missing: $file"; errors=$((errors + 1)); }
    done
    # Tools and test pieces stay out of what users get.
    for file in ffprobe.exe Qt6Test.dll platforms/qoffscreen.dll; do
        [ ! -e "$app/$file" ] || { echo "should not be shipped: $file"; errors=$((errors + 1)); }
    done

    # Double-clicked, a console program would open a console window beside Kirimo's.
    local header
    header=$(x86_64-w64-mingw32-objdump -p "$app/Kirimo.exe")
    grep -q '^Subsystem.*(Windows GUI)' <<<"$header" ||
        { echo "Kirimo.exe is not a GUI program"; errors=$((errors + 1)); }
    grep -q 'file format pei-x86-64' <<<"$header" ||
        { echo "Kirimo.exe is not a 64-bit Windows program"; errors=$((errors + 1)); }

    # Every DLL that a shipped program or plugin imports is either shipped or part of Windows;
    # Qt's and mingw-w64's own DLLs are never part of Windows.
    while IFS= read -r -d '' file; do
        for dll in $(imports "$file"); do
            [ -f "$app/$dll" ] && continue
            case "$dll" in
            Qt6* | lib* | zlib1.dll)
                echo "${file#"$app"/} needs $dll, which is not shipped"
                errors=$((errors + 1))
                ;;
            esac
        done
        if [[ $(x86_64-w64-mingw32-objdump -h "$file") == *.debug_* ]]; then
            echo "not stripped: ${file#"$app"/}"
            errors=$((errors + 1))
        fi
    done < <(find "$app" \( -name '*.exe' -o -name '*.dll' \) -print0)
    # ffmpeg.exe is static: it runs wherever it is copied.
    for dll in $(imports "$app/ffmpeg.exe"); do
        case "$dll" in
        lib* | zlib1.dll | Qt6*)
            echo "ffmpeg.exe needs $dll"
            errors=$((errors + 1))
            ;;
        esac
    done

    # A Qt translation file starts with this magic number.
    [ "$(head -c 16 "$app/qtbase_ja.qm" | od -An -tx1 | tr -d ' \n')" = \
        3cb86418caef9c95cd211cbf60a1bddd ] ||
        { echo "qtbase_ja.qm is not a Qt translation"; errors=$((errors + 1)); }
    # The GPL texts must be the real ones, not empty placeholders.
    grep -q 'GNU GENERAL PUBLIC LICENSE' "$app/licenses/FFmpeg/COPYING.GPLv2" ||
        { echo "licenses/FFmpeg/COPYING.GPLv2 is not the GPL"; errors=$((errors + 1)); }
    grep -q 'GNU GENERAL PUBLIC LICENSE' "$app/licenses/x264/COPYING" ||
        { echo "licenses/x264/COPYING is not the GPL"; errors=$((errors + 1)); }

    check_guide || errors=$((errors + 1))

    [ $errors -eq 0 ] || fail "$errors problem(s) in the package"
    echo "ok: $(find "$app" -type f | wc -l) files, Kirimo.exe is a 64-bit GUI program," \
        "every imported DLL is shipped or part of Windows, the guide reads in Notepad"
}

# ---------------------------------------------------------------------------------------------
wine=$(command -v wine || true)
wineserver=$(command -v wineserver || true)
if [ -z "$wineserver" ] && [ -x /usr/lib/wine/wineserver ]; then
    wineserver=/usr/lib/wine/wineserver
fi

# A fresh prefix in the work folder, made without a display and with its wineserver ended
# before a program is started into it on the display (a program started into a wineserver
# that was started without the display can show no window). Wine's own fonts are linked in so
# that its caption buttons and Latin texts render as on Windows.
prepare_wine() {
    export WINEPREFIX=$work/wineprefix
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    trap '"$wineserver" -k >/dev/null 2>&1; stop_display' EXIT
    local attempt
    for attempt in 1 2; do
        env -u DISPLAY -u WAYLAND_DISPLAY "$wine" wineboot -i >"$work/wineboot.log" 2>&1 && break
        echo "wineboot failed (attempt $attempt): $(tail -n 3 "$work/wineboot.log")"
        [ $attempt -eq 2 ] && fail "no Wine prefix"
        "$wineserver" -k >/dev/null 2>&1
        "$wineserver" -w
        rm -rf "$WINEPREFIX"
    done
    # A crash ends the program with its report on standard error, as on a machine without a
    # display, instead of waiting in Wine's crash dialog.
    env -u DISPLAY -u WAYLAND_DISPLAY "$wine" reg add 'HKCU\Software\Wine\WineDbg' \
        /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 ||
        fail "cannot turn off Wine's crash dialog"
    "$wineserver" -w
    local font
    for font in /usr/share/wine/fonts/*.ttf; do
        [ -f "$font" ] && ln -sf "$font" "$WINEPREFIX/drive_c/windows/Fonts/"
    done
}

display_pid=""
stop_display() {
    if [ -n "$display_pid" ]; then
        kill "$display_pid" 2>/dev/null
        wait "$display_pid" 2>/dev/null
    fi
}

# The processes of this prefix, as "pid command line" (Wine shows the Windows command line).
prefix_processes() {
    local environ pid
    while IFS= read -r environ; do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        printf '%s %s\n' "$pid" "$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline")"
    done < <(grep -lzx "WINEPREFIX=$WINEPREFIX" /proc/[0-9]*/environ 2>/dev/null)
}

# Counts the processes of the prefix whose command line matches; keeps a log of those seen.
count_processes() {
    prefix_processes | grep -i "^[0-9]* [^ ]*\\\\$1 " | tee -a "$work/processes.log" | wc -l
}

# ---------------------------------------------------------------------------------------------
# One clip per kind of file users bring, made by the system's ffmpeg: the shipped ffmpeg.exe
# must read every frame of each.
read_clips=(
    "hevc.mov|-c:v libx265 -x265-params log-level=error -tag:v hvc1 -c:a aac"
    "vp9.webm|-c:v libvpx-vp9 -deadline realtime -c:a libopus"
    "wmv2.wmv|-c:v wmv2 -c:a wmav2"
    "avchd.mts|-c:v libx264 -c:a ac3 -f mpegts"
    "mpeg2.mpg|-c:v mpeg2video -c:a mp2"
    "mpeg4.avi|-c:v mpeg4 -c:a libmp3lame"
    "h264.mkv|-c:v libx264 -c:a flac"
    "flv1.flv|-c:v flv -c:a libmp3lame"
)
# Every container Kirimo writes, with H.264 from libx264 and AAC audio, as Kirimo asks for it.
write_extensions=(mp4 m4v 3gp mov mkv avi ts mts m2ts wmv asf flv)

check_ffmpeg() {
    local exe=$app/ffmpeg.exe list name entry clip options frames errors=0 ext out
    list=$("$wine" "$exe" -hide_banner -encoders 2>&1) || fail "ffmpeg.exe -encoders failed: $list"
    for name in libx264 h264_nvenc h264_qsv h264_mf aac mov_text rawvideo; do
        grep -qE "^ [A-Z.]{6} $name " <<<"$list" || { echo "encoder missing: $name"; errors=$((errors + 1)); }
    done
    list=$("$wine" "$exe" -hide_banner -filters 2>&1) || fail "ffmpeg.exe -filters failed"
    for name in zscale tonemap fps scale pad crop format aresample; do
        grep -qE "^ [A-Z.]{3} $name " <<<"$list" || { echo "filter missing: $name"; errors=$((errors + 1)); }
    done
    [ $errors -eq 0 ] || fail "$errors encoder(s) or filter(s) missing"
    echo "ok: libx264, h264_nvenc, h264_qsv, h264_mf, aac, zscale and tonemap are listed"

    # One ffmpeg.exe run reads all clips and one writes all containers: each Wine start-up
    # costs seconds.
    local inputs=() outputs=() index=0
    mkdir -p "$work/clips"
    for entry in "${read_clips[@]}"; do
        clip=$work/clips/${entry%%|*}
        options=${entry#*|}
        # shellcheck disable=SC2086
        ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=320x240:r=25:d=0.4 \
            -f lavfi -i sine=d=0.4 -shortest $options "$clip" ||
            fail "the system's ffmpeg could not make ${clip##*/}"
        inputs+=(-i "Z:$clip")
        outputs+=(-map "$index:v" -f framecrc "Z:$clip.crc")
        index=$((index + 1))
    done
    "$wine" "$exe" -v error -nostdin -y "${inputs[@]}" "${outputs[@]}" >"$work/clips/read.log" 2>&1 ||
        fail "reading the clips failed: $(tail -n 5 "$work/clips/read.log")"
    for entry in "${read_clips[@]}"; do
        clip=$work/clips/${entry%%|*}
        frames=$(grep -c '^0,' "$clip.crc")
        if [ "$frames" -ne 10 ]; then
            echo "${clip##*/}: read $frames of 10 frames"
            errors=$((errors + 1))
        fi
    done
    [ $errors -eq 0 ] || fail "$errors clip(s) not read in full"
    echo "ok: read ${#read_clips[@]} kinds of input in full"

    outputs=()
    for ext in "${write_extensions[@]}"; do
        outputs+=(-map 0:v:0 -map 1:a -c:v libx264 -preset veryfast -crf 30 -pix_fmt yuv420p
            -c:a aac -b:a 128k "Z:$work/clips/out.$ext")
    done
    "$wine" "$exe" -v error -nostdin -y -f lavfi -i testsrc2=s=320x240:r=25:d=0.4 \
        -f lavfi -i sine=d=0.4 "${outputs[@]}" >"$work/clips/write.log" 2>&1 ||
        fail "writing the containers failed: $(tail -n 5 "$work/clips/write.log")"
    for ext in "${write_extensions[@]}"; do
        out=$work/clips/out.$ext
        [ "$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$out" | grep . | sort -u | tr '\n' ' ')" = \
            "aac h264 " ] || { echo ".$ext does not hold h264 and aac"; errors=$((errors + 1)); }
    done
    [ $errors -eq 0 ] || fail "$errors container(s) not written"
    echo "ok: wrote H.264 and AAC into ${write_extensions[*]}"

    # HDR input: PQ BT.2020 to SDR BT.709 through zimg and the tonemap filter.
    out=$work/clips/tonemapped.mp4
    "$wine" "$exe" -v error -nostdin -y -f lavfi -i testsrc2=s=320x240:r=10:d=1 \
        -vf "setparams=color_primaries=bt2020:color_trc=smpte2084:colorspace=bt2020nc:range=tv,zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=tv,format=yuv420p" \
        -c:v libx264 -preset veryfast "Z:$out" >"$work/clips/tonemapped.log" 2>&1 ||
        fail "tone mapping failed: $(tail -n 3 "$work/clips/tonemapped.log")"
    [ "$(ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$out")" = 10 ] ||
        fail "the tone-mapped clip does not hold 10 frames"
    echo "ok: zscale and tonemap turn PQ BT.2020 into BT.709"

    # What the window shows while encoding: raw RGB frames on a pipe.
    frames=$("$wine" "$exe" -v error -nostdin -f lavfi -i testsrc2=s=320x240:r=10:d=1 \
        -vf "fps=5,scale=160:90:force_original_aspect_ratio=decrease,pad=160:90:(ow-iw)/2:(oh-ih)/2" \
        -c:v rawvideo -pix_fmt rgb24 -f image2pipe pipe:1 2>/dev/null | wc -c)
    [ "$frames" -eq $((5 * 160 * 90 * 3)) ] || fail "the preview pipe gave $frames bytes"
    echo "ok: the preview frames come through the pipe"
}

# No window other than the given one was mapped so far: no console window for Kirimo.exe or for
# an ffmpeg.exe it started.
check_no_other_window() {
    local mapped id others=0
    mapped=$(awk '/^MapNotify/ { getline; if ($6 == "NO") print $4 }' "$work/xev.log" | tr -d , | sort -u)
    [ -n "$mapped" ] || fail "the window log is empty: $(head -n 5 "$work/xev.log")"
    for id in $mapped; do
        [ $((id)) -eq "$1" ] && continue
        echo "another window was shown: $id $(xprop -id "$id" WM_NAME 2>/dev/null)"
        others=$((others + 1))
    done
    [ $others -eq 0 ] || fail "$others window(s) besides Kirimo's appeared"
}

# A display of its own, numbered by Xvfb itself.
start_display() {
    exec {display_fd}<> <(:)
    Xvfb -displayfd "$display_fd" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    display_pid=$!
    local number=""
    read -r -t 30 number <&"$display_fd" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=:$number
}

# ---------------------------------------------------------------------------------------------
# Starts a Kirimo.exe as Explorer does on a double-click and waits for a window whose title
# matches the pattern; sets kirimo_pid (the "start" process, which ends with the program) and
# found_window.
# Under Wine 8.0 a Qt program now and then dies of an access violation in Qt6Core's event
# posting on a loaded machine (see tests/wine/run_wine_test.sh); such a start is made again, up
# to three in all.
start_and_find() {
    local exe=$1 pattern=$2 what=$3 i attempt
    for attempt in 1 2 3; do
        "$wine" start /wait /unix "$exe" >"$work/kirimo.log" 2>&1 &
        kirimo_pid=$!
        found_window=""
        for ((i = 0; i < 1200; i++)); do
            if ! kill -0 "$kirimo_pid" 2>/dev/null; then
                if [ $attempt -lt 3 ] && grep -q 'Unhandled page fault' "$work/kirimo.log"; then
                    echo "Kirimo.exe died of an access violation; starting it again"
                    "$wineserver" -k >/dev/null 2>&1
                    "$wineserver" -w
                    continue 2
                fi
                fail "Kirimo.exe ended before $what appeared: $(cat "$work/kirimo.log")"
            fi
            found_window=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1)
            [ -n "$found_window" ] && return
            sleep 0.1
        done
        fail "$what did not appear; $(what_is_shown)"
    done
}

# The visible windows and the prefix's processes, for a failure message.
what_is_shown() {
    local id
    echo "windows shown:"
    for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        echo "  $id \"$(xdotool getwindowname "$id" 2>/dev/null)\""
    done
    echo "processes:"
    prefix_processes | sed 's/^/  /'
    echo "Kirimo.exe's output:"
    sed 's/^/  /' "$work/kirimo.log"
}

# Waits up to a minute for the process to end; false when it still runs.
ended_within_a_minute() {
    local i
    for ((i = 0; i < 600; i++)); do
        kill -0 "$1" 2>/dev/null || return 0
        sleep 0.1
    done
    return 1
}

# ---------------------------------------------------------------------------------------------
# Kirimo.exe run as a zip viewer runs it: copied with its DLLs, but without ffmpeg.exe, into a
# folder of its own under the user's %TEMP%. It must say that the zip is to be extracted first
# and end when that box is closed, without opening its window or starting ffmpeg.exe.
check_zipview() {
    [ -n "$title" ] || fail "no window title given"
    local tool
    for tool in Xvfb xdotool; do
        command -v "$tool" >/dev/null || fail "$tool not found (./test.sh installs it)"
    done
    prepare_wine
    local temp
    temp=$(sed -n 's/^"TEMP"="\(.*\)"\r\?$/\1/p' "$WINEPREFIX/user.reg" | head -n 1)
    [ -n "$temp" ] || fail "no TEMP in the prefix's user.reg"
    temp=${temp//\\\\/\/}
    temp=$WINEPREFIX/drive_c${temp#[Cc]:}
    [ -d "$temp" ] || fail "the prefix's TEMP folder $temp does not exist"
    local viewer=$temp/Temp1_Kirimo-windows-x64.zip/${tops[0]}
    mkdir -p "$viewer"
    cp -r "$app/." "$viewer/"
    rm "$viewer/ffmpeg.exe"
    start_display

    cd "$work" || fail "no work folder"
    start_and_find "$viewer/Kirimo.exe" '^Kirimo$' 'a box titled "Kirimo"'
    local start_pid=$kirimo_pid box=$found_window
    echo "ok: a box titled \"Kirimo\" appeared"
    # Give a wrong start a moment to show itself.
    sleep 2
    if xdotool search --onlyvisible --name "^${title//./\\.}\$" >/dev/null 2>&1; then
        fail "the window \"$title\" opened although ffmpeg.exe is missing"
    fi
    [ "$(count_processes 'ffmpeg\.exe')" -eq 0 ] || fail "an ffmpeg.exe was started"

    # Enter presses the box's OK button.
    xdotool windowactivate --sync "$box" key --clearmodifiers Return >/dev/null 2>&1 ||
        xdotool key --window "$box" Return
    ended_within_a_minute "$start_pid" || fail "Kirimo.exe did not end when its box was closed"
    wait "$start_pid"
    local status=$?
    [ $status -eq 1 ] || fail "Kirimo.exe ended with status $status, not 1"
    echo "ok: closing the box ended Kirimo.exe with status 1; its window never opened"
}

# ---------------------------------------------------------------------------------------------
check_start() {
    [ -n "$title" ] || fail "no window title given"
    local tool
    for tool in Xvfb xdotool xev xprop stdbuf; do
        command -v "$tool" >/dev/null || fail "$tool not found (./test.sh installs it)"
    done
    prepare_wine
    start_display

    # Every window mapped on the display is logged, so that a console window that flashes up
    # and goes is still seen.
    stdbuf -oL xev -root -event substructure >"$work/xev.log" 2>&1 &
    local xev_pid=$!

    # "start" launches the program as Explorer does on a double-click: a console program would
    # get a console window of its own. The working folder is not the program's, so ffmpeg.exe
    # has to be found beside Kirimo.exe.
    cd "$work" || fail "no work folder"
    "$wine" start /wait /unix "$app/Kirimo.exe" >"$work/kirimo.log" 2>&1 &
    local start_pid=$!

    local window="" seen_ffmpeg=0 quiet=0 i running
    for ((i = 0; i < 1200; i++)); do
        kill -0 "$start_pid" 2>/dev/null || fail "Kirimo.exe ended early: $(cat "$work/kirimo.log")"
        if [ -z "$window" ]; then
            window=$(xdotool search --onlyvisible --name "^${title//./\\.}\$" 2>/dev/null | head -n 1)
        fi
        running=$(count_processes 'ffmpeg\.exe')
        if [ "$running" -gt 0 ]; then
            seen_ffmpeg=1
            quiet=0
        elif [ $seen_ffmpeg -eq 1 ]; then
            quiet=$((quiet + 1))
        fi
        # The probe has ended once its ffmpeg.exe runs have been gone for five seconds.
        [ -n "$window" ] && [ $quiet -ge 50 ] && break
        sleep 0.1
    done
    [ -n "$window" ] || fail "no window titled \"$title\" appeared; $(what_is_shown)"
    echo "ok: a window titled \"$title\" appeared"
    [ $seen_ffmpeg -eq 1 ] || fail "no ffmpeg.exe ran for the encoder probe"
    [ $quiet -ge 50 ] || fail "the encoder probe did not end"
    [ "$(count_processes 'Kirimo\.exe')" -eq 1 ] || fail "Kirimo.exe is not running after the probe"
    xdotool search --onlyvisible --name "^${title//./\\.}\$" >/dev/null 2>&1 ||
        fail "the window is gone after the probe"
    echo "ok: Kirimo.exe is still running after the probe's ffmpeg.exe runs have ended"

    check_no_other_window "$window"
    echo "ok: no console window appeared"

    # Closing the window as a user does (WM_CLOSE) ends the program.
    "$wine" taskkill /IM Kirimo.exe >/dev/null 2>&1 || fail "taskkill could not reach Kirimo.exe"
    ended_within_a_minute "$start_pid" || fail "Kirimo.exe did not end after its window was closed"
    wait "$start_pid"
    local status=$?
    [ $status -eq 0 ] || fail "Kirimo.exe ended with status $status"
    [ "$(count_processes 'Kirimo\.exe')" -eq 0 ] || fail "Kirimo.exe is still running"
    [ "$(count_processes 'ffmpeg\.exe')" -eq 0 ] || fail "an ffmpeg.exe is still running"
    check_no_other_window "$window"
    kill "$xev_pid" 2>/dev/null
    echo "ok: closing the window ended Kirimo.exe with status 0, no other window appeared"
}

# ---------------------------------------------------------------------------------------------
# The installer as a user runs it, silently (/S): per user, without administrator rights, into
# %LOCALAPPDATA%\Programs\Kirimo, with the zip's files, the shortcuts, 「送る」 and the entry in
# 「アプリと機能」. The installed Kirimo.exe starts, a second start hands over and ends, and the
# uninstaller takes away all it put there and nothing else.
check_installer() {
    local setup=$1
    [ -n "$title" ] || fail "no window title given"
    [ -f "$setup" ] || fail "no installer at $setup"
    [[ $(x86_64-w64-mingw32-objdump -p "$setup") == *"file format pei-x86-64"* ]] ||
        fail "the installer is not a 64-bit Windows program (a 32-bit one cannot run here)"
    local tool
    for tool in Xvfb xdotool; do
        command -v "$tool" >/dev/null || fail "$tool not found (./test.sh installs it)"
    done
    prepare_wine
    local users=$WINEPREFIX/drive_c/users user
    user=$(find "$users" -mindepth 1 -maxdepth 1 -type d ! -name Public -printf '%f\n' | head -n 1)
    [ -n "$user" ] || fail "no user profile in the prefix"
    local profile=$users/$user
    # Wine links the profile's Desktop to the Unix user's: the test keeps it inside the prefix.
    if [ -L "$profile/Desktop" ]; then
        rm "$profile/Desktop"
    fi
    mkdir -p "$profile/Desktop"
    local inst=$profile/AppData/Local/Programs/Kirimo
    local roaming=$profile/AppData/Roaming/Microsoft/Windows
    local links=("$roaming/Start Menu/Programs/Kirimo.lnk" "$roaming/SendTo/Kirimo で圧縮.lnk"
        "$profile/Desktop/Kirimo.lnk")
    local uninstall_key='[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kirimo]'
    local open_with_key='[Software\\Classes\\Applications\\Kirimo.exe\\shell\\open\\command]'

    local started=$SECONDS
    "$wine" "$setup" /S >"$work/setup.log" 2>&1 || fail "the installer failed: $(cat "$work/setup.log")"
    "$wineserver" -w
    [ -f "$inst/Kirimo.exe" ] || fail "nothing was installed into $inst"
    local differences
    differences=$(diff -r -x uninstall.exe "$app" "$inst" 2>&1) ||
        fail "the installed files are not the zip's: $differences"
    [ -f "$inst/uninstall.exe" ] || fail "no uninstall.exe"
    local link
    for link in "${links[@]}"; do
        [ -s "$link" ] || fail "no shortcut ${link#"$profile"/}"
    done
    # The registry reaches user.reg once the wineserver has ended.
    local registry
    registry=$(tr -d '\r' <"$WINEPREFIX/user.reg")
    local block
    # awk -v would take the backslashes for escapes; the environment hands the key over as is.
    block=$(key=$uninstall_key awk 'index($0, ENVIRON["key"]) == 1 { on = 1; next }
        /^\[/ { on = 0 } on' <<<"$registry")
    local value
    for value in '"DisplayName"="Kirimo"' '"Publisher"="Kirimo Project"' \
        "\"DisplayVersion\"=\"${title##* }\"" \
        '"UninstallString"="\"C:\\users\\'"$user"'\\AppData\\Local\\Programs\\Kirimo\\uninstall.exe\""' \
        '"QuietUninstallString"=' '"EstimatedSize"=dword:' '"NoModify"=dword:00000001'; do
        grep -qiF -- "$value" <<<"$block" || fail "the uninstall entry lacks $value: $block"
    done
    grep -qF -- "$open_with_key" <<<"$registry" || fail "Kirimo is not offered in 「プログラムから開く」"
    echo "ok: installed silently in $((SECONDS - started)) s: the zip's files in" \
        "AppData\\Local\\Programs\\Kirimo, the Start menu, 「送る」 and desktop shortcuts, the" \
        "entry in 「アプリと機能」"

    # Started from the install folder, it opens its window; a second start with a file hands
    # it over and ends at once, leaving one program.
    start_display
    cd "$work" || fail "no work folder"
    printf 'not a video' >"$work/second start.mp4"
    start_and_find "$inst/Kirimo.exe" "^${title//./\\.}\$" "a window titled \"$title\""
    local start_pid=$kirimo_pid
    "$wine" "$inst/Kirimo.exe" "Z:${work//\//\\}\\second start.mp4" >"$work/second.log" 2>&1 ||
        fail "the second start failed: $(cat "$work/second.log")"
    [ "$(count_processes 'Kirimo\.exe')" -eq 1 ] || fail "a second Kirimo.exe is still running"
    echo "ok: the installed Kirimo.exe opened its window; a second start handed its file over and ended"
    "$wine" taskkill /IM Kirimo.exe >/dev/null 2>&1 || fail "taskkill could not reach Kirimo.exe"
    ended_within_a_minute "$start_pid" || fail "Kirimo.exe did not end after its window was closed"

    # What belongs to the user: a setting, and a video saved into the install folder.
    "$wine" reg add 'HKCU\Software\Kirimo\Kirimo' /v quality /t REG_DWORD /d 2 /f >/dev/null 2>&1 ||
        fail "cannot write a setting"
    printf 'mine' >"$inst/mine_compressed.mp4"
    started=$SECONDS
    # The uninstaller runs on from a copy of itself; the wineserver ends after it.
    "$wine" "$inst/uninstall.exe" /S >"$work/uninstall.log" 2>&1 ||
        fail "the uninstaller failed: $(cat "$work/uninstall.log")"
    "$wineserver" -w
    local left
    left=$(cd "$inst" 2>/dev/null && find . -mindepth 1 | sort | tr '\n' ' ')
    [ "$left" = "./mine_compressed.mp4 " ] || fail "the install folder should hold only the user's video, not: $left"
    for link in "${links[@]}"; do
        [ ! -e "$link" ] || fail "the shortcut ${link#"$profile"/} is still there"
    done
    registry=$(tr -d '\r' <"$WINEPREFIX/user.reg")
    ! grep -qF -- "$uninstall_key" <<<"$registry" || fail "the uninstall entry is still there"
    ! grep -qiF -- '[Software\\Classes\\Applications\\Kirimo.exe' <<<"$registry" ||
        fail "the 「プログラムから開く」 entry is still there"
    grep -qF -- '[Software\\Kirimo\\Kirimo]' <<<"$registry" || fail "the user's settings were removed"
    echo "ok: uninstalled silently in $((SECONDS - started)) s: files, shortcuts and entries gone;" \
        "the user's settings and video kept"
}

case "$mode" in
installer)
    [ -n "$wine" ] && [ -n "$wineserver" ] || skip "wine not found"
    title=${5:-}
    check_installer "${4:-}"
    ;;
contents)
    check_contents
    ;;
ffmpeg)
    [ -n "$wine" ] && [ -n "$wineserver" ] || skip "wine not found"
    command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null ||
        fail "the system's ffmpeg and ffprobe make and check the clips"
    prepare_wine
    check_ffmpeg
    ;;
start)
    [ -n "$wine" ] && [ -n "$wineserver" ] || skip "wine not found"
    check_start
    ;;
zipview)
    [ -n "$wine" ] && [ -n "$wineserver" ] || skip "wine not found"
    check_zipview
    ;;
*)
    fail "unknown mode: $mode"
    ;;
esac
exit 0
