#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh) and checks it as a user of it would meet it:
# its control fields and file list, lintian, apt's view of its dependencies, and, unpacked into a
# temporary root, the programs themselves: corvbsl-cli --version, a whole update of the unpacked
# simulator, the window starting, the menu entry and metainfo, the manual pages against each
# program's --help, and the bash completion. Also installs build/ with `cmake --install` into a
# temporary prefix. Nothing is installed on this machine; the simulator is reached on a
# pseudo-terminal only.
#
#   scripts/check-package.sh [BUILD_DIR]      (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}

package=$(scripts/package.sh "$dir" | tail -n 1)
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

failures=0
passes=0
pass() { echo "  ok    $*"; passes=$((passes + 1)); }
fail() { echo "  FAIL  $*"; failures=$((failures + 1)); }
check() {  # check "what" command...: passes when the command succeeds
  local what=$1
  shift
  if "$@" >"$work/out" 2>&1; then pass "$what"; else fail "$what"; sed 's/^/        /' "$work/out"; fi
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
arch=$(dpkg --print-architecture)
echo "Package $package (project version $version, $arch)"

# ---- Control fields ------------------------------------------------------------------------------
field() { dpkg-deb -f "$package" "$1"; }
check "file name corvbsl_${version}_${arch}.deb" test "$(basename "$package")" = "corvbsl_${version}_${arch}.deb"
check "Package, Version, Architecture" \
  test "$(field Package) $(field Version) $(field Architecture)" = "corvbsl $version $arch"
check "Section electronics, Priority optional" test "$(field Section) $(field Priority)" = "electronics optional"
check "Maintainer with an address" grep -Eq '^[^<]+ <[^@> ]+@[^> ]+>$' <<<"$(field Maintainer)"
depends=$(field Depends)
for dep in libc6 libstdc++6 libqt6core6 libqt6widgets6 libqt6network6 qt6-qpa-plugins; do
  check "Depends on $dep (computed by dpkg-shlibdeps)" \
    grep -qxF "$dep" <(tr ',' '\n' <<<"$depends" | awk '{print $1}')
done

# ---- File list -----------------------------------------------------------------------------------
dpkg-deb -c "$package" >"$work/contents"
completionsdir=/usr/share/bash-completion/completions
if pkg-config --exists bash-completion 2>/dev/null; then
  completionsdir=$(pkg-config --variable=completionsdir bash-completion)
fi
for path in /usr/bin/corvbsl /usr/bin/corvbsl-cli /usr/bin/corvsim \
    /usr/share/applications/corvbsl.desktop /usr/share/metainfo/com.corvane.CorvBSL.metainfo.xml \
    /usr/share/icons/hicolor/48x48/apps/corvbsl.png /usr/share/icons/hicolor/256x256/apps/corvbsl.png \
    /usr/share/man/man1/corvbsl.1.gz /usr/share/man/man1/corvbsl-cli.1.gz /usr/share/man/man1/corvsim.1.gz \
    "$completionsdir/corvbsl-cli" /usr/share/doc/corvbsl/copyright /usr/share/doc/corvbsl/changelog.gz; do
  check "holds $path" grep -q " \.$path\$" "$work/contents"
done
check "every file owned by root" test -z "$(awk '$2 != "root/root"' "$work/contents")"
check "nothing outside /usr" test -z "$(awk '$6 !~ /^\.\/usr\//' "$work/contents")"

# ---- lintian and apt -----------------------------------------------------------------------------
# Errors fail; warnings and information are shown for the reader.
check "lintian finds no error" lintian --fail-on error --info --display-level '>=warning' "$package"
{ grep -v 'running with root privileges' "$work/out" || true; } | sed 's/^/        /'
check "apt would install it here (simulated)" apt-get install --simulate --no-install-recommends "$(realpath "$package")"

# ---- Unpacked into a temporary root --------------------------------------------------------------
root=$work/root
dpkg-deb -x "$package" "$root"
bin=$root/usr/bin
for program in corvbsl corvbsl-cli corvsim; do
  check "$program is stripped" grep -q ', stripped' <<<"$(file -b "$bin/$program")"
done
check "corvbsl-cli --version says $version" test "$("$bin/corvbsl-cli" --version)" = "corvbsl-cli $version"
check "changelog names version $version" \
  grep -q "^corvbsl ($version) " <(zcat "$root/usr/share/doc/corvbsl/changelog.gz")
check "desktop entry validates" desktop-file-validate "$root/usr/share/applications/corvbsl.desktop"
check "desktop entry starts corvbsl from the package" \
  grep -qx 'Exec=corvbsl' "$root/usr/share/applications/corvbsl.desktop"
metainfo=$root/usr/share/metainfo/com.corvane.CorvBSL.metainfo.xml
check "metainfo validates" appstreamcli validate --no-net --strict "$metainfo"
check "metainfo's release is $version" grep -q "<release version=\"$version\"" "$metainfo"
for size in 48 256; do
  check "${size}px icon is ${size} x ${size}" \
    grep -q "PNG image data, $size x $size" <<<"$(file -b "$root/usr/share/icons/hicolor/${size}x${size}/apps/corvbsl.png")"
done

# The window starts and stays up (offscreen, no web host, settings and files in the scratch folder).
set +e
env QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  CORVBSL_WEB_HOST=http://127.0.0.1:1 timeout -s TERM 3 "$bin/corvbsl" >"$work/gui.log" 2>&1
gui_status=$?
set -e
check "the window starts and runs until closed" test "$gui_status" -eq 124

# ---- Manual pages against --help -----------------------------------------------------------------
man_text() { zcat "$root/usr/share/man/man1/$1.1.gz" | sed 's/\\-/-/g'; }
for page in corvbsl corvbsl-cli corvsim; do
  check "man $page renders without warnings" \
    test -z "$(MANWIDTH=80 man --warnings -E UTF-8 -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)"
done
for page in corvbsl corvbsl-cli corvsim; do
  check "man $page is of CorvBSL $version" grep -q "^\.TH .* \"CorvBSL $version\"" <(man_text "$page")
done
for program in corvbsl-cli corvsim; do
  missing=""
  for option in $("$bin/$program" --help | grep -oE -- '--[a-z0-9][a-z0-9-]*' | sort -u); do
    grep -qE -- "$option([^a-z0-9-]|\$)" <(man_text "$program") || missing+=" $option"
  done
  check "man $program names every option of its --help" test -z "$missing"
  [ -z "$missing" ] || echo "        missing:$missing"
done
for word in ports info update settings backups history dump-image; do
  check "man corvbsl-cli describes $word" grep -qF "$word" <(man_text corvbsl-cli)
done
for option in -rep -factory; do
  check "man corvbsl describes $option" grep -qE "^\.B $option\$" <(man_text corvbsl)
done

# ---- Bash completion -----------------------------------------------------------------------------
cat >"$work/complete.sh" <<'COMPLETE'
source /usr/share/bash-completion/bash_completion
source "$1"
complete_words() {
  COMP_WORDS=(corvbsl-cli "$@")
  COMP_CWORD=$#
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _corvbsl_cli corvbsl-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}"
}
shift
complete_words "$@"
COMPLETE
completion=$root$completionsdir/corvbsl-cli
complete() { bash "$work/complete.sh" "$completion" "$@" | sort | tr '\n' ' ' | sed 's/ $//'; }
check "completes the commands" \
  test "$(complete '')" = "--help --version backups dump-image history info ports settings update"
