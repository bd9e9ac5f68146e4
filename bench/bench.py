#!/usr/bin/env python3
"""Update-time benchmark: how close a whole update comes to what the line and the protocol allow.

Runs whole updates of the built-in image through corvbsl-cli against corvsim with the modelled
device times really waited, with the line paced at 9600 baud and without pacing, several times each.
For every run it compares the wall time of the corvbsl-cli process with the floor:

  paced:    line bytes both ways x 10 bits / 9600 baud + prescribed waits + modelled device time
  unpaced:  prescribed waits + modelled device time

The prescribed waits are the DelayMs total the host reports itself (CORVBSL_STATS_FILE); the bytes,
commands and device time come from the simulator's report. Host CPU time and peak resident memory
are those of the corvbsl-cli process, taken from the kernel when it is reaped (wait4).

Bench mode (--mode bench): the factory bench, 1, 4 and 8 simulated sensors at 9600 baud with
pacing, each its own corvsim process with its own serial number, address and calibration, updated by
one corvbsl-cli with one --port per sensor. Targets: the bench of 8 within 1.05 x the wall time of
one sensor, host CPU at most 2 % of one core per port, peak memory at most 30 MB + 3 MB per port, and
every simulator ends with good code and its own settings (a settings cross-talk fails the run).

The window mode runs paced updates through the real window instead (corvbench-window, offscreen),
alternately without and with the About box held open for --modal-seconds during the flash write,
and compares the wall times of the two kinds of driver process; the driver itself reports the
longest stall of the window's event loop during each run (a 10 ms timer's largest gap).

Usage: bench/bench.py [--build DIR] [--runs N] [--mode paced|unpaced|both|bench|window]
                      [--modal-seconds S] [--out FILE]
"""

import argparse
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

BAUD = 9600
BITS_PER_BYTE = 10
TARGET_RATIO = {"paced": 1.05, "unpaced": 1.10}
TARGET_CPU_SHARE = 0.02
TARGET_RSS_MB = 30.0
# Window mode: a run with a box open takes at most this much longer than one without, and the
# window's event loop never stalls longer than this.
TARGET_MODAL_RATIO = 1.02
TARGET_MAX_STALL_MS = 50
UPDATE_TIMEOUT_S = 600

# The sensor as it comes to the bench (the same one the demo updates).
SENSOR_ARGS = ["--address", "3", "--serial", "HQ3-104711",
               "--x4", "0.500 -1.000000e+03 1.000000e+02 0.000000e+00 4.0 7.0"]


BENCH_SIZES = [1, 4, 8]
TARGET_BENCH_RATIO = 1.05
TARGET_RSS_BASE_MB = 30.0
TARGET_RSS_PER_PORT_MB = 3.0


def bench_sensor(i):
    """The settings of bench sensor i: every one different, so cross-talk shows."""
    return {"address": "%d" % (i + 1), "serial": "BENCH-%03d" % (i + 1),
            "x4": "%d.250 -1.000000e+03 1.000000e+02 0.000000e+00 4.0 %d.0" % (i + 1, i + 7)}


