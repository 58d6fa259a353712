#!/bin/sh
# The frame budget of the real client under Xvfb with Mesa's software renderer, pinned to two
# cores (taskset -c 0,1) as on a modest laptop, at 800 x 600 and 1024 x 768:
#   - frames a second in the opening view of the hills map (first person at the map centre);
#   - frames a second joined to the scripted test server alone and with a crowd of 31 players
#     standing in view, and what the players add to a frame;
#   - the chunk quads submitted in the opening view and those that show a pixel
#     (GRAVELHORN_QUAD_STATS=1, counted by drawing every quad in a colour of its own);
#   - the main thread's time in the player pass with the 31 players (GRAVELHORN_PLAYER_PASS_TIME=1),
#     drawn in one call and, for comparison, one model after the other
#     (GRAVELHORN_MODELS_ONE_BY_ONE=1);
#   - the OpenGL calls a frame in the opening view and with the 31 players, counted by a
#     library preloaded into the client (bench/gl_calls.sh).
# Builds that do not count something say so.
# Given a second build folder (e.g. one of an older commit), every measurement is taken for
# both, one after the other, in each of `rounds` rounds, so that the load of a shared machine
# falls on both alike; the medians are printed side by side.
# Usage: bench/frame_budget.sh <build folder> [<other build folder>] [rounds] [seconds]
set -e
new=$(cd "$1" && pwd)
old=""
if [ -n "$2" ] && [ -d "$2" ]; then old=$(cd "$2" && pwd); fi
rounds=${3:-3}
seconds=${4:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
port=$((33500 + $$ % 400))
here=$(cd "$(dirname "$0")" && pwd)
counter=$(sh "$here/gl_calls.sh" "$work/gl_calls" 2>/dev/null || true)

# Runs the client of build $1 at $2 x $3: crowd $4 ("map" for the map file's opening view),
# extra environment $5; prints the mean of the frames-a-second samples of the last seconds,
# or with $6 = quads, calls or pass the last quad count, GL call count or player pass time.
measure() {
  build=$1 width=$2 height=$3 crowd=$4 extra=$5 what=${6:-fps}
  rm -rf "$work/run" "$work/hud"
  cp -r "$build/run" "$work/run"
  mkdir -p "$work/hud"
  sed -i "s/^xres *=.*/xres                           = $width/; s/^yres *=.*/yres                           = $height/" "$work/run/config.ini"
  if [ "$crowd" = map ]; then
    start_peer=":"
    args="maps/hills.vxl"
    join=":"
  else
    start_peer="\"$build/tests/peer/gravelhorn_test_peer\" --port $port --crowd $crowd \"$work/run/maps/hills.vxl\" > \"$work/peer.txt\" 2>&1 & peer=\$!; sleep 0.5"
    args="-aos://127.0.0.1:$port"
    join="sleep 6; window=\$(xdotool search --name Gravelhorn | head -n 1); if [ -n \"\$window\" ]; then xdotool key --window \"\$window\" 1; sleep 0.5; xdotool key --window \"\$window\" 1; fi"
  fi
  cat > "$work/drive.sh" <<EOS
#!/bin/sh
peer=""
$start_peer
cd "$work/run"
env $extra GALLIUM_HUD=fps GALLIUM_HUD_DUMP_DIR="$work/hud" GALLIUM_HUD_PERIOD=1 ALSOFT_DRIVERS=null \
  taskset -c 0,1 ./gravelhorn $args > "$work/out.txt" 2>&1 &
pid=\$!
$join
sleep 4
sleep $seconds
kill \$pid \$peer 2>/dev/null
wait \$pid || true
EOS
  chmod +x "$work/drive.sh"
  xvfb-run -a -s "-screen 0 1024x768x24" "$work/drive.sh" 2>/dev/null
  case $what in
    quads) grep 'Chunk quads:' "$work/out.txt" | tail -n 1 | sed 's/.*Chunk quads: //' || true; return ;;
    calls) grep 'GL calls a frame:' "$work/out.txt" | tail -n 1 | sed 's/.*: //' || true; return ;;
    pass) grep 'Player pass:' "$work/out.txt" | tail -n 1 | sed 's/.*Player pass: //' || true; return ;;
  esac
  if [ -s "$work/hud/fps" ]; then
    tail -n "$((seconds - 1))" "$work/hud/fps" | awk '{ sum += $1; n++ } END { if (n) printf "%.1f\n", sum / n }'
  else
    echo 0
  fi
}

median() {  # the numbers on standard input
  sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

builds="new"
[ -n "$old" ] && builds="old new"
for size in "800 600" "1024 768"; do
  set -- $size
  w=$1 h=$2
  for b in $builds; do
    dir=$new
    [ "$b" = old ] && dir=$old
    measure "$dir" "$w" "$h" map "GRAVELHORN_QUAD_STATS=1" quads > "$work/quads-$b-$w"
    if [ -n "$counter" ]; then
      measure "$dir" "$w" "$h" map "LD_PRELOAD=$counter" calls > "$work/calls-view-$b-$w"
      measure "$dir" "$w" "$h" 31 "LD_PRELOAD=$counter" calls > "$work/calls-crowd-$b-$w"
    fi
    measure "$dir" "$w" "$h" 31 "GRAVELHORN_PLAYER_PASS_TIME=1" pass > "$work/pass-$b-$w"
    measure "$dir" "$w" "$h" 31 "GRAVELHORN_PLAYER_PASS_TIME=1 GRAVELHORN_MODELS_ONE_BY_ONE=1" pass > "$work/pass1-$b-$w"
  done
  r=0
  while [ "$r" -lt "$rounds" ]; do
    for b in $builds; do
      dir=$new
      [ "$b" = old ] && dir=$old
      measure "$dir" "$w" "$h" map "" >> "$work/view-$b-$w"
      measure "$dir" "$w" "$h" 0 "" >> "$work/alone-$b-$w"
      measure "$dir" "$w" "$h" 31 "" >> "$work/crowd-$b-$w"
    done
    r=$((r + 1))
  done
  for b in $builds; do
    view=$(median < "$work/view-$b-$w")
    alone=$(median < "$work/alone-$b-$w")
    crowd=$(median < "$work/crowd-$b-$w")
    quads=$(cat "$work/quads-$b-$w")
    [ -z "$quads" ] && quads="not counted by this build"
    label=$([ "$b" = old ] && echo "other" || echo "this ")
    echo "${w}x${h}, two cores, $label build: opening view $view fps; joined alone $alone fps, with 31 players $crowd fps"
    awk -v a="$alone" -v c="$crowd" -v l="$label" -v s="${w}x${h}" 'BEGIN { if (a > 0 && c > 0) printf "%s, two cores, %s build: 31 players add %.1f ms a frame\n", s, l, 1000 / c - 1000 / a }'
    echo "${w}x${h}, $label build: chunk quads in the opening view: $quads"
    calls_view=$(cat "$work/calls-view-$b-$w" 2>/dev/null)
    calls_crowd=$(cat "$work/calls-crowd-$b-$w" 2>/dev/null)
    echo "${w}x${h}, $label build: GL calls a frame: opening view ${calls_view:-not counted}, with 31 players ${calls_crowd:-not counted}"
    pass=$(cat "$work/pass-$b-$w")
    pass1=$(cat "$work/pass1-$b-$w")
    echo "${w}x${h}, two cores, $label build: player pass with 31 players: ${pass:-not timed by this build}; one model after the other: ${pass1:-not timed by this build}"
  done
done
