#!/usr/bin/env bash
# The update of an installed Quorvel by the real PackageKit. In a scratch copy of this system (a
# private mount namespace with an overlay over /, so nothing reaches the real package database),
# <version> is installed with dpkg, a local repository offers <version>+1, a private system bus
# carries polkitd and packagekitd, and the test program's update controller finds, downloads and
# installs the new version through PackageKit, as the application does.
# Skipped (exit 77) where it cannot run: not root, no mount namespaces or overlays, no packagekitd.
#   PackageKitUpgrade.sh <package folder> <version> <test program> <build folder>
set -euo pipefail
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

packages=$1
version=$2
program=$3
build=$4
next="$version+1"
arch=$(dpkg --print-architecture)
old="$packages/quorvel_${version}_${arch}.deb"
new="$packages/quorvel_${next}_${arch}.deb"
[ -f "$old" ] && [ -f "$new" ] || fail "packages missing in $packages"

[ "$(id -u)" -eq 0 ] || skip "needs root to mount a scratch system"
for tool in unshare chroot mountpoint dbus-daemon dbus-send dpkg-scanpackages; do
  command -v "$tool" >/dev/null || skip "no $tool"
done
[ -x /usr/libexec/packagekitd ] || skip "packagekit is not installed"
[ -x /usr/lib/polkit-1/polkitd ] || skip "polkitd is not installed"
if [ -z "${QUORVEL_SCRATCH:-}" ]; then
  unshare --mount --propagation private true 2>/dev/null || skip "no mount namespaces here"
  scratch=$(mktemp -d)
  status=0
  QUORVEL_SCRATCH=$scratch unshare --mount --propagation private bash "$0" "$@" || status=$?
  rmdir "$scratch"
  exit "$status"
fi

# In a private mount namespace from here on: every mount below vanishes with it.
work=$QUORVEL_SCRATCH
daemons=()
logs() {
  for log in "$work"/*.log; do
    [ -f "$log" ] && { echo "--- $(basename "$log")"; tail -n 30 "$log"; }
  done
}
stop() {
  for pid in "${daemons[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${daemons[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop EXIT

mount -t tmpfs tmpfs "$work" || skip "cannot mount a tmpfs"
mkdir "$work/upper" "$work/work" "$work/root"
root="$work/root"
mount -t overlay overlay -o "lowerdir=/,upperdir=$work/upper,workdir=$work/work" "$root" 2>/dev/null ||
  skip "no overlay mounts here"
mountpoint -q "$root" || fail "the scratch system is not mounted"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --rbind /sys "$root/sys"
mkdir -p "$root$build"
mount --bind "$build" "$root$build"
in_root() { chroot "$root" "$@"; }

# Only a local repository that offers the next version.
repository="$root/srv/quorvel-repository"
mkdir -p "$repository"
cp "$new" "$repository/"
(
  cd "$repository"
  dpkg-scanpackages . /dev/null >Packages 2>/dev/null
  gzip -k Packages
  {
    echo "Origin: quorvel-test"
    echo "Label: quorvel-test"
    echo "Suite: stable"
    echo "Codename: stable"
    echo "Date: $(LC_ALL=C date -Ru)"
    echo "Architectures: $arch"
    echo "SHA256:"
    for index in Packages Packages.gz; do
      echo " $(sha256sum "$index" | cut -d' ' -f1) $(stat -c %s "$index") $index"
    done
  } >Release
)
rm -f "$root/etc/apt/sources.list" "$root"/etc/apt/sources.list.d/*
echo "deb [trusted=yes] file:/srv/quorvel-repository ./" >"$root/etc/apt/sources.list.d/quorvel-test.list"

# The installed version.
cp "$old" "$root/var/tmp/quorvel-installed.deb"
in_root dpkg -i /var/tmp/quorvel-installed.deb >"$work/dpkg.log" 2>&1 || { logs; fail "dpkg could not install $version"; }
[ "$(in_root dpkg-query -W -f '${Version}' quorvel)" = "$version" ] || fail "quorvel $version is not installed"

# A private system bus with polkit and PackageKit.
mkdir -p "$root/run/dbus"
rm -f "$root/run/dbus/system_bus_socket"
chroot "$root" dbus-daemon --system --nofork --nopidfile >"$work/bus.log" 2>&1 &
daemons+=($!)
on_bus() {
  in_root dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true"
}
for _ in $(seq 100); do [ -S "$root/run/dbus/system_bus_socket" ] && break; sleep 0.1; done
[ -S "$root/run/dbus/system_bus_socket" ] || { logs; fail "the private system bus did not start"; }
chroot "$root" /usr/lib/polkit-1/polkitd --no-debug >"$work/polkit.log" 2>&1 &
daemons+=($!)
chroot "$root" /usr/libexec/packagekitd --disable-timer >"$work/packagekit.log" 2>&1 &
daemons+=($!)
for _ in $(seq 150); do on_bus org.freedesktop.PackageKit && on_bus org.freedesktop.PolicyKit1 && break; sleep 0.1; done
on_bus org.freedesktop.PackageKit || { logs; fail "packagekitd did not come up"; }

# The test program's controller updates the package through PackageKit.
if ! in_root env QUORVEL_REAL_PACKAGEKIT=1 QUORVEL_INSTALLED_VERSION="$version" QUORVEL_EXPECTED_VERSION="$next" \
     QT_QPA_PLATFORM=offscreen HOME=/root "$program" --gtest_filter='RealPackageKit.*' >"$work/test.log" 2>&1; then
  logs
  fail "the update through PackageKit failed"
fi
grep -q "\[  PASSED  \] 1 test" "$work/test.log" || { logs; fail "the test did not run"; }
installed=$(in_root dpkg-query -W -f '${Version}' quorvel)
[ "$installed" = "$next" ] || { logs; fail "quorvel is at $installed after the update, not $next"; }
echo "ok: PackageKit updated quorvel $version -> $installed in a scratch system"
