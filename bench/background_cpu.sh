#!/bin/sh
# How much of a core the real client uses in the background: over the generated hills map in
# its opening view, first on screen (for comparison), then with its window unmapped, as when
# it is minimised or on another desktop. Hidden, it should draw nothing and wait for events:
# the run fails when it takes 10 % of a core or more.
# Usage: bench/background_cpu.sh <run folder> [seconds]
set -e
run=$(cd "$1" && pwd)
seconds=${2:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$run" "$work/run"

cat > "$work/drive.sh" <<EOS
#!/bin/sh
cd "$work/run"
ALSOFT_DRIVERS=null ./gravelhorn maps/hills.vxl > "$work/out.txt" 2>&1 &
pid=\$!
ticks=\$(getconf CLK_TCK)
cpu() { awk '{ print \$14 + \$15 }' /proc/\$pid/stat; }
# Share of one core over $seconds seconds, in per cent.
measure() {
  before=\$(cpu)
  sleep $seconds
  after=\$(cpu)
  awk -v a="\$after" -v b="\$before" -v t="\$ticks" -v s=$seconds 'BEGIN { printf "%.1f", (a - b) / t / s * 100 }'
}
window=""
for i in \$(seq 1 300); do
  window=\$(xdotool search --onlyvisible --name Gravelhorn 2>/dev/null | head -n 1) && [ -n "\$window" ] && break
  sleep 0.2
done
[ -n "\$window" ] || { echo "no window"; kill \$pid; exit 1; }
sleep 5  # the map meshed and uploaded
shown=\$(measure)
xdotool windowunmap --sync "\$window"
sleep 1
hidden=\$(measure)
xdotool windowmap --sync "\$window"
kill \$pid
wait \$pid || true
echo "client CPU, on screen: \$shown % of a core; hidden: \$hidden % of a core (over $seconds s)"
awk -v h="\$hidden" 'BEGIN { exit !(h < 10) }' || { echo "hidden client uses 10 % of a core or more"; exit 1; }
EOS
chmod +x "$work/drive.sh" bench/background_cpu.sh 2>/dev/null || true
xvfb-run -a -s "-screen 0 1024x768x24" "$work/drive.sh"
