#!/usr/bin/env bash
# The Debian package, checked with Debian's own tools: makes it (the linux preset's
# `package` target), runs lintian on it, installs it with apt-get, validates the installed
# desktop entry (desktop-file-validate) and AppStream metadata (appstreamcli, offline),
# checks the firmware package's MIME type (xdg-mime), runs the installed programs, renders
# their manual pages with man, and removes it again with apt-get, checking that nothing it
# installed is left and that the MIME database forgot the type. Runs as root on the CI
# machine, after the linux preset is configured; it refuses to touch a huzoflash that is
# already installed.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "package-check: $*" >&2; exit 1; }

if dpkg-query -W -f='${Status}\n' huzoflash 2>/dev/null | grep -q ' installed$'; then
  fail "huzoflash is installed already; remove it first"
fi

# Slim container images tell dpkg to leave manual pages out; then there is nothing to render.
if grep -qs '^path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/*; then
  fail "dpkg is told to leave out /usr/share/man (path-exclude in /etc/dpkg/dpkg.cfg.d); the manual pages cannot be checked"
fi

rm -rf build/linux/package
cmake --build --preset linux --target package
debs=(build/linux/package/huzoflash_*.deb)
((${#debs[@]} == 1)) && [ -f "${debs[0]}" ] || fail "expected one package, found: ${debs[*]}"
deb=$(realpath "${debs[0]}")
version=$(sed -n 's/^project(HUZOFlash VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
echo "package-check: $deb"
dpkg-deb -f "$deb" Package Version Architecture Depends Section

# Overrides, if the package ever carries any, are read from it (/usr/share/lintian/overrides/huzoflash).
lintian --fail-on error,warning --display-info "$deb"

work=$(mktemp -d)
installed=0
cleanup() {
  if ((installed)); then apt-get remove -y huzoflash >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# What the package holds, and which of its directories exist before it is installed.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^/\?$' > "$work/paths"
while read -r path; do
  if [ -d "$path" ]; then echo "$path"; fi
done < "$work/paths" > "$work/dirs-before"

apt-get install -y -o DPkg::Lock::Timeout=600 "$deb"
installed=1

for program in huzoflash huzoflash-sim huzo-pkg; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not /usr/bin/$program"
done
desktop-file-validate /usr/share/applications/org.huzoflash.HUZOFlash.desktop
appstreamcli validate --no-net /usr/share/metainfo/org.huzoflash.HUZOFlash.metainfo.xml
for size in 16 22 24 32 48 64 128 256; do
  icon=/usr/share/icons/hicolor/${size}x${size}/apps/org.huzoflash.HUZOFlash.png
  [ "$(file -b "$icon" | sed -n 's/^PNG image data, \([0-9]*\) x \([0-9]*\),.*/\1x\2/p')" = "${size}x${size}" ] ||
    fail "$icon is not a ${size}x${size} PNG"
done

# The installed runner: a whole update of a simulated drive, verified.
/usr/bin/huzoflash-sim --drive default --start > "$work/run" || fail "huzoflash-sim exited with $?"
grep -qx 'log: Firmware Verify ok!!' "$work/run" || fail "the update was not verified"
[ "$(tail -n 1 "$work/run")" = "exit: 0" ] || fail "the run did not end with exit: 0"
# Package files are of the package's MIME type (the database was updated on install, by
# shared-mime-info's trigger), by their content also under another name, and the desktop
# entry, which takes a file, opens that type.
/usr/bin/huzo-pkg sample "$work/banks" >/dev/null
/usr/bin/huzo-pkg pack "$work/firmware.pkg" "$work"/banks/bank{0..7}.bin
cp "$work/firmware.pkg" "$work/firmware-without-suffix"
for file in "$work/firmware.pkg" "$work/firmware-without-suffix"; do
  type=$(xdg-mime query filetype "$file")
  [ "$type" = application/x-huzoflash-firmware ] || fail "xdg-mime query filetype $file: $type"
done
desktop=/usr/share/applications/org.huzoflash.HUZOFlash.desktop
grep -qx 'MimeType=application/x-huzoflash-firmware;' "$desktop" || fail "$desktop lists no MimeType"
grep -qx 'Exec=huzoflash %f' "$desktop" || fail "$desktop does not pass the file"
grep -qs '^application/x-huzoflash-firmware=.*org.huzoflash.HUZOFlash.desktop' /usr/share/applications/mimeinfo.cache ||
  fail "the desktop entries' type cache does not name the program for its type"

# The installed huzoflash carries no firmware: a mode given no --package FILE says how to
# give it, with the bad-usage status, before any drive is scanned.
set +e
/usr/bin/huzoflash --unattended > "$work/no-firmware" 2>&1
status=$?
set -e
[ "$status" = 2 ] || { cat "$work/no-firmware" >&2; fail "huzoflash --unattended without firmware exited with $status, not 2"; }
grep -qx 'error: this program carries no firmware: give the firmware file with --package FILE' "$work/no-firmware" ||
  { cat "$work/no-firmware" >&2; fail "huzoflash --unattended without firmware: no error: line asking for --package FILE"; }
# --help and --version of each (huzoflash answers them without a display and never scans).
for program in huzoflash huzoflash-sim huzo-pkg; do
  [ "$("/usr/bin/$program" --version)" = "$program $version" ] || fail "$program --version"
  "/usr/bin/$program" --help > "$work/help" || fail "$program --help exited with $?"
  [ -s "$work/help" ] || fail "$program --help printed nothing"
done

# The manual pages render, without warnings from the formatter.
for page in huzoflash huzoflash-sim huzo-pkg; do
  MANWIDTH=80 man --warnings "$page" > "$work/$page.txt" 2> "$work/$page.err" || fail "man $page"
  [ ! -s "$work/$page.err" ] || { cat "$work/$page.err" >&2; fail "man $page: formatter warnings"; }
  grep -q "^NAME" "$work/$page.txt" && grep -q "^EXIT STATUS" "$work/$page.txt" || fail "man $page: no NAME or EXIT STATUS"
done
MANWIDTH=80 man huzoflash-sim | sed -n '1,12p'

apt-get remove -y -o DPkg::Lock::Timeout=600 huzoflash
installed=0
case "$(dpkg-query -W -f='${Status}' huzoflash 2>/dev/null || true)" in
  "" | "unknown ok not-installed" | "deinstall ok not-installed") ;;
  *) fail "dpkg still knows huzoflash: $(dpkg-query -W -f='${Status}' huzoflash)" ;;
esac
left=0
while read -r path; do
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    grep -qxF "$path" "$work/dirs-before" || { echo "left behind: $path/" >&2; left=1; }
  elif [ -e "$path" ] || [ -L "$path" ]; then
    echo "left behind: $path" >&2
    left=1
  fi
done < "$work/paths"
((left == 0)) || fail "apt-get remove left files behind"
# The MIME database forgot the type again.
type=$(xdg-mime query filetype "$work/firmware-without-suffix")
[ "$type" != application/x-huzoflash-firmware ] || fail "the MIME database still knows the package's type after removal"
echo "package-check: lintian, desktop-file-validate, appstreamcli, MIME type, install, run, man and remove passed"
