#!/bin/sh
# Installs the Debian packages that the build, the run folder and the tests need, when any
# of them is missing; with the argument `fuzz` also clang and its fuzzer runtime, which only
# `make fuzz` uses. Uses sudo when not run as root.
set -e
packages="build-essential cmake ninja-build pkg-config
  libglfw3-dev libglew-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri libopenal-dev libenet-dev
  libdeflate-dev libstb-dev libinih-dev liblodepng-dev libcurl4-openssl-dev libcjson-dev
  libsndfile1-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev
  fonts-unifont fonts-dejavu-core famfamfam-flag-png
  libx11-dev xvfb xauth xdotool imagemagick
  dpkg-dev fakeroot file lintian desktop-file-utils appstream man-db"
[ "$1" = fuzz ] && packages="$packages clang libclang-rt-14-dev"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing missing packages:$missing"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
