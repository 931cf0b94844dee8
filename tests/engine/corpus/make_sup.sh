#!/usr/bin/env bash
# Writes a small Blu-ray (PGS) subtitle stream to standard output: one white bar shown from
# 0.5 s to 1.5 s and one from 2.0 s to 3.0 s, for a picture of the given size. ffmpeg can
# only turn bitmap subtitles into other bitmap formats, so this is where the corpus's image
# subtitles start.
#
#   make_sup.sh WIDTH HEIGHT > subs.sup
set -euo pipefail

width=${1:?width}
height=${2:?height}
bar_w=64
bar_h=16
bar_x=$(((width - bar_w) / 2))
bar_y=$((height - bar_h - 8))

byte() { printf "\\x$(printf %02x $(($1 & 255)))"; }
u16() { byte $(($1 >> 8)); byte "$1"; }
u24() { byte $(($1 >> 16)); byte $(($1 >> 8)); byte "$1"; }
u32() { byte $(($1 >> 24)); byte $(($1 >> 16)); byte $(($1 >> 8)); byte "$1"; }

# Segment header: magic, presentation and decoding time (90 kHz), type, payload size.
segment() {
    printf 'PG'
    u32 "$1"
    u32 0
    byte "$2"
    u16 "$3"
}

# Presentation composition: the picture size, then zero or one object placed at the bar.
composition() { # pts number state objects
    segment "$1" 0x16 $((11 + 8 * $4))
    u16 "$width"
    u16 "$height"
    byte 0x10
    u16 "$2"
    byte "$3"
    byte 0
    byte 0
    byte "$4"
    if (($4)); then
        u16 0
        byte 0
        byte 0
        u16 "$bar_x"
        u16 "$bar_y"
    fi
}

window() { # pts
    segment "$1" 0x17 10
    byte 1
    byte 0
    u16 "$bar_x"
    u16 "$bar_y"
    u16 "$bar_w"
    u16 "$bar_h"
}

palette() { # pts: entry 1 is opaque white (Y Cr Cb A)
    segment "$1" 0x14 7
    byte 0
    byte 0
    byte 1
    byte 235
    byte 128
    byte 128
    byte 255
}

# The bitmap, run-length coded: each line is one run of colour 1, then an end-of-line mark.
object() { # pts
    local line_bytes=6
    local rle=$((line_bytes * bar_h))
    segment "$1" 0x15 $((11 + rle))
    u16 0
    byte 0
    byte 0xC0
    u24 $((rle + 4))
    u16 "$bar_w"
    u16 "$bar_h"
    local row
    for ((row = 0; row < bar_h; ++row)); do
        byte 0
        byte $((0xC0 | (bar_w >> 8)))
        byte "$bar_w"
        byte 1
        byte 0
        byte 0
    done
}

finish() { segment "$1" 0x80 0; }

show() { # pts number
    composition "$1" "$2" 0x80 1
    window "$1"
    palette "$1"
    object "$1"
    finish "$1"
}

hide() { # pts number
    composition "$1" "$2" 0 0
    window "$1"
    finish "$1"
}

show 45000 0
hide 135000 1
show 180000 2
hide 270000 3
