#!/usr/bin/env bash
# Installs the Debian packages the build, the programs and the tests need,
# but only those that are missing. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev
  fonts-liberation
  xdg-utils
  poppler-utils
  python3 python3-aiosmtpd
  xvfb xauth
  libssl-dev openssl
  libcurl4-openssl-dev libgmime-3.0-dev libpq-dev
  postgresql-15 dovecot-imapd
  bubblewrap libgumbo-dev
  perltidy libperl-critic-perl tidy
  desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
