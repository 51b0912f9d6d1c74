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
    # the Lua bridge
    liblua5.2-dev
    # regular expressions (Shift-JIS mode) behind the bregexp plug-in
    libonig-dev
    # Ogg Theora behind the TheoraLib plug-in (its encoder makes the test and demo movies)
    libtheora-dev libogg-dev
    # the engine's own screens (menu bar, launcher, find box): Dear ImGui with its OpenGL 3
    # backend compiled into Debian's static library
    libimgui-dev
)

# Squirrel 3.1 (with its standard library) is not in Debian 12. Debian's own packages come
# from the previous stable release, fetched through an apt configuration of their own (its
# own sources list, package lists and cache), so the system's sources stay as they are.
SQUIRREL_PACKAGES=(libsquirrel3-0 libsquirrel-dev)
SQUIRREL_SOURCES="deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bullseye main
deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bullseye-security main"

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=()
for p in "${PACKAGES[@]}"; do
    installed "$p" || missing+=("$p")
done
squirrel_missing=()
for p in "${SQUIRREL_PACKAGES[@]}"; do
    installed "$p" || squirrel_missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ] && [ ${#squirrel_missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive

if [ ${#missing[@]} -ne 0 ]; then
    echo "install-deps: installing ${missing[*]}"
    $SUDO apt-get update -q
    $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ ${#squirrel_missing[@]} -ne 0 ]; then
    echo "install-deps: installing ${SQUIRREL_PACKAGES[*]} (Debian 11)"
    work="$(mktemp -d)"
    trap '$SUDO rm -rf "$work"' EXIT
    mkdir -p "$work/lists/partial" "$work/archives/partial" "$work/debs"
    printf '%s\n' "$SQUIRREL_SOURCES" >"$work/sources.list"
    private=(
        -o "Dir::Etc::SourceList=$work/sources.list"
        -o "Dir::Etc::SourceParts=$work/none"
        -o "Dir::State::Lists=$work/lists"
        -o "Dir::Cache=$work"
        -o "Dir::Cache::Archives=$work/archives"
        -o "Dir::Cache::pkgcache="
        -o "Dir::Cache::srcpkgcache="
        -o "APT::Sandbox::User=root" # the private folders are not readable by _apt
    )
    $SUDO apt-get "${private[@]}" update -q
    (cd "$work/debs" && $SUDO apt-get "${private[@]}" download "${SQUIRREL_PACKAGES[@]}")
    # The downloaded packages' own dependencies (the C and C++ runtimes) come from the
    # system's sources.
    $SUDO apt-get install -y -q --no-install-recommends "$work"/debs/*.deb
fi