check "completes update's options" \
  test "$(complete update --)" = "--all-ports --factory --firmware --help --log-level --no --port --quiet --rep --sensor-type --settings-from --verbose --yes"
check "completes log levels" test "$(complete update --log-level '')" = "0 1 10 30 40"
ports=$(CORVBSL_EXTRA_PORTS="$work/pty-a:$work/pty-b" complete update --port '')
check "completes ports with \$CORVBSL_EXTRA_PORTS" grep -q "$work/pty-a $work/pty-b" <<<"$ports"
mkdir -p "$work/fw" && touch "$work/fw/new.txt" "$work/fw/notes.bin"
check "completes firmware files *.txt" test "$(cd "$work/fw" && complete update --firmware '')" = "new.txt"
types=$(complete update --sensor-type '')
check "completes sensor types" grep -q "HQ-3" <<<"$types"
refused=""
check "completes \"list\" among the sensor types" grep -qw "list" <<<"$types"
for name in $types; do
  [ "$name" = list ] && continue  # lists the names, no sensor type
  # A name corvbsl-cli takes gets as far as the (missing) port: status 3. A refused one gives 2.
  set +e
  "$bin/corvbsl-cli" update --port "$work/no-such-port" --sensor-type "$name" >/dev/null 2>&1
  status=$?
  set -e
  [ "$status" -eq 3 ] || refused+=" $name($status)"
done
check "corvbsl-cli takes every completed sensor type" test -z "$refused"
[ -z "$refused" ] || echo "        refused:$refused"

# ---- A whole update with the unpacked programs ---------------------------------------------------
address=3
serial="HQ3-104711"
calibration="0.500 -1.000000e+03 1.000000e+02 0.000000e+00 4.0 7.0"
"$bin/corvsim" --quiet --report "$work/report.json" --address "$address" --serial "$serial" \
  --x4 "$calibration" >"$work/port" &
sim_pid=$!
port=""
for _ in $(seq 1 50); do
  port=$(head -n 1 "$work/port" 2>/dev/null || true)
  [ -n "$port" ] && break
  sleep 0.1
done
set +e
XDG_DATA_HOME="$work/data" timeout 300 "$bin/corvbsl-cli" update --port "$port" >"$work/update.log" 2>&1
update_status=$?
set -e
kill -TERM "$sim_pid" 2>/dev/null || true
wait "$sim_pid" 2>/dev/null || true
sim_pid=""
check "the unpacked corvbsl-cli updates the unpacked corvsim (exit 0)" test "$update_status" -eq 0
[ "$update_status" -eq 0 ] || tail -n 20 "$work/update.log" | sed 's/^/        /'
check "the sensor has good code and its own settings back" python3 - "$work/report.json" "$address" "$serial" "$calibration" <<'REPORT'
import json, sys
path, address, serial, calibration = sys.argv[1:5]
report = json.load(open(path))
sensor = report["sensor"]
problems = []
if not report["flash"]["crcMatches"]:
    problems.append("flash CRC does not match")
for name, now, before in (("address", sensor["address"], address), ("serial number", sensor["serialNumber"], serial),
                          ("calibration", sensor["calibrationX4"], calibration)):
    if now != before:
        problems.append("%s is %r, was %r" % (name, now, before))
print("\n".join(problems))
sys.exit(1 if problems else 0)
REPORT
check "the log went to \$XDG_DATA_HOME" test -f "$work/data/Corvane/CorvBSL/HQ-3 Sensor Firmware Updater.errors.txt"

# ---- cmake --install with a prefix ----------------------------------------------------------------
check "cmake --install into a prefix" cmake --install "$dir" --prefix "$work/prefix"
for path in bin/corvbsl-cli bin/corvsim bin/corvbsl share/man/man1/corvbsl-cli.1.gz \
    share/bash-completion/completions/corvbsl-cli share/applications/corvbsl.desktop; do
  check "prefix holds $path" test -e "$work/prefix/$path"
done

echo
echo "check-package: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
