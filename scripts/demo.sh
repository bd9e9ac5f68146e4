#!/usr/bin/env bash
# The main job: installs what is missing, builds, starts the device simulator (an NTB with an HQ-3
# sensor) on a pseudo-terminal, updates the simulated sensor with the built-in firmware image
# in the updater's window (with a display) or through corvbsl-cli (without one), and prints the
# result with the simulator's report.
#
#   CORV_DEMO_PACED=1 scripts/demo.sh   moves the bytes at the real 9600 baud (about a minute)
#   CORV_DEMO_CLI=1 scripts/demo.sh     uses the command line even where a display is available
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build

corvsim=build/sim/corvsim
cli=build/src/corvbsl-cli
work=$(mktemp -d)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The sensor as it comes to the bench: address 3, its serial number and calibration. The update
# erases them with the old firmware; the updater saves them first and writes them back.
address=3
serial="HQ3-104711"
calibration="0.500 -1.000000e+03 1.000000e+02 0.000000e+00 4.0 7.0"
sim_args=(--quiet --report "$work/report.json" --address "$address" --serial "$serial" --x4 "$calibration")
if [ "${CORV_DEMO_PACED:-0}" = 1 ]; then
  sim_args+=(--baud-pacing --device-times)
fi

"$corvsim" "${sim_args[@]}" >"$work/port" &
sim_pid=$!
port=""
for _ in $(seq 1 50); do
  port=$(head -n 1 "$work/port" 2>/dev/null || true)
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "demo: the simulator did not start" >&2
  exit 1
fi
echo "Simulated NTB with an HQ-3 sensor (address $address, serial number $serial) on $port"
echo

# ---- The window or the command line ------------------------------------------------------------
# Where a display is available the updater's window opens with the simulated port in its list and
# selected: press Start, watch the update, close the window. Without a display (or with
# CORV_DEMO_CLI=1) the command line does the same update.
gui=build/src/corvbsl
run_update() {
  if [ "${CORV_DEMO_CLI:-0}" != 1 ] && [ -x "$gui" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
    # A settings store of the demo's own names the simulated port as the remembered one, so the
    # user's own settings stay untouched; the port joins the list through CORVBSL_EXTRA_PORTS.
    mkdir -p "$work/config/Corvane Devices, Inc"
    printf '[General]\nCommPort=%s\nFindAllComms=false\n' "$port" \
      >"$work/config/Corvane Devices, Inc/CorvBSL.conf"
    echo "The updater's window is open on $port: press Start, then close the window when it is done."
    # The demo asks no web host: the version check after start-up finds nothing on 127.0.0.1:1.
    XDG_CONFIG_HOME="$work/config" CORVBSL_EXTRA_PORTS="$port" CORVBSL_WEB_HOST="http://127.0.0.1:1" "$gui"
  else
    "$cli" update --port "$port"
  fi
}
# --------------------------------------------------------------------------------------------------

set +e
run_update
status=$?
set -e

# Stop the simulator; it writes its report as it ends.
kill -TERM "$sim_pid"
wait "$sim_pid" || true
sim_pid=""

echo
echo "updater exit status: $status"
report_ok=0
python3 - "$work/report.json" "$address" "$serial" "$calibration" <<'EOF' || report_ok=1
import json, sys
report_path, address, serial, calibration = sys.argv[1:5]
r = json.load(open(report_path))
s, f, t = r["sensor"], r["flash"], r["traffic"]
print("Simulator report:")
print("  flash CRC     computed 0x%04X, stored 0x%04X: %s" % (
    f["crcComputed"], f["crcStored"], "matches (Code Good)" if f["crcMatches"] else "MISMATCH (Code Corrupt)"))
print("  programming   %d segments erased, %d blocks written, %d restart(s)" % (
    t["segmentsErased"], t["blocksWritten"], t["restarts"]))
checks = [("address", s["address"], address), ("serial number", s["serialNumber"], serial),
          ("calibration", s["calibrationX4"], calibration)]
restored = True
for name, now, before in checks:
    same = now == before
    restored = restored and same
    print("  %-13s %s%s" % (name, now, "" if same else "   (was %s)" % before))
print("  sensor type   %s, firmware version %s" % (s["type"], s["version"]))
print("Settings restored: %s" % ("yes" if restored else "NO"))
sys.exit(0 if restored and f["crcMatches"] else 1)
EOF
if [ "$status" -ne 0 ] || [ "$report_ok" -ne 0 ]; then
  exit 1
fi
