#!/bin/sh
# Frame rate of the real client under Xvfb with Mesa's software renderer over the generated
# hills map, in its opening view (first person at the map centre). Side by side: chunks drawn
# whole (GRAVELHORN_WHOLE_CHUNKS=1, each in one call as before face groups; the held tool still
# drawn first and the frame still handed over in parts) and by face groups; at 800 x 600 and
# 1024 x 768; on every core and pinned to two (taskset -c 0,1). Mesa's HUD dumps
# one frames-per-second value a second; the first seconds (start-up, meshing) are left out.
# Usage: bench/frame_rate.sh <run folder> [seconds]
set -e
run=$(cd "$1" && pwd)
seconds=${2:-12}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

measure() {  # mesher (0 per-block, 1 greedy), width, height, pinning ("all" or "two"), whole (0/1)
  mesher=$1 width=$2 height=$3 pinning=$4 whole=$5
  rm -rf "$work/run" "$work/hud"
  cp -r "$run" "$work/run"
  mkdir -p "$work/hud"
  sed -i "s/^greedy_meshing *=.*/greedy_meshing                 = $mesher/; s/^xres *=.*/xres                           = $width/; s/^yres *=.*/yres                           = $height/" "$work/run/config.ini"
  pin=""
  [ "$pinning" = two ] && pin="taskset -c 0,1"
  cat > "$work/drive.sh" <<EOS
#!/bin/sh
cd "$work/run"
GRAVELHORN_WHOLE_CHUNKS=$whole GALLIUM_HUD=fps GALLIUM_HUD_DUMP_DIR="$work/hud" GALLIUM_HUD_PERIOD=1 ALSOFT_DRIVERS=null \
  $pin ./gravelhorn maps/hills.vxl > "$work/out.txt" 2>&1 &
pid=\$!
sleep $seconds
kill \$pid
wait \$pid || true
EOS
  chmod +x "$work/drive.sh"
  xvfb-run -a -s "-screen 0 1024x768x24" "$work/drive.sh" 2>/dev/null
  name=$([ "$mesher" = 1 ] && echo greedy || echo per-block)
  how=$([ "$whole" = 1 ] && echo "whole chunks" || echo "face groups ")
  cores=$([ "$pinning" = two ] && echo "two cores" || echo "all cores")
  if [ -s "$work/hud/fps" ]; then
    awk -v label="$name, $how, ${width}x${height}, $cores" 'NR > 3 { sum += $1; n++ } END { if (n) printf "frame rate, %s: %.1f fps (%d samples)\n", label, sum / n, n }' "$work/hud/fps"
  else
    echo "frame rate, $name, $how, ${width}x${height}, $cores: no samples (is the driver Mesa's llvmpipe?)"
  fi
}

for size in "800 600" "1024 768"; do
  for pinning in all two; do
    for whole in 1 0; do
      measure 0 $size $pinning $whole
    done
  done
done
measure 1 800 600 all 1
measure 1 800 600 all 0
