#!/usr/bin/env bash
# Installs the Debian packages that tsumugi's build, tests and tools use.
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

PACKAGES=(
    # toolchain
    build-essential cmake pkg-config make
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev
    # independent image decoder for the codec tests (used as /usr/bin/python3)
    python3-pil
    # fuzzing the image decoders (make fuzz): clang with libFuzzer and the sanitizers
    clang libclang-rt-14-dev
    # libraries
    zlib1g-dev libsdl2-dev libpng-dev libjpeg62-turbo-dev
    # OpenGL 3.3 core through Mesa, headless too (llvmpipe over EGL)
    libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0
    # downloads (fileDownload) over http and https, with the system's CA certificates
    libcurl4-openssl-dev ca-certificates
    # glyphs and installed fonts; IPA fonts stand in for the Windows Japanese faces
    libfreetype-dev libfontconfig-dev fonts-ipafont-gothic fonts-ipafont-mincho
    # a real window for the window smoke test (xvfb-run)
    xvfb xauth
    # benchmarks compare the script loops with the stand-alone Lua interpreter
    lua5.2
    # Ogg Vorbis behind the wuvorbis plug-in; oggenc/oggdec/vorbiscomment and sox make and
    # check the test and demo sounds, espeak-ng speaks the demo's voiced line
    libvorbis-dev vorbis-tools sox espeak-ng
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

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
