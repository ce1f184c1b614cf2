#!/usr/bin/env bash
# Installs the Debian packages the workstation needs to build, run and test.
# Idempotent and quiet when everything is present: dpkg-query is asked first,
# apt-get only runs for what is missing.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build ccache pkg-config git
    qtbase5-dev qtbase5-dev-tools qttools5-dev-tools
    libqt5sql5-mysql libqt5sql5-odbc
    libqt5serialport5-dev qtmultimedia5-dev libqt5svg5-dev
    libqwt-qt5-dev libquazip5-dev libxlsxwriter-dev zlib1g-dev
    unixodbc-dev libssl-dev
    mariadb-server mariadb-client
    socat unzip
    python3 python3-aiosmtpd openssl
    fonts-liberation2 poppler-utils python3-openpyxl libxml2-utils
    xvfb xauth openbox xdotool x11-apps imagemagick
    qttranslations5-l10n tesseract-ocr tesseract-ocr-rus
)
# The benchmarks use libmodbus for a comparison, the build links faster with lld and the
# picture of the tray menu needs a tray on the virtual display (trayer); without them the
# build leaves the comparisons out or links with ld and the test takes no tray picture, so a
# failed install is reported and not fatal.
OPTIONAL_PACKAGES=(
    libmodbus-dev lld trayer
)

installed() {
    local status
    status=$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]]
}

missing=()
for p in "${PACKAGES[@]}"; do
    installed "$p" || missing+=("$p")
done
optional=()
for p in "${OPTIONAL_PACKAGES[@]}"; do
    installed "$p" || optional+=("$p")
done

[[ ${#missing[@]} -eq 0 && ${#optional[@]} -eq 0 ]] && exit 0

echo "deps: installing ${missing[*]} ${optional[*]}"
if [[ $(id -u) -ne 0 ]]; then
    echo "deps: must run as root to install packages" >&2
    [[ ${#missing[@]} -eq 0 ]] && exit 0
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# Debian's mariadb-server would start the system service: keep it from doing so.
if [[ ! -e /usr/sbin/policy-rc.d ]]; then
    printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
    chmod +x /usr/sbin/policy-rc.d
    trap 'rm -f /usr/sbin/policy-rc.d' EXIT
fi
if [[ ${#missing[@]} -gt 0 ]]; then
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if [[ ${#optional[@]} -gt 0 ]]; then
    apt-get install -y -qq --no-install-recommends "${optional[@]}" >/dev/null \
        || echo "deps: could not install ${optional[*]}; what needs them is left out" >&2
fi
