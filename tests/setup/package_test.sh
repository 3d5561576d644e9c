#!/usr/bin/env bash
# The Debian package of this build, as a facility would get it: packed with
# CPack, unpacked with dpkg-deb into a scratch root, and checked there: its
# name and control data (dependencies from the shared libraries, no
# maintainer scripts), the unpacked `debarcode --version` and a whole run of
# the demo plate, the desktop entry (desktop-file-validate), the icon, the
# MIME type (xmllint, update-mime-database), the man pages and the copyright
# file. Skipped (exit 77) where there is no dpkg.
#   package_test.sh SOURCE_DIR BUILD_DIR VERSION
set -uo pipefail
src="$1" build="$2" version="$3"
for tool in dpkg dpkg-deb dpkg-shlibdeps cpack desktop-file-validate xmllint update-mime-database groff; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool not found: the package check needs a Debian system with scripts/setup's list"; exit 77; }
done
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0
ok() { echo "ok: $*"; }
bad() { echo "FAILED: $*"; failures=$((failures + 1)); }

if ! cpack --config "$build/CPackConfig.cmake" -B "$tmp/pack" >"$tmp/cpack.log" 2>&1; then
  echo "FAILED: cpack:"; cat "$tmp/cpack.log"; exit 1
fi
deb="$tmp/pack/debarcode_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "FAILED: no $(basename "$deb"); cpack made: $(ls "$tmp/pack")"; exit 1; }
ok "cpack made $(basename "$deb")"

# Control data: dependencies computed from the shared libraries, no scripts.
dpkg-deb -e "$deb" "$tmp/control"
depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libc6 libstdc++6 libssl3 libqt6widgets6 libqt6charts6; do
  grep -q "\b$lib\b" <<<"$depends" || bad "Depends lacks $lib: $depends"
done
scripts="$(ls "$tmp/control" | grep -E '^(preinst|postinst|prerm|postrm|config)$' || true)"
[ -z "$scripts" ] && ok "no maintainer scripts" || bad "maintainer scripts: $scripts"

dpkg-deb -x "$deb" "$tmp/root"
usr="$tmp/root/usr"
for program in debarcode barcode-setup; do
  [ -x "$usr/bin/$program" ] || bad "no $program in /usr/bin"
  missing="$(ldd "$usr/bin/$program" 2>&1 | grep 'not found' || true)"
  [ -z "$missing" ] || bad "$program: libraries not found: $missing"
done

# The unpacked command: its version, and the demo plate split and verified.
for flag in --version -V; do
  said="$("$usr/bin/debarcode" "$flag" 2>&1)"
  [ "$said" = "debarcode $version" ] && ok "debarcode $flag: $said" || bad "debarcode $flag said '$said'"
done
if plate="$(DEBARCODE_DEMO_DIR="$tmp/demo" "$usr/bin/debarcode" demo 2>"$tmp/err")" && [ -f "$plate" ] &&
   "$usr/bin/debarcode" run "$plate" --out "$tmp/out" >/dev/null 2>>"$tmp/err" &&
   "$usr/bin/debarcode" verify "$tmp/out" >"$tmp/verify" 2>>"$tmp/err" && grep -q '^OK: ' "$tmp/verify" &&
   [ -f "$tmp/out/Well_A01.fcs" ]; then
  ok "debarcode demo, run and verify"
else
  bad "the demo plate through the unpacked debarcode:"; cat "$tmp/err" "$tmp/verify" 2>/dev/null
fi

# The desktop entry and its icon.
entry="$usr/share/applications/barcode-setup.desktop"
if out="$(desktop-file-validate "$entry" 2>&1)" && [ -z "$out" ]; then ok "desktop-file-validate"; else bad "desktop entry: $out"; fi
grep -qx 'Exec=barcode-setup %f' "$entry" || bad "the entry does not start barcode-setup %f"
grep -qx 'MimeType=application/vnd.isac.fcs;' "$entry" || bad "the entry does not name the FCS MIME type"
grep -qx 'Name=Barcode Setup' "$entry" && grep -q '^Comment=.' "$entry" || bad "the entry lacks its name or comment"
icon="$(sed -n 's/^Icon=//p' "$entry")"
xmllint --noout "$usr/share/icons/hicolor/scalable/apps/$icon.svg" 2>/dev/null && ok "icon $icon.svg" ||
  bad "no well-formed icon $icon.svg"

# The MIME type: well-formed, and what the shared MIME database makes of it.
mime="$usr/share/mime/packages/debarcode.xml"
if xmllint --noout "$mime"; then ok "xmllint $mime"; else bad "xmllint $mime"; fi
mkdir -p "$tmp/mime/packages" && cp "$mime" "$tmp/mime/packages/"
if XDG_DATA_HOME="$tmp" XDG_DATA_DIRS="$tmp" update-mime-database "$tmp/mime" 2>"$tmp/err" && [ ! -s "$tmp/err" ]; then
  for glob in '\*\.fcs' '\*\.FCS' '\*\.lmd'; do
    grep -q ":application/vnd.isac.fcs:$glob\(:\|$\)" "$tmp/mime/globs2" || bad "no glob $glob in the MIME database"
  done
  ok "update-mime-database"
else
  bad "update-mime-database:"; cat "$tmp/err"
fi

# The man pages, without groff warnings.
for page in debarcode barcode-setup; do
  f="$usr/share/man/man1/$page.1.gz"
  if [ -f "$f" ] && warnings="$(zcat "$f" | groff -man -ww -z 2>&1)" && [ -z "$warnings" ] &&
     zcat "$f" | grep -q "^.TH .*debarcode $version"; then
    ok "man page $page"
  else
    bad "man page $page: ${warnings:-missing or without the version}"
  fi
done

# The copyright file repeats LICENSE.
copyright="$usr/share/doc/debarcode/copyright"
sed -n '/^License: MIT$/,$p' "$copyright" | tail -n +2 | sed 's/^ //; s/^\.$//' >"$tmp/license"
if diff -u <(sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' "$src/LICENSE") "$tmp/license" >"$tmp/diff"; then
  ok "copyright repeats LICENSE"
else
  bad "copyright differs from LICENSE:"; cat "$tmp/diff"
fi

[ "$failures" -eq 0 ]
