#!/bin/sh
# Resident memory of the real client under Xvfb with Mesa's software renderer: at the menus
# with no map, and with the generated hills map once every chunk is meshed and uploaded (the
# load ends with a full rebuild). VmRSS from /proc, after the client has run for a while, and
# the part of it that is the process's own (RssAnon: not pages of the driver's libraries
# shared with other programs); the figure with the map minus the one without is what the map
# costs.
# Usage: bench/memory.sh <run folder> [seconds]
set -e
run=$(cd "$1" && pwd)
seconds=${2:-12}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

measure() {  # label, client arguments
  label=$1
  shift
  rm -rf "$work/run"
  cp -r "$run" "$work/run"
  cat > "$work/drive.sh" <<EOS
#!/bin/sh
cd "$work/run"
ALSOFT_DRIVERS=null ./gravelhorn $* > "$work/out.txt" 2>&1 &
pid=\$!
sleep $seconds
grep -E '^(VmRSS|VmHWM|RssAnon)' /proc/\$pid/status > "$work/status" || true
kill \$pid
wait \$pid || true
EOS
  chmod +x "$work/drive.sh"
  xvfb-run -a -s "-screen 0 1024x768x24" "$work/drive.sh" 2>/dev/null
  awk -v label="$label" '/^VmRSS/ { rss = $2 } /^VmHWM/ { peak = $2 } /^RssAnon/ { own = $2 }
    END { if (rss) printf "resident memory, %s: %.1f MiB (own %.1f MiB, peak %.1f MiB)\n", label, rss / 1024, own / 1024, peak / 1024;
          else printf "resident memory, %s: not measured\n", label }' "$work/status"
}

measure "no map" ""
measure "hills map loaded" maps/hills.vxl
