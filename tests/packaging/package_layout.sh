#!/usr/bin/env bash
# Packs the build this test belongs to into a .deb (the binaries the other
# tests ran, so nothing is compiled twice), unpacks it with dpkg-deb -x into
# a temporary root and checks the layout, the control fields, the maintainer
# scripts and the systemd unit.
# Usage: package_layout.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# gzip keeps the test quick; the release script keeps CPack's default (xz).
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" \
   -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/vuzir_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no vuzir_*.deb in $(ls "$work/out")"

root=$work/root
dpkg-deb -x "$deb" "$root"
for f in usr/bin/vuzir usr/bin/vuzir-run usr/bin/vuzir-scramble usr/bin/vuzir-make-prompts usr/bin/vuzir-farend usr/bin/vuzir-monitor; do
  [ -x "$root/$f" ] || fail "$f missing or not executable"
done
for f in usr/include/vuzir/extension.h \
         usr/share/vuzir/demo/VuZirRun.cfg usr/share/vuzir/demo/demo.nvs \
         usr/share/vuzir/service/VuZirRun.cfg usr/share/vuzir/extension/vzexample.cpp \
         usr/share/vuzir/voice/zh/timeout.wav usr/share/vuzir/voice/en/timeout.wav \
         usr/share/vuzir/fax/huffman.cod usr/share/vuzir/fax/asc16 usr/share/vuzir/fax/hzk16 \
         usr/share/doc/vuzir/copyright usr/lib/systemd/system/vuzir.service; do
  [ -f "$root/$f" ] || fail "$f missing"
done
"$root/usr/bin/vuzir" --help | grep -q -- "--headless" || fail "the packaged vuzir does not run"

# Control fields: run-time libraries as Depends, the dlopen'ed database
# clients only as Recommends.
dpkg-deb -f "$deb" Package | grep -qx vuzir || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
for lib in libc6 libstdc++6 libpcre2-8-0 adduser procps; do
  grep -qw -- "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
for lib in libmariadb3 unixodbc libsybdb5 libpq5; do
  grep -qw -- "$lib" <<<"$recommends" || fail "Recommends lacks $lib: $recommends"
  if grep -qw -- "$lib" <<<"$depends"; then fail "$lib is a hard dependency"; fi
done

# Maintainer scripts: present, executable, valid shell.
dpkg-deb -e "$deb" "$work/control"
for s in postinst prerm postrm; do
  [ -x "$work/control/$s" ] || fail "maintainer script $s"
  sh -n "$work/control/$s" || fail "$s does not parse"
done
grep -q "adduser --system" "$work/control/postinst" || fail "postinst does not create the user"

# Every program has its manual page in the package.
for program in "$root"/usr/bin/*; do
  name=$(basename "$program")
  [ -f "$root/usr/share/man/man1/$name.1.gz" ] || fail "no manual page for $name"
done
[ -f "$root/usr/share/man/man5/VuZirRun.cfg.5.gz" ] || fail "no manual page for VuZirRun.cfg"

# The unit: systemd-analyze verify checks the syntax, the program and the
# Documentation= pages. It reports problems on its output even when its exit
# status is 0, so any output fails the test. ExecStart points into the
# unpacked root, where the program is.
unit=$root/usr/lib/systemd/system/vuzir.service
grep -qx "Type=notify" "$unit" || fail "unit type"
grep -qx "ExecStart=/usr/bin/vuzir --headless --workdir /var/lib/vuzir" "$unit" || fail "ExecStart"
mkdir "$work/units"
sed "s|^ExecStart=/usr/bin/vuzir |ExecStart=$root/usr/bin/vuzir |" "$unit" >"$work/units/vuzir.service"
verify=$(MANPATH=$root/usr/share/man systemd-analyze verify "$work/units/vuzir.service" 2>&1) ||
  fail "systemd-analyze verify: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify: $verify"
echo "package layout OK: $(basename "$deb")"
