#!/bin/sh
# build_demo_sound.sh MAKE_DEMO_SOUND OUT_DIR: the demo's sounds, made at build time.
# Music is synthesised and encoded to Ogg Vorbis with its loop tag; the effects stay WAV;
# the voiced line is spoken by espeak-ng.
set -eu
tool=$1
out=$2
work=$out.work
mkdir -p "$out" "$work"
"$tool" "$work"
for music in title scene; do
    oggenc -Q -q 3 -c "$("$tool" --loop $music)" -o "$out/$music.ogg" "$work/$music.wav"
done
cp "$work/click.wav" "$work/choice.wav" "$out/"
# つむぎ's first line, written in kana so the synthesiser reads it as the text does.
espeak-ng -v ja -s 150 -p 60 -w "$out/voice1.wav" \
    "みっかで いちまいの ぬのを おりあげる。 それが、ことしの まつりの やくそくです。"
rm -rf "$work"
