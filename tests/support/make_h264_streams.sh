#!/bin/sh
# Writes the streams that the decoder and session tests read: the test sender's pattern as
# baseline H.264 (Annex B), at whole macroblocks, at a height of 11.25 macroblocks, larger, and
# with two slices per picture and a key frame every ten.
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
# The shapes of phones' streams for the session tests, 320 x 240 at 30 frames per second: a
# long GOP (a key frame every 90), an intra refresh every 30 pictures, a key frame every 30
# in one slice and in four, and B-frames, whose presentation times (µs, in decode order)
# come from the MP4 that the encoder wrote first.
shape() {
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "nullsrc=s=320x240:r=30,format=yuv420p,geq=$pattern" \
    -frames:v "$1" -c:v libx264 -threads 1 $3 -bsf:v h264_mp4toannexb -f h264 "$out/$2.tmp"
  mv "$out/$2.tmp" "$out/$2"
}
shape 150 long_gop.h264 "-profile:v baseline -g 90 -x264-params scenecut=0"
shape 120 intra_refresh.h264 "-x264-params intra-refresh=1:keyint=30:bframes=0"
shape 90 keyed.h264 "-profile:v baseline -g 30 -x264-params scenecut=0"
shape 60 four_slices.h264 "-profile:v baseline -g 30 -x264-params scenecut=0:slices=4"
ffmpeg -nostdin -loglevel error -y -f lavfi -i "nullsrc=s=320x240:r=30,format=yuv420p,geq=$pattern" \
  -frames:v 90 -c:v libx264 -threads 1 -x264-params bframes=3:keyint=30:scenecut=0 "$out/b_frames.tmp.mp4"
ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 "$out/b_frames.tmp.mp4" \
  | awk '{ printf "%d\n", $1 * 1000000 + 0.5 }' >"$out/b_frames.pts.tmp"
ffmpeg -nostdin -loglevel error -y -i "$out/b_frames.tmp.mp4" -c copy -bsf:v h264_mp4toannexb -f h264 "$out/b_frames.h264"
mv "$out/b_frames.pts.tmp" "$out/b_frames.pts"
rm "$out/b_frames.tmp.mp4"
