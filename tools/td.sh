#!/usr/bin/env bash
# Installs what is missing, builds, and plays or tests. Usage: tools/td.sh play|test [args...]
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(build-essential cmake ninja-build pkg-config git
    libsdl2-dev libgles-dev libegl-dev libgl1-mesa-dri libegl-mesa0
    libbullet-dev libsqlite3-dev nlohmann-json3-dev libstb-dev fonts-dejavu-core
    libgtest-dev libgmock-dev libbenchmark-dev clang-format
    libx11-dev xvfb xdotool x11-apps)

install_deps() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -ne 0 ] && sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
    fi
}

build() {
    local preset=$1
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$(nproc)"
}

# Fails when a source file differs from what clang-format (.clang-format) makes of it.
check_format() {
    find platform Scripts app tests bench tools \( -name '*.cpp' -o -name '*.h' \) -print0 |
        xargs -0 -P "$(nproc)" -n 20 clang-format --dry-run -Werror
}

cmd=${1:-play}
shift || true
case "$cmd" in
play)
    install_deps
    build release
    # Headless (offscreen) when there is no display.
    if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        exec ./build/release/trapdash --headless "$@"
    fi
    exec ./build/release/trapdash "$@"
    ;;
test)
    install_deps
    check_format
    export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
    build release
    ctest --preset release -j "$(nproc)"
    build asan
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan -j "$(nproc)"
    ;;
*)
    echo "usage: tools/td.sh play|test [trapdash arguments]" >&2
    exit 2
    ;;
esac
