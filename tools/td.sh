#!/usr/bin/env bash
# Installs what is missing, builds, and plays or tests. Usage: tools/td.sh play|test [args...]
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(build-essential cmake ninja-build pkg-config git
    libsdl2-dev libgles-dev libegl-dev libgl1-mesa-dri libegl-mesa0
    libbullet-dev libsqlite3-dev nlohmann-json3-dev libstb-dev fonts-dejavu-core
    libgtest-dev libgmock-dev libbenchmark-dev clang-format
    libx11-dev xvfb xdotool x11-apps
    clang-14 libclang-rt-14-dev libfuzzer-14-dev clang-tidy-14)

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

# Fails on any clang-tidy finding (.clang-tidy) in our sources, read from the release build's
# compile_commands.json. Headers are checked through the files that include them. The build uses
# gcc flags clang does not know, and clang's -Wconversion also reports signed/unsigned mixes,
# which the build leaves to gcc's rule (as CMakeLists.txt does for clang).
check_tidy() {
    local db=build/release/compile_commands.json
    sed -n 's/^ *"file": "\(.*\)",\?$/\1/p' "$db" |
        grep -E "^$PWD/(platform|Scripts|app|tests|bench|tools)/" |
        xargs -P "$(nproc)" -n 2 clang-tidy-14 -p build/release --quiet \
            --extra-arg=-Wno-unknown-warning-option --extra-arg=-Wno-sign-conversion \
            2> >(grep -v -E '^[0-9]+ warnings( and [0-9]+ errors?)? generated\.$' >&2)
}

# fuzz SECONDS: builds the fuzz harnesses and runs each for SECONDS from seed corpora made of the
# game's own data files and the JSON examples in docs/. Any crash, sanitizer report or leak
# stops the run with an error; the input that caused it is kept in build/fuzz/artifacts/.
fuzz() {
    local seconds=$1 dir=build/fuzz
    build fuzz
    rm -rf "$dir/seeds"
    mkdir -p "$dir/seeds/scene" "$dir/seeds/scenario" "$dir/artifacts"
    local n=0 f
    while IFS= read -r f; do
        cp "$f" "$dir/seeds/scene/$((n++)).json"
    done < <(find assets/scenes assets/templates -name '*.json' | sort)
    # Every ```json block of the docs, one file each, for both harnesses.
    for f in docs/*.md; do
        awk -v out="$dir/seeds/scenario/$(basename "$f" .md)" \
            '/^```json/ {n++; on=1; next} /^```/ {on=0} on {print > (out "-" n ".json")}' "$f"
    done
    cp "$dir"/seeds/scenario/*.json "$dir/seeds/scene/" 2>/dev/null || true
    local h
    for h in scene scenario; do
        mkdir -p "$dir/corpus/$h"
        echo "Fuzzing $h for ${seconds}s"
        if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
            "$dir/tests/fuzz/fuzz_$h" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 \
            -print_final_stats=1 -artifact_prefix="$dir/artifacts/$h-" \
            "$dir/corpus/$h" "$dir/seeds/$h" >"$dir/$h.log" 2>&1; then
            tail -n 60 "$dir/$h.log"
            echo "fuzz_$h found a fault; the input is kept in $dir/artifacts/" >&2
            exit 1
        fi
        tail -n 12 "$dir/$h.log"
    done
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
    check_tidy
    ctest --preset release -j "$(nproc)"
    build asan
    # The sanitizer's guess at where a library's dynamic thread storage lies reads stale headers
    # on this glibc and the leak scan at exit then crashes; the leak check stays on without it.
    ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --preset asan -j "$(nproc)"
    fuzz 60
    ;;
fuzz)
    install_deps
    fuzz "${1:-600}"
    ;;
*)
    echo "usage: tools/td.sh play|test|fuzz [trapdash arguments | seconds]" >&2
    exit 2
    ;;
esac
