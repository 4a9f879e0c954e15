#!/usr/bin/env bash
# Installs the Debian packages the client builds and tests against. Quick and quiet when all are present.
set -euo pipefail

# clang builds the tests and fuzz targets; its sanitizer and libFuzzer runtimes come in a package of their own,
# and lld links them.
packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev lld
  libsdl2-dev liblua5.4-dev lua-lpeg-dev libbox2d-dev libimgui-dev
  libjansson-dev nlohmann-json3-dev librapidxml-dev libsimpleini-dev
  zlib1g-dev libminizip-dev libjpeg62-turbo-dev libtheora-dev libvorbis-dev libogg-dev
  libstb-dev libcurl4-openssl-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libgl1-mesa-dri libegl-dev libgl-dev mesa-utils xvfb xauth xdotool x11-apps
  fonts-dejavu-core fonts-roboto-unhinted fonts-noto-mono fonts-font-awesome fonts-material-design-icons-iconfont
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
