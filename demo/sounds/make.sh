#!/bin/sh
# Makes the demo's sounds with ffmpeg (only needed to change them: the MP3s
# are committed, and the build does not run this). Each sound is a sum of
# decaying sine partials, written as a small mono MP3.
set -eu
cd "$(dirname "$0")"

# sound NAME SECONDS EXPRESSION: one sound from an aevalsrc expression of t.
sound() {
  ffmpeg -v error -y -f lavfi -i "aevalsrc='$3':s=44100:d=$2" \
    -af "afade=t=out:st=$(($2 - 1)):d=1,loudnorm=I=-18:TP=-2" \
    -ac 1 -ar 44100 -c:a libmp3lame -b:a 64k -map_metadata -1 "$1.mp3"
}

# A bell-like note: frequency F (Hz) starting at S seconds, decaying at rate D.
note() { echo "gte(t,$2)*exp(-$3*(t-$2))*(sin(2*PI*$1*(t-$2))+0.35*sin(4*PI*$1*(t-$2))+0.12*sin(6*PI*$1*(t-$2)))"; }

# Morning chime: a C major arpeggio, C5 E5 G5 C6.
sound morning-chime 5 "0.25*($(note 523.25 0 2.2)+$(note 659.25 0.35 2.2)+$(note 783.99 0.7 2.2)+$(note 1046.5 1.05 1.6))"

# Warm chord: C3 E3 G3 B3 swelling in and dying away slowly.
sound warm-chord 7 "0.2*min(t/1.5,1)*exp(-0.35*t)*(sin(2*PI*130.81*t)+sin(2*PI*164.81*t)+sin(2*PI*196.00*t)+0.6*sin(2*PI*246.94*t)+0.3*sin(2*PI*261.63*t))"

# Marimba steps: a pentatonic run up and back, short woody notes.
sound marimba-steps 5 "0.3*($(note 392 0 6)+$(note 440 0.3 6)+$(note 523.25 0.6 6)+$(note 587.33 0.9 6)+$(note 659.25 1.2 6)+$(note 587.33 1.5 6)+$(note 523.25 1.8 6)+$(note 392 2.1 4))"

# Evening bell: one low bell with inharmonic partials and a long tail.
sound evening-bell 8 "0.3*exp(-0.6*t)*(sin(2*PI*196*t)+0.6*sin(2*PI*196*2.76*t)*exp(-1.2*t)+0.4*sin(2*PI*196*5.4*t)*exp(-2*t)+0.5*sin(2*PI*98*t))"
