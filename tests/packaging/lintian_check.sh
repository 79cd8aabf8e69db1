#!/usr/bin/env bash
# lintian_check.sh BUILD: makes the Debian package of the build tree BUILD (installed under /usr)
# in a temporary folder and runs lintian on it; fails on any lintian error, or when the desktop
# entry does not start /usr/bin/qvx-reader. Exit 77 (skipped) without lintian.
set -euo pipefail
build="$1"
command -v lintian >/dev/null || { echo "lintian is not installed"; exit 77; }
work="$(mktemp -d "${TMPDIR:-/tmp}/qvx-deb.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$work" -D CPACK_PACKAGING_INSTALL_PREFIX=/usr >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb="$(ls "$work"/*.deb)"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/applications/qvx-reader.desktop | grep -qx 'Exec=/usr/bin/qvx-reader %f' ||
  { echo "the desktop entry does not start /usr/bin/qvx-reader"; exit 1; }
report="$(lintian --tag-display-limit 0 "$deb" 2>&1 || true)"
echo "$report"
if grep -q '^E: ' <<<"$report"; then exit 1; fi
