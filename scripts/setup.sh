#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# As root it installs them; as another user it prints the command and stops.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  libxapian-dev xapian-tools libpoppler-cpp-dev zlib1g-dev libdeflate-dev libcanberra-dev
  libarchive-dev libxml2-dev libgmime-3.0-dev libmagic-dev
  wrk nginx-light lighttpd xapian-omega
  clang clang-tidy libclang-rt-dev python3 python3-jinja2 strace valgrind
  libqt6svg6 libx11-dev qt6-translations-l10n xvfb trayer dbus-daemon
  dpkg-dev file man-db
  chromium python3-websocket
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
