#!/usr/bin/env bash
# The Debian package made by cpack: its name, control fields and dependencies, and the files it
# puts in place (program, resources, desktop entry, icons), checked in a scratch folder.
#   PackageLayout.sh <package folder> <version>
set -euo pipefail
packages=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_equal() { [ "$1" = "$2" ] || fail "$3: expected '$2', got '$1'"; }

arch=$(dpkg --print-architecture)
deb="$packages/quorvel_${version}_${arch}.deb"
[ -f "$deb" ] || fail "cpack made no $(basename "$deb"): $(ls "$packages")"

field() { dpkg-deb -f "$deb" "$1"; }
expect_equal "$(field Package)" quorvel "Package"
expect_equal "$(field Version)" "$version" "Version"
expect_equal "$(field Architecture)" "$arch" "Architecture"
expect_equal "$(field Section)" sound "Section"
depends=$(field Depends)
depended=$(sed 's/ ([^)]*)//g; s/, /\n/g' <<<"$depends")
for needed in libc6 libstdc++6 libqt6core6 qt6-qpa-plugins; do
  grep -qxF "$needed" <<<"$depended" || fail "Depends lacks $needed: $depends"
done
grep -q packagekit <<<"$(field Recommends)" || fail "Recommends lacks packagekit"
dpkg-deb -I "$deb" >/dev/null

root="$work/root"
dpkg -x "$deb" "$root"
[ -x "$root/usr/bin/quorvel" ] || fail "no program /usr/bin/quorvel"
for file in usr/share/applications/quorvel.desktop \
            usr/share/icons/hicolor/scalable/apps/quorvel.svg \
            usr/share/quorvel/Quorvel.svg usr/share/quorvel/Quorvel.png \
            usr/share/quorvel/Demucs-ATTRIBUTION.md; do
  [ -s "$root/$file" ] || fail "missing /$file"
done
# Nothing outside /usr.
outside=$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$outside" ] || fail "files outside /usr: $outside"

# Each theme PNG is a real PNG of its size (width and height from the IHDR chunk).
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", ($1*2^24+$2*2^16+$3*2^8+$4), ($5*2^24+$6*2^16+$7*2^8+$8) }'; }
for size in 16 22 24 32 48 64 128 256 512; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/quorvel.png"
  [ -s "$png" ] || fail "missing ${size}x${size} icon"
  expect_equal "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" 89504e470d0a1a0a "PNG signature of ${size}x${size}"
  expect_equal "$(png_size "$png")" "${size}x${size}" "size of the ${size}x${size} icon"
done
expect_equal "$(png_size "$root/usr/share/quorvel/Quorvel.png")" 512x512 "size of the bundled icon"

desktop="$root/usr/share/applications/quorvel.desktop"
for line in "Type=Application" "Name=Quorvel" "Exec=quorvel" "Icon=quorvel" \
            "Categories=AudioVideo;Audio;Player;" "GenericName=Музыкальный плеер" \
            "Comment=Музыка для живых выступлений: песни, волна, темп и минусовка"; do
  grep -qxF "$line" "$desktop" || fail "desktop entry lacks '$line'"
done
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop"; fi

echo "ok: $(basename "$deb") ($(du -h "$deb" | cut -f1)), Depends: $depends"
