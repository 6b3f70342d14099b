#!/usr/bin/env bash
# Makes the two packages the package tests use with cpack: the build's version, and the same
# program as the next version (what an update would bring).
#   BuildPackages.sh <build folder> <version> <output folder>
set -euo pipefail
build=$1
version=$2
out=$3
rm -rf "$out"
mkdir -p "$out"
for packaged in "$version" "$version+1"; do
  if ! cpack --config "$build/CPackConfig.cmake" -B "$out/staging" -D "CPACK_PACKAGE_VERSION=$packaged" \
       >"$out/cpack.log" 2>&1; then
    cat "$out/cpack.log" >&2
    echo "FAIL: cpack of $packaged failed" >&2
    exit 1
  fi
  mv "$out/staging/"quorvel_*.deb "$out/"
  rm -rf "$out/staging"
done
ls "$out"/*.deb
