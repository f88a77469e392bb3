#!/bin/sh
# Writes the streams that the decoder tests read: the test sender's pattern as baseline H.264
# (Annex B), at whole macroblocks, at a height of 11.25 macroblocks, larger, and with two
# slices per picture and a key frame every ten.
set -eu
out=$1
mkdir -p "$out"
pattern="lum='if(lt(mod(X+12*N,W),80),235,mod(floor((X+Y)/10)+16,256))':cb=100:cr=160"
make() {
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "nullsrc=s=$1:r=30,format=yuv420p,geq=$pattern" \
    -frames:v "$2" -c:v libx264 -profile:v baseline -g "$4" -threads 1 -x264-params "slices=$5" \
    -bsf:v h264_mp4toannexb -f h264 "$out/$3.tmp"
  mv "$out/$3.tmp" "$out/$3"
}
make 320x240 30 small.h264 30 1
make 320x180 20 cropped.h264 30 1
make 640x360 10 large.h264 30 1
make 320x240 30 sliced.h264 10 2
