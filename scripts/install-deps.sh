#!/usr/bin/env bash
# Installs every Debian 12 package the project builds, tests and runs with.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git python3 tzdata ccache clang-format
  libboost1.81-all-dev libboost-json1.81-dev
  libssl-dev openssl libengine-gost-openssl gostsum
  libxerces-c-dev libxalan-c-dev libxml-security-c-dev libxml2-dev libxml2-utils xsltproc
  libcurl4-openssl-dev zlib1g-dev libicu-dev
  libprotobuf-dev protobuf-compiler python3-protobuf python3-aiohttp python3-jwt python3-lxml
  rapidjson-dev
  libgtest-dev libgmock-dev libbenchmark-dev libqt5scxml5-dev qtdeclarative5-dev
  zip unzip p7zip-full jq curl
  librsync-dev rdiff xmlsec1
  nginx-light tinyproxy python3-pyftpdlib wrk
  qtbase5-dev qtdeclarative5-dev-tools qml-module-qttest qml-module-qtquick2 qml-module-qtquick-window2
  xvfb xauth xclip openbox xdotool x11-apps
  qtquickcontrols2-5-dev qml-module-qtquick-templates2 qml-module-qtquick-controls2 qml-module-qtquick-layouts
  qml-module-qtquick-dialogs qml-module-qtqml-models2 qml-module-qtquick-controls qml-module-qt-labs-folderlistmodel
  qml-module-qt-labs-settings qml-module-qtquick-privatewidgets faketime poppler-utils fonts-liberation2 xdg-utils
  qttranslations5-l10n desktop-file-utils qml-module-qtwebsockets python3-websockets
  python3-openssl python3-cryptography python3-num2words python3-babel python3-stdnum python3-pil python3-jsonschema
  libqrcodegencpp-dev libqt5svg5-dev zbar-tools qrencode
  cups printer-driver-cups-pdf wkhtmltopdf
  acl
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# One query for the whole list (one per package took seconds).
declare -A installed=()
while read -r name state; do
  [ "$state" = "install ok installed" ] && installed["${name%%:*}"]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
