#!/bin/sh
# Writes the streams that the Windows decoder test reads: the test sender's pattern as
# baseline H.264 (Annex B), at whole macroblocks, at a height of 11.25 macroblocks, and larger.
set -eu
out=$1
mkdir -p "$out"
pattern="lum='if(lt(mod(X+12*N,W),80),235,mod(floor((X+Y)/10)+16,256))':cb=100:cr=160"
make() {
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "nullsrc=s=$1:r=30,format=yuv420p,geq=$pattern" \
    -frames:v "$2" -c:v libx264 -profile:v baseline -g 30 -threads 1 -bsf:v h264_mp4toannexb -f h264 "$out/$3.tmp"
  mv "$out/$3.tmp" "$out/$3"
}
make 320x240 30 small.h264
make 320x180 20 cropped.h264
make 640x360 10 large.h264
