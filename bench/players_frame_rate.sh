#!/bin/sh
# What drawing other players costs a frame: the real client under Xvfb with Mesa's software
# renderer at 800 x 600 joins the scripted test server on the hills map, once alone and once
# with a crowd of 31 players in both teams standing in rows 6 to 15 blocks in front of it, all
# in view. Mesa's HUD dumps one frames-per-second value a second; only the seconds after the
# team and gun are chosen count.
# Usage: bench/players_frame_rate.sh <build folder> [seconds]
set -e
build=$(cd "$1" && pwd)
seconds=${2:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
port=$((33000 + $$ % 500))

measure() {  # crowd size
  crowd=$1
  rm -rf "$work/run" "$work/hud"
  cp -r "$build/run" "$work/run"
  mkdir -p "$work/hud"
  sed -i "s/^xres *=.*/xres                           = 800/; s/^yres *=.*/yres                           = 600/" "$work/run/config.ini"
  cat > "$work/drive.sh" <<EOS
#!/bin/sh
"$build/tests/peer/gravelhorn_test_peer" --port $port --crowd $crowd "$work/run/maps/hills.vxl" > "$work/peer.txt" 2>&1 &
peer=\$!
sleep 0.5
cd "$work/run"
GALLIUM_HUD=fps GALLIUM_HUD_DUMP_DIR="$work/hud" GALLIUM_HUD_PERIOD=1 ALSOFT_DRIVERS=null \
  ./gravelhorn -aos://127.0.0.1:$port > "$work/out.txt" 2>&1 &
pid=\$!
sleep 6
window=\$(xdotool search --name Gravelhorn | head -n 1)
if [ -n "\$window" ]; then
  xdotool key --window "\$window" 1; sleep 0.5; xdotool key --window "\$window" 1
fi
sleep 3
date +%s > "$work/from"
sleep $seconds
kill \$pid \$peer
wait \$pid || true
EOS
  chmod +x "$work/drive.sh"
  start=$(date +%s)
  xvfb-run -a -s "-screen 0 1024x768x24" "$work/drive.sh" 2>/dev/null
  if [ ! -s "$work/hud/fps" ]; then
    echo "frame rate, $crowd other players: no samples (is the driver Mesa's llvmpipe?)" >&2
    return
  fi
  # The samples of the measured seconds: the last ones, one a second.
  tail -n "$((seconds - 1))" "$work/hud/fps" | awk '{ sum += $1; n++ } END { if (n) printf "%.2f\n", sum / n }'
}

alone=$(measure 0)
crowd=$(measure 31)
echo "frame rate, 800x600, alone: $alone fps; with 31 other players in view: $crowd fps"
awk -v a="$alone" -v c="$crowd" 'BEGIN { if (a > 0 && c > 0) printf "31 player models add %.2f ms a frame\n", 1000 / c - 1000 / a }'
