#!/bin/sh
# Frame rate of the real client under Xvfb with Mesa's software renderer, at 800 x 600 over
# the generated hills map, once per mesher. Mesa's HUD dumps one frames-per-second value a
# second; the first seconds (start-up, meshing) are left out of the average.
# Usage: bench/frame_rate.sh <run folder> [seconds]
set -e
run=$(cd "$1" && pwd)
seconds=${2:-12}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for mesher in 0 1; do
  rm -rf "$work/run" "$work/hud"
  cp -r "$run" "$work/run"
  mkdir -p "$work/hud"
  sed -i "s/^greedy_meshing *=.*/greedy_meshing                 = $mesher/; s/^xres *=.*/xres                           = 800/; s/^yres *=.*/yres                           = 600/" "$work/run/config.ini"
  cat > "$work/drive.sh" <<EOS
#!/bin/sh
cd "$work/run"
GALLIUM_HUD=fps GALLIUM_HUD_DUMP_DIR="$work/hud" GALLIUM_HUD_PERIOD=1 ALSOFT_DRIVERS=null \
  ./gravelhorn maps/hills.vxl > "$work/out.txt" 2>&1 &
pid=\$!
sleep $seconds
kill \$pid
wait \$pid || true
EOS
  chmod +x "$work/drive.sh"
  xvfb-run -a -s "-screen 0 1024x768x24" "$work/drive.sh" 2>/dev/null
  name=$([ "$mesher" = 1 ] && echo greedy || echo per-block)
  if [ -s "$work/hud/fps" ]; then
    awk -v name="$name" 'NR > 3 { sum += $1; n++ } END { if (n) printf "frame rate, %s mesher, 800x600 over hills: %.1f fps (%d samples)\n", name, sum / n, n }' "$work/hud/fps"
  else
    echo "frame rate, $name mesher: no samples (is the driver Mesa's llvmpipe?)"
  fi
done
