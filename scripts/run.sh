#!/bin/sh
# Installs what is missing, builds, and starts the programmer beside the panel
# simulator: the simulator takes the port that the database names (COM1 on a
# first start) unless that port is already linked to a real device. Type "k"
# and Enter in this terminal to present a key to the simulated reader.
# Closing the programmer stops the simulator.
set -e
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
. scripts/lib.sh
sh scripts/deps.sh
# Only what runs here: the programmer and the simulator (scripts/test.sh
# builds everything else).
lavron3_configure build
lavron3_build build lavron3 lavron3-panel-sim
bin="$root/build/bin"

# The port the programmer will open: ComPort in the database, else 1.
port=1
if [ -f "$bin/VavoVedi3_F.dat" ]; then
  stored=$(grep -a -m1 '^ComPort=' "$bin/VavoVedi3_F.dat" | tr -dc '0-9' || true)
  [ -n "$stored" ] && port=$stored
fi

exec 3<&0   # the simulator reads the terminal for key presentations
"$bin/lavron3-panel-sim" --port "$port" <&3 &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT INT TERM
lavron3_wait_until '[ -e "$bin/ports/COM$port" ] || ! kill -0 $sim 2>/dev/null' 50 || true
kill -0 $sim 2>/dev/null || echo "The panel simulator did not start; starting the programmer alone."

if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ] && [ -z "$QT_QPA_PLATFORM" ]; then
  echo "No display: the programmer runs on Qt's offscreen platform."
  export QT_QPA_PLATFORM=offscreen
fi
"$bin/lavron3"
