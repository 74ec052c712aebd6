#!/usr/bin/env bash
# Installs the Debian packages that building, testing and comparing Pagelight need.
# Idempotent: packages already installed are skipped; nothing is fetched outside apt.
set -euo pipefail

PACKAGES=(
    build-essential g++ cmake ninja-build pkg-config
    clang libclang-rt-14-dev
    ghostscript # the EPS tests read their files with it
    libgtest-dev libgmock-dev libbenchmark-dev
    zlib1g-dev libdeflate-dev libjpeg62-turbo-dev libopenjp2-7-dev libtiff-dev libssl-dev
    libcairo2-dev libfontconfig-dev libpng-dev libgif-dev
    nlohmann-json3-dev # the command line's run report
    fonts-liberation2 fonts-urw-base35 fonts-dejavu-core
    fonts-ipafont-gothic fonts-ipafont-mincho fonts-crosextra-carlito fonts-crosextra-caladea
    aglfn poppler-data
    qt6-base-dev
    desktop-file-utils # checks the menu entry
)

# --compare adds the reference renderers and tools used by bench/ and ../shared/tools/.
if [ "${1:-}" = "--compare" ]; then
    PACKAGES+=(mupdf-tools poppler-utils hyperfine python3-numpy python3-pil xvfb xauth xdotool)
    # Readers that bench/metafile-compare.py checks the EMF and WMF outputs with.
    PACKAGES+=(emf2svg libwmf-bin librsvg2-bin libreoffice-draw-nogui)
fi

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ "${#missing[@]}" -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
