#!/bin/sh
# Makes the six confirmation sounds: a short two-note chime, then the
# confirmation spoken in Mandarin.  Needs espeak-ng and sox.
# Usage: sh resources/make_sounds.sh   (writes into resources/sounds/)
set -eu
out=$(dirname "$0")/sounds
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# sound file, first note, second note, spoken text
make() {
    sox -n -r 22050 -c 1 -b 16 "$tmp/a.wav" synth 0.12 sine "$2" fade q 0.01 0.12 0.05 vol 0.5
    sox -n -r 22050 -c 1 -b 16 "$tmp/b.wav" synth 0.18 sine "$3" fade q 0.01 0.18 0.08 vol 0.5
    espeak-ng -v cmn-latn-pinyin -s 165 -w "$tmp/v.wav" "$4"
    sox "$tmp/v.wav" -r 22050 -c 1 -b 16 "$tmp/v2.wav" norm -3
    sox "$tmp/a.wav" "$tmp/b.wav" "$tmp/v2.wav" "$out/$1"
}

make "启动.WAV"     660 880 "系统已启动"
make "删除成功.WAV" 880 523 "删除成功"
make "添加成功.WAV" 523 784 "添加成功"
make "加载.wav"     587 740 "病例已加载"
make "设置成功.WAV" 698 1047 "设置成功"
make "正在升级.wav" 440 660 "正在升级"
