#!/bin/sh
# What the in-game overlay costs a frame: the real client under Xvfb with Mesa's software
# renderer over the generated hills map at 800 x 600, first with the overlay drawn, then with
# it hidden (the hide-HUD key, F6, pressed half-way). Mesa's HUD dumps one frames-per-second
# value a second; the seconds right after start-up and around the key press are left out.
# Usage: bench/hud_frame_rate.sh <run folder> [seconds per half]
set -e
run=$(cd "$1" && pwd)
half=${2:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$run" "$work/run"
mkdir -p "$work/hud"
sed -i "s/^xres *=.*/xres                           = 800/; s/^yres *=.*/yres                           = 600/" "$work/run/config.ini"
cat > "$work/drive.sh" <<EOS
#!/bin/sh
cd "$work/run"
GALLIUM_HUD=fps GALLIUM_HUD_DUMP_DIR="$work/hud" GALLIUM_HUD_PERIOD=1 ALSOFT_DRIVERS=null \
  ./gravelhorn maps/hills.vxl > "$work/out.txt" 2>&1 &
pid=\$!
sleep $half
window=\$(xdotool search --name Gravelhorn | head -n 1)
[ -n "\$window" ] && xdotool key --window "\$window" F6
sleep $half
kill \$pid
wait \$pid || true
EOS
chmod +x "$work/drive.sh"
xvfb-run -a -s "-screen 0 1024x768x24" "$work/drive.sh" 2>/dev/null
if [ ! -s "$work/hud/fps" ]; then
  echo "frame rate with and without the overlay: no samples (is the driver Mesa's llvmpipe?)"
  exit 0
fi
awk -v half="$half" '
  NR > 3 && NR < half - 1 { on += $1; n_on++ }
  NR > half + 1 { off += $1; n_off++ }
  END {
    if (!n_on || !n_off) { print "frame rate with and without the overlay: too few samples"; exit }
    a = on / n_on; b = off / n_off
    printf "frame rate, 800x600, overlay drawn: %.1f fps (%d samples)\n", a, n_on
    printf "frame rate, 800x600, overlay hidden: %.1f fps (%d samples)\n", b, n_off
    printf "overlay cost: %.1f %% of the frame rate\n", (b - a) / b * 100
  }' "$work/hud/fps"