def start_simulator(corvsim, work, paced, sensor_args=None, name="report.json"):
    report = os.path.join(work, name)
    args = [corvsim, "--quiet", "--report", report, "--device-times"] + (sensor_args or SENSOR_ARGS)
    if paced:
        args.append("--baud-pacing")
    sim = subprocess.Popen(args, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
    port = sim.stdout.readline().strip()
    if not port:
        sim.kill()
        sim.wait()
        raise RuntimeError("the simulator did not start")
    return sim, port, report


def stop_simulator(sim, report):
    sim.send_signal(signal.SIGTERM)
    try:
        sim.wait(timeout=30)
    except subprocess.TimeoutExpired:
        sim.kill()
        sim.wait()
        raise RuntimeError("the simulator did not stop")
    with open(report) as f:
        return json.load(f)


def run_update(cli, port, work):
    """Runs one update; returns (exit status, wall s, rusage of the child, host figures)."""
    return run_cli(cli, ["update", "--port", port, "--yes"], work)


def run_cli(cli, cli_args, work):
    """Runs corvbsl-cli with cli_args; returns (exit status, wall s, rusage of the child, host figures)."""
    stats_path = os.path.join(work, "stats.json")
    env = dict(os.environ)
    env["XDG_DATA_HOME"] = os.path.join(work, "data")
    env["CORVBSL_STATS_FILE"] = stats_path
    env.pop("CORVBSL_EXTRA_PORTS", None)
    out = os.open(os.path.join(work, "cli.out"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    null = os.open(os.devnull, os.O_RDONLY)
    actions = [(os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, out, 1),
               (os.POSIX_SPAWN_DUP2, out, 2)]
    start = time.monotonic()
    pid = os.posix_spawn(cli, [cli] + cli_args, env, file_actions=actions)
    os.close(out)
    os.close(null)
    # A hung update must not hang the benchmark.
    watchdog = threading.Timer(UPDATE_TIMEOUT_S, lambda: os.kill(pid, signal.SIGKILL))
    watchdog.start()
    _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - start
    watchdog.cancel()
    code = os.waitstatus_to_exitcode(status)
    host = {}
    if os.path.exists(stats_path):
        with open(stats_path) as f:
            host = json.load(f)
    return code, wall, usage, host


def measure(cli, corvsim, mode, number):
    paced = mode == "paced"
    with tempfile.TemporaryDirectory(prefix="corvbench-") as work:
        sim, port, report_path = start_simulator(corvsim, work, paced)
        try:
            code, wall, usage, host = run_update(cli, port, work)
        finally:
            report = stop_simulator(sim, report_path)
        if code != 0 or "protocolDelayTotalMs" not in host:
            with open(os.path.join(work, "cli.out")) as f:
                tail = f.read()[-2000:]
            raise RuntimeError("%s run %d: corvbsl-cli ended with %d\n%s" % (mode, number, code, tail))

    traffic, timing = report["traffic"], report["timing"]
    if not report["flash"]["crcMatches"]:
        raise RuntimeError("%s run %d: the simulated flash does not hold the image" % (mode, number))
    bytes_to_device, bytes_to_host = traffic["bytesIn"], traffic["bytesOut"]
    line_ms = (bytes_to_device + bytes_to_host) * BITS_PER_BYTE * 1000.0 / BAUD
    waits_ms = float(host["protocolDelayTotalMs"])
    device_ms = float(timing["deviceMs"])
    floor_ms = waits_ms + device_ms + (line_ms if paced else 0.0)
    cpu_s = usage.ru_utime + usage.ru_stime
    return {
        "mode": mode,
        "run": number,
        "wallS": round(wall, 3),
        "floorS": round(floor_ms / 1000.0, 3),
        "ratio": round(wall * 1000.0 / floor_ms, 4),
        "lineS": round(line_ms / 1000.0, 3) if paced else 0.0,
        "prescribedWaitsS": round(waits_ms / 1000.0, 3),
        "deviceS": round(device_ms / 1000.0, 3),
        "bytesToDevice": bytes_to_device,
        "bytesToHost": bytes_to_host,
        "commands": sum(1 for c in report["commands"] if not c.startswith("line ")),
        "retries": host.get("retries", 0),
        "hostCpuS": round(cpu_s, 3),
        "hostCpuShare": round(cpu_s / wall, 5),
        "peakRssMB": round(usage.ru_maxrss / 1024.0, 2),
    }


def measure_bench(cli, corvsim, size):
    """One bench of `size` paced sensors updated at once; returns its figures."""
    with tempfile.TemporaryDirectory(prefix="corvbench-") as work:
        sims = []
        try:
            for i in range(size):
                s = bench_sensor(i)
                args = ["--address", s["address"], "--serial", s["serial"], "--x4", s["x4"]]
                sims.append(start_simulator(corvsim, work, True, args, "report-%d.json" % i))
            cli_args = ["update", "--yes"]
            for _, port, _ in sims:
                cli_args += ["--port", port]
            code, wall, usage, _ = run_cli(cli, cli_args, work)
        finally:
            reports = []
            for sim, _, report_path in sims:
                reports.append(stop_simulator(sim, report_path))
        if code != 0:
            with open(os.path.join(work, "cli.out")) as f:
                tail = f.read()[-3000:]
            raise RuntimeError("bench of %d: corvbsl-cli ended with %d\n%s" % (size, code, tail))
    for i, report in enumerate(reports):
        want, got = bench_sensor(i), report["sensor"]
        if not report["flash"]["crcMatches"]:
            raise RuntimeError("bench of %d: sensor %d does not hold the image" % (size, i + 1))
        if (got["address"], got["serialNumber"], got["calibrationX4"]) != (want["address"], want["serial"], want["x4"]):
            raise RuntimeError("bench of %d: sensor %d ended with the settings %s, not its own %s" % (
                size, i + 1, (got["address"], got["serialNumber"], got["calibrationX4"]), want))
    cpu_s = usage.ru_utime + usage.ru_stime
    return {"ports": size, "wallS": round(wall, 3), "hostCpuS": round(cpu_s, 3),
            "hostCpuSharePerPort": round(cpu_s / wall / size, 5),
            "peakRssMB": round(usage.ru_maxrss / 1024.0, 2)}


def run_bench_mode(cli, corvsim, runs):
    """The bench sizes, `runs` times each; prints and returns the medians and the verdicts."""
    print("%-8s %8s %8s %8s %11s %8s %10s" % ("ports", "wall s", "x one", "cpu s", "cpu %/port", "RSS MB",
                                             "RSS limit"))
    result = {}
    for size in BENCH_SIZES:
        figures = [measure_bench(cli, corvsim, size) for _ in range(runs)]
        median = {k: statistics.median(f[k] for f in figures) for k in figures[0]}
        result[size] = {"runs": figures, "median": median}
    one = result[1]["median"]["wallS"]
    all_met = True
    for size in BENCH_SIZES:
        m = result[size]["median"]
        m["ratioToOne"] = round(m["wallS"] / one, 4)
        limit = TARGET_RSS_BASE_MB + TARGET_RSS_PER_PORT_MB * size
        met = {"ratioToOne": m["ratioToOne"] <= TARGET_BENCH_RATIO,
               "hostCpuSharePerPort": m["hostCpuSharePerPort"] <= TARGET_CPU_SHARE,
               "peakRss": m["peakRssMB"] <= limit}
        result[size]["targetsMet"] = met
        all_met = all_met and all(met.values())
        print("%-8d %8.2f %8.3f %8.2f %11.3f %8.1f %10.0f  %s" % (
            size, m["wallS"], m["ratioToOne"], m["hostCpuS"], m["hostCpuSharePerPort"] * 100, m["peakRssMB"],
            limit, ", ".join("%s %s" % (k, "met" if v else "MISSED") for k, v in met.items())), flush=True)
    return {str(k): v for k, v in result.items()}, all_met


def run_window(driver, port, work, modal_seconds):
    """Runs one update through the window driver; returns (exit status, wall s, rusage, figures)."""
    figures_path = os.path.join(work, "window.json")
    env = dict(os.environ)
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"):
        folder = os.path.join(work, name.lower())
        os.makedirs(folder, mode=0o700, exist_ok=True)
        env[name] = folder
    env["QT_QPA_PLATFORM"] = "offscreen"
    env["CORVBSL_EXTRA_PORTS"] = port
    env["CORVBSL_WEB_HOST"] = "http://127.0.0.1:1"  # the start-up version check stays on loopback
    out = os.open(os.path.join(work, "window.out"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    null = os.open(os.devnull, os.O_RDONLY)
    actions = [(os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, out, 1),
               (os.POSIX_SPAWN_DUP2, out, 2)]
    args = [driver, "--port", port, "--out", figures_path]
    if modal_seconds > 0:
        args += ["--modal-seconds", str(modal_seconds)]
    start = time.monotonic()
    pid = os.posix_spawn(driver, args, env, file_actions=actions)
    os.close(out)
    os.close(null)
    watchdog = threading.Timer(UPDATE_TIMEOUT_S, lambda: os.kill(pid, signal.SIGKILL))
    watchdog.start()
    _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - start
    watchdog.cancel()
    figures = {}
    if os.path.exists(figures_path):
        with open(figures_path) as f:
            figures = json.load(f)
    return os.waitstatus_to_exitcode(status), wall, usage, figures


def measure_window(driver, corvsim, modal_seconds, number):
    kind = "box %ds" % modal_seconds if modal_seconds > 0 else "no box"
    with tempfile.TemporaryDirectory(prefix="corvbench-") as work:
        sim, port, report_path = start_simulator(corvsim, work, True)
        try:
            code, wall, usage, figures = run_window(driver, port, work, modal_seconds)
        finally:
            report = stop_simulator(sim, report_path)
        if code != 0 or "maxEventGapMs" not in figures:
            with open(os.path.join(work, "window.out")) as f:
                tail = f.read()[-2000:]
            raise RuntimeError("window %s run %d: corvbench-window ended with %d\n%s" % (kind, number, code, tail))
    if not report["flash"]["crcMatches"]:
        raise RuntimeError("window %s run %d: the simulated flash does not hold the image" % (kind, number))
    if modal_seconds > 0 and (not figures["modalOpened"] or figures["modalHeldS"] < modal_seconds - 0.5):
        raise RuntimeError("window %s run %d: the box was not held open" % (kind, number))
    return {
        "kind": kind,
        "run": number,
        "wallS": round(wall, 3),
        "runS": figures["runS"],
        "maxEventGapMs": figures["maxEventGapMs"],
        "maxEventGapAtS": figures["maxEventGapAtS"],
        "gapsOver20Ms": figures["gapsOver20Ms"],
        "ticks": figures["ticks"],
        "modalHeldS": figures["modalHeldS"],
        "progressAtModalOpen": figures["progressAtModalOpen"],
        "progressAtModalClose": figures["progressAtModalClose"],
        "hostCpuS": round(usage.ru_utime + usage.ru_stime, 3),
        "peakRssMB": round(usage.ru_maxrss / 1024.0, 2),
    }


def window_main(args, result):
    driver = os.path.join(args.build, "bench", "corvbench-window")
    corvsim = os.path.join(args.build, "sim", "corvsim")
    for program in (driver, corvsim):
        if not os.access(program, os.X_OK):
            raise RuntimeError("%s is missing; build corvbench-window and corvsim first" % program)
    result["targets"] = {"modalRatio": TARGET_MODAL_RATIO, "maxStallMs": TARGET_MAX_STALL_MS}
    print("%-14s %8s %8s %8s %8s %6s %8s %10s %6s %7s" % (
        "", "wall s", "run s", "stall ms", "stall at", ">20ms", "box s", "bar in box", "cpu s", "RSS MB"))
    runs = {"plain": [], "modal": []}
    # Alternating, so a change of load on the machine weighs on both kinds alike.
    for number in range(1, args.runs + 1):
        for key, seconds in (("plain", 0), ("modal", args.modal_seconds)):
            f = measure_window(driver, corvsim, seconds, number)
            runs[key].append(f)
            bar = ("%d->%d" % (f["progressAtModalOpen"], f["progressAtModalClose"])) if seconds else "-"
            print("%-14s %8.2f %8.2f %8d %8.1f %6d %8.1f %10s %6.2f %7.1f" % (
                "%s %d" % (f["kind"], number), f["wallS"], f["runS"], f["maxEventGapMs"],
                f["maxEventGapAtS"], f["gapsOver20Ms"], f["modalHeldS"], bar, f["hostCpuS"],
                f["peakRssMB"]), flush=True)
    plain = statistics.median(r["wallS"] for r in runs["plain"])
    modal = statistics.median(r["wallS"] for r in runs["modal"])
    stall = max(r["maxEventGapMs"] for r in runs["plain"] + runs["modal"])
    ratio = modal / plain
    met = {"modalRatio": ratio <= TARGET_MODAL_RATIO, "maxStall": stall <= TARGET_MAX_STALL_MS}
    print("median wall: %.2f s without the box, %.2f s with it held %ds: ratio %.4f; longest stall "
          "%d ms; targets %s" % (plain, modal, args.modal_seconds, ratio, stall,
                                 ", ".join("%s %s" % (k, "met" if v else "MISSED") for k, v in met.items())))
    result["window"] = {"runs": runs["plain"] + runs["modal"], "medianWallPlainS": round(plain, 3),
                        "medianWallModalS": round(modal, 3), "modalRatio": round(ratio, 4),
                        "maxStallMs": stall, "targetsMet": met}
    return all(met.values())


FIELDS = [("wallS", "wall s", "%8.2f"), ("floorS", "floor s", "%8.2f"), ("ratio", "ratio", "%6.3f"),
          ("bytesToDevice", "to dev", "%7d"), ("bytesToHost", "to host", "%7d"),
          ("commands", "cmds", "%5d"), ("retries", "retry", "%5d"), ("hostCpuS", "cpu s", "%6.2f"),
          ("hostCpuShare", "cpu %", "%6.2f"), ("peakRssMB", "RSS MB", "%6.1f")]


def row(label, figures):
    cells = []
    for key, _, fmt in FIELDS:
        value = figures[key] * 100 if key == "hostCpuShare" else figures[key]
        cells.append(fmt % value)
    return "%-10s" % label + " ".join(cells)


def header():
    return "%-10s" % "" + " ".join(("%" + str(len(fmt % 0)) + "s") % name for _, name, fmt in FIELDS)


def medians(runs):
    out = {}
    for key, _, _ in FIELDS:
        value = statistics.median(r[key] for r in runs)
        out[key] = round(value, 5) if isinstance(value, float) else value
    for key in ("lineS", "prescribedWaitsS", "deviceS"):
        out[key] = round(statistics.median(r[key] for r in runs), 3)
    return out


def verdict(mode, median):
    return {
        "ratio": median["ratio"] <= TARGET_RATIO[mode],
        "hostCpuShare": median["hostCpuShare"] <= TARGET_CPU_SHARE,
        "peakRss": median["peakRssMB"] < TARGET_RSS_MB,
    }


DEFAULT_OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "results", "latest.json")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Update-time benchmark of corvbsl-cli against corvsim")
    parser.add_argument("--build", default=os.path.join(here, "..", "build"), help="build folder")
    parser.add_argument("--runs", type=int, default=3, help="runs per mode (default 3)")
    parser.add_argument("--mode", choices=["paced", "unpaced", "both", "bench", "window"], default="both")
    parser.add_argument("--out", default=None,
                        help="figures file (default bench/results/latest.json, bench-latest.json in bench mode)")
    parser.add_argument("--modal-seconds", type=int, default=30,
                        help="window mode: how long the box stays open (default 30)")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    if args.out is None:
        names = {"bench": "bench-latest.json", "window": "window.json"}
        args.out = os.path.join(here, "results", names.get(args.mode, "latest.json"))
    if args.mode == "window":
        result = {"date": time.strftime("%Y-%m-%d %H:%M:%S %Z"), "cpus": os.cpu_count(),
                  "loadBefore": [round(x, 2) for x in os.getloadavg()]}
        print("Load average %s on %d CPUs" % (result["loadBefore"], result["cpus"]))
        all_met = window_main(args, result)
        result["loadAfter"] = [round(x, 2) for x in os.getloadavg()]
        print("Load average after: %s" % result["loadAfter"])
        out = args.out
        os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
        with open(out, "w") as f:
            json.dump(result, f, indent=2)
            f.write("\n")
        print("Written to %s" % out)
        return 0 if all_met else 1

    cli = os.path.join(args.build, "src", "corvbsl-cli")
    corvsim = os.path.join(args.build, "sim", "corvsim")
    for program in (cli, corvsim):
        if not os.access(program, os.X_OK):
            raise RuntimeError("%s is missing; build first (scripts/bench.sh builds it)" % program)

    modes = {"both": ["paced", "unpaced"], "bench": []}.get(args.mode, [args.mode])
    result = {
        "date": time.strftime("%Y-%m-%d %H:%M:%S %Z"),
        "cpus": os.cpu_count(),
        "loadBefore": [round(x, 2) for x in os.getloadavg()],
        "targets": {"ratioPaced": TARGET_RATIO["paced"], "ratioUnpaced": TARGET_RATIO["unpaced"],
                    "hostCpuShare": TARGET_CPU_SHARE, "peakRssMB": TARGET_RSS_MB},
    }
    print("Load average %s on %d CPUs" % (result["loadBefore"], result["cpus"]))
    all_met = True
    if args.mode == "bench":
        result["targets"] = {"benchRatioToOne": TARGET_BENCH_RATIO, "hostCpuSharePerPort": TARGET_CPU_SHARE,
                             "peakRssMB": "%g + %g per port" % (TARGET_RSS_BASE_MB, TARGET_RSS_PER_PORT_MB)}
        result["bench"], all_met = run_bench_mode(cli, corvsim, args.runs)
    else:
        print(header())
    for mode in modes:
        runs = []
        for number in range(1, args.runs + 1):
            figures = measure(cli, corvsim, mode, number)
            runs.append(figures)
            print(row("%s %d" % (mode, number), figures), flush=True)
        median = medians(runs)
        met = verdict(mode, median)
        all_met = all_met and all(met.values())
        print(row("%s med" % mode, median))
        print("%-10s floor = %s%.2f s prescribed waits + %.2f s device time; targets %s" % (
            "", "%.2f s line + " % median["lineS"] if mode == "paced" else "",
            median["prescribedWaitsS"], median["deviceS"],
            ", ".join("%s %s" % (k, "met" if v else "MISSED") for k, v in met.items())), flush=True)
        result[mode] = {"runs": runs, "median": median, "targetsMet": met}
    result["loadAfter"] = [round(x, 2) for x in os.getloadavg()]
    print("Load average after: %s" % result["loadAfter"])

    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "w") as f:
        json.dump(result, f, indent=2)
        f.write("\n")
    print("Written to %s" % args.out)
    return 0 if all_met else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except RuntimeError as error:
        print("bench: %s" % error, file=sys.stderr)
        sys.exit(2)
