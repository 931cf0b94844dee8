#!/usr/bin/env bash
# Makes the corpus of everyday inputs with the local ffmpeg, into the folder given (created
# if needed): the kinds of files people bring from phones, cameras, the web and old PCs,
# each 2-4 seconds and small. Nothing is downloaded.
#
#   make_corpus.sh OUTPUT_DIR [FFMPEG]
#
# The list of files and what each one is meant to show is in corpus.txt beside this script.
set -euo pipefail

out=${1:?output folder}
ffmpeg=${2:-ffmpeg}
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$out"
cd "$out"

ff() { "$ffmpeg" -hide_banner -loglevel error -nostdin -y "$@"; }

picture() { # size seconds rate
    echo -f lavfi -i "testsrc2=s=$1:d=$2:r=$3"
}
tone() { # seconds sample_rate
    echo -f lavfi -i "sine=f=440:b=2:d=$1:sample_rate=$2"
}

work=$(mktemp -d "$out/.work.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Subtitle sources: SubRip and ASS text, PGS bitmaps (written by hand: ffmpeg cannot draw
# text into bitmaps) and DVD bitmaps made from those.
printf '1\n00:00:00,500 --> 00:00:01,500\nこんにちは\n\n2\n00:00:02,000 --> 00:00:03,000\nHello\n\n' \
    >"$work/text.srt"
cat >"$work/text.ass" <<'ASS'
[Script Info]
ScriptType: v4.00+
PlayResX: 320
PlayResY: 240

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,Sans,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:00.50,0:00:01.50,Default,,0,0,0,,{\i1}字幕{\i0} one
Dialogue: 0,0:00:02.00,0:00:03.00,Default,,0,0,0,,two
ASS
"$here/make_sup.sh" 320 240 >"$work/bitmap.sup"
printf 'not a real font, only an attachment\n' >"$work/font.ttf"

# Phone: HEVC Main 10 in QuickTime, portrait (a 90 degree display rotation), HDR10 (PQ) tags,
# AAC, and a timecode track.
ff $(picture 640x360 3 30) $(tone 3 48000) -map 0:v -map 1:a \
    -c:v libx265 -preset ultrafast -pix_fmt yuv420p10le -tag:v hvc1 \
    -x265-params "log-level=error:hdr10=1:max-cll=1000,400" \
    -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc \
    -c:a aac -ac 2 -timecode 01:00:00:00 "$work/phone.mov"
ff -i "$work/phone.mov" -map 0 -c copy -metadata:s:v:0 rotate=90 phone_hdr10_portrait.mov

# Phone, HLG (as Android cameras write it), landscape, in MP4.
ff $(picture 480x270 2 30) $(tone 2 48000) -map 0:v -map 1:a \
    -c:v libx265 -preset ultrafast -pix_fmt yuv420p10le -x265-params log-level=error \
    -color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc \
    -c:a aac phone_hlg.mp4

# Camcorder: H.264 and AC-3 in an MPEG transport stream with 192-byte packets (AVCHD).
ff $(picture 640x360 3 25) $(tone 3 48000) -map 0:v -map 1:a \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a ac3 -b:a 192k \
    -f mpegts -mpegts_m2ts_mode 1 camera.mts

# Web: VP9 and Opus in WebM, with WebVTT subtitles.
ff $(picture 320x240 3 30) $(tone 3 48000) -i "$work/text.srt" -map 0:v -map 1:a -map 2:s \
    -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 300k -c:a libopus -c:s webvtt web.webm

# Old PC: MPEG-4 Visual (Xvid tag) and MP3 in AVI.
ff $(picture 320x240 3 25) $(tone 3 44100) -map 0:v -map 1:a \
    -c:v mpeg4 -vtag XVID -q:v 5 -c:a libmp3lame -b:a 128k old.avi

# Windows Media: MS-MPEG-4 v3 and WMA 2.
ff $(picture 320x240 3 25) $(tone 3 44100) -map 0:v -map 1:a \
    -c:v msmpeg4 -q:v 5 -c:a wmav2 -b:a 128k windows.wmv

# Flash video: Sorenson H.263 and MP3.
ff $(picture 320x240 3 25) $(tone 3 44100) -map 0:v -map 1:a \
    -c:v flv1 -q:v 5 -c:a libmp3lame -b:a 96k web.flv

# Matroska: H.264, two audio tracks (AAC Japanese, AC-3 English), SubRip, ASS, PGS and DVD
# subtitles, and a font attachment.
ff -itsoffset 0.5 -fix_sub_duration -i "$work/bitmap.sup" -c:s dvdsub "$work/dvd.mkv"
ff $(picture 320x240 3 25) $(tone 3 48000) $(tone 3 44100) -i "$work/text.srt" \
    -i "$work/text.ass" -itsoffset 0.5 -fix_sub_duration -i "$work/bitmap.sup" -i "$work/dvd.mkv" \
    -map 0:v -map 1:a -map 2:a -map 3:s -map 4:s -map 5:s -map 6:s \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a:0 aac -c:a:1 ac3 \
    -c:s:0 subrip -c:s:1 ass -c:s:2 copy -c:s:3 copy \
    -metadata:s:a:0 language=jpn -metadata:s:a:1 language=eng \
    -metadata:s:s:0 language=jpn -metadata:s:s:1 language=jpn \
    -attach "$work/font.ttf" -metadata:s:t:0 mimetype=application/x-truetype-font \
    movie.mkv

# Browser screen capture of a window with an odd size: VP9 and Opus in WebM, 321x241.
ff $(picture 322x242 3 30) $(tone 3 48000) -map 0:v -map 1:a -vf scale=321:241 \
    -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 300k -c:a libopus screen_321x241.webm

# Phone screen capture with a variable frame rate: 30 fps for the first second, then 10.
ff $(picture 320x240 3 30) $(tone 3 48000) -map 0:v -map 1:a \
    -vf "select='lt(n\,30)+not(mod(n\,3))'" -fps_mode vfr \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac vfr.mp4

# Full-chroma H.264 (High 4:4:4), as some screen recorders and editors write it.
ff $(picture 320x240 2 25) $(tone 2 48000) -map 0:v -map 1:a \
    -c:v libx264 -preset ultrafast -pix_fmt yuv444p -c:a aac yuv444.mp4

# 60 frames a second.
ff $(picture 640x360 2 60) $(tone 2 48000) -map 0:v -map 1:a \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac fps60.mp4

# No audio at all.
ff $(picture 320x240 2 25) -c:v libx264 -preset ultrafast -pix_fmt yuv420p silent.mp4

# Old digital camera: Motion JPEG with 8 kHz mono PCM in AVI.
ff $(picture 320x240 3 15) $(tone 3 8000) -map 0:v -map 1:a \
    -c:v mjpeg -q:v 5 -pix_fmt yuvj420p -c:a pcm_u8 -ac 1 camera_8khz.avi

# A Blu-ray film saved as .ts: H.264, AC-3 and PGS subtitles in 192-byte packets.
ff $(picture 320x240 3 24) $(tone 3 48000) -itsoffset 0.5 -fix_sub_duration -i "$work/bitmap.sup" \
    -map 0:v -map 1:a -map 2:s -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a ac3 \
    -c:s copy -f mpegts -mpegts_m2ts_mode 1 bluray.ts

# A music video with its cover picture.
ff -f lavfi -i "testsrc2=s=160x160:d=0.1" -frames:v 1 "$work/cover.jpg"
ff $(picture 320x240 2 25) $(tone 2 44100) -i "$work/cover.jpg" -map 0:v -map 1:a -map 2:v \
    -c:v:0 libx264 -preset ultrafast -pix_fmt yuv420p -c:v:1 mjpeg -disposition:v:1 attached_pic \
    -c:a aac music_video.mp4

# A download or copy that stopped half-way: the index is at the front, the second half of
# the media data is missing.
ff $(picture 320x240 4 25) $(tone 4 48000) -map 0:v -map 1:a \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -movflags +faststart \
    "$work/whole.mp4"
size=$(stat -c %s "$work/whole.mp4")
head -c $((size / 2)) "$work/whole.mp4" >truncated.mp4
