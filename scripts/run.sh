#!/usr/bin/env bash
# Installs what is missing, builds the client and runs it on the bundled sample data. Without a display it
# runs headless on Mesa's offscreen driver. Arguments are passed to the client.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARN_TESTS=OFF -DZARN_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target quorlan

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
  export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
fi
cd "$root/bin"
exec ./quorlan "$@"
