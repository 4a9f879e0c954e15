#!/usr/bin/env bash
# Installs what is missing, builds the client and runs it on the bundled sample data. Without a display it
# runs headless on Mesa's offscreen driver. Arguments are passed to the client.
# Network games between clients go through the matchmaking broker at ZARN_STEAM_BROKER (default
# 127.0.0.1:27600); when none answers there, one is started for as long as the client runs. Each client of a
# machine needs a Steam user of its own (ZARN_STEAM_USER_ID). Without a Steam fixture of its own
# (ZARN_STEAM_FIXTURE) the user's friends are the four users the README names, so that each finds the others'
# games among its friends'.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARN_TESTS=OFF -DZARN_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target quorlan zarn_steam_broker

export ZARN_STEAM_BROKER="${ZARN_STEAM_BROKER:-127.0.0.1:27600}"
broker_host="${ZARN_STEAM_BROKER%:*}"
broker_port="${ZARN_STEAM_BROKER##*:}"
broker_pid=""
if ! (exec 3<>"/dev/tcp/$broker_host/$broker_port") 2>/dev/null; then
  "$root/bin/zarn_steam_broker" --host "$broker_host" --port "$broker_port" >/dev/null &
  broker_pid=$!
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/$broker_host/$broker_port") 2>/dev/null && break
    sleep 0.1
  done
fi
fixture=""
if [ -z "${ZARN_STEAM_FIXTURE:-}" ]; then
  user="${ZARN_STEAM_USER_ID:-76561197960287930}"
  friends=""
  for other in 76561197960287930 76561197960287931 76561197960287932 76561197960287933; do
    [ "$other" = "$user" ] || friends="$friends${friends:+, }{\"steam_id\": $other}"
  done
  fixture="$(mktemp --suffix=.json)"
  echo "{\"friends\": [$friends]}" >"$fixture"
  export ZARN_STEAM_FIXTURE="$fixture"
fi
stop_broker() {
  [ -n "$broker_pid" ] && kill "$broker_pid" 2>/dev/null
  [ -n "$fixture" ] && rm -f "$fixture"
  true
}
trap stop_broker EXIT

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
  export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
fi
cd "$root/bin"
./quorlan "$@"
