#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop gets: the programs, the
# desktop entry (valid, handing velmoro: links to the app), the icons at their sizes, the AR
# marker and demo video; then registers the entry as a user would, opens a link through the
# desktop's opener while an app runs, and uninstalls with the install manifest.
#   install-check.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
app_pid=
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "install-check: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

for file in bin/velmoro bin/velmoro-catalogue share/applications/velmoro.desktop \
            share/icons/hicolor/scalable/apps/velmoro.svg \
            share/velmoro/velmoro-marker.png share/velmoro/velmoro-ar-demo.avi lib/velmoro/velmoro-ar.so; do
  [[ -f $prefix/$file ]] || fail "missing $file"
done
[[ -x $prefix/bin/velmoro && -x $prefix/bin/velmoro-catalogue ]] || fail "the programs are not executable"

entry=$prefix/share/applications/velmoro.desktop
desktop-file-validate "$entry" || fail "velmoro.desktop does not validate"
grep -qx 'Exec=velmoro %u' "$entry" || fail "velmoro.desktop: no 'Exec=velmoro %u'"
grep -qx 'MimeType=x-scheme-handler/velmoro;' "$entry" || fail "velmoro.desktop: no velmoro: scheme"
grep -qx 'Icon=velmoro' "$entry" || fail "velmoro.desktop: no icon"

# A PNG's width and height are the big-endian words at bytes 16 and 20.
for size in 16 22 24 32 48 64 128 256 512; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/velmoro.png
  [[ -f $png ]] || fail "missing the ${size}x${size} icon"
  [[ $(head -c 8 "$png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] || fail "$png is not a PNG"
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [[ $w == "$size" && $h == "$size" ]] || fail "$png is ${w}x${h}"
done
grep -q 'viewBox="0 0 512 512"' "$prefix/share/icons/hicolor/scalable/apps/velmoro.svg" || fail "the SVG icon has no view box"

"$prefix/bin/velmoro" --version | grep -q '^velmoro ' || fail "the installed app does not run"
"$prefix/bin/velmoro-catalogue" --help >/dev/null 2>&1 || fail "the installed service does not run"

# A user's desktop, in a temporary home, with no desktop environment of its own.
home=$work/home
mkdir -p "$home"/{data,config,state,cache,run}
chmod 700 "$home/run"
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_STATE_HOME=$home/state \
       XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/run XDG_DATA_DIRS=$prefix/share
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID BROWSER
export ASAN_OPTIONS=detect_leaks=0
update-desktop-database "$prefix/share/applications"
xdg-mime default velmoro.desktop x-scheme-handler/velmoro
[[ $(xdg-mime query default x-scheme-handler/velmoro) == velmoro.desktop ]] || fail "the link scheme is not handed to velmoro.desktop"

# The desktop opens a link: the entry's Exec line starts a second velmoro, which hands the link
# to the app that runs.
log=$work/app.log
"$prefix/bin/velmoro" --demo --headless 2>"$log" &
app_pid=$!
for _ in $(seq 200); do [[ -S $home/run/velmoro.sock ]] && break; sleep 0.05; done
[[ -S $home/run/velmoro.sock ]] || fail "the running app does not listen for links"
# xdg-open looks for a display before it uses the desktop's handlers; nothing here draws.
PATH=$prefix/bin:$PATH DISPLAY=:velmoro-none timeout 30 xdg-open 'velmoro://watch/57' >/dev/null \
  || fail "xdg-open did not hand the link over"
for _ in $(seq 200); do grep -q 'activated by velmoro://watch/57' "$log" 2>/dev/null && break; sleep 0.05; done
grep -q 'activated by velmoro://watch/57' "$log" || fail "the running app did not get the link"
kill "$app_pid"; wait "$app_pid" || true; app_pid=

# Uninstalling: the manifest lists every installed file.
manifest=$build/install_manifest.txt
[[ -f $manifest ]] || fail "no install manifest"
xargs rm -f < "$manifest"
left=$(find "$prefix" -type f ! -name mimeinfo.cache)
[[ -z $left ]] || fail "left after uninstalling: $left"
echo "install-check: ok"
