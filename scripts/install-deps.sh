#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs its demo with.
# Idempotent: packages already present are left alone and nothing is fetched outside apt.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format
  libssl-dev openssl libxml2-dev libxml2-utils libcurl4-openssl-dev
  libxmlsec1-dev libxmlsec1-openssl xmlsec1
  qt6-base-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  p11-kit libp11-dev softhsm2
  tinyproxy curl python3 ca-certificates xvfb xauth hyperfine time
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
