#!/usr/bin/env bash
# The update test's releases, made once before its cases run: this build as 1.1.0 installed
# aside and packed and signed by scripts/package, then the build back at 1.0.0, the version
# the cases install and run.
#
#   prepare_update.sh SOURCE_DIR BUILD_DIR TEST_DIR PACKAGE_URL
set -euo pipefail
source_dir="$1" build_dir="$2" test_dir="$3" url="$4"

run="$test_dir/run"
rm -rf "$run"
mkdir -p "$run/home"
# The scripts' HOME is the test's own, not the user's.
export HOME="$run/home" XDG_CONFIG_HOME="$run/home/.config"

cmake -S "$source_dir" -B "$build_dir" -DKELVO_VERSION=1.1.0 >/dev/null
ninja -C "$build_dir" kelvo-desktop >/dev/null
"$source_dir/scripts/install" --build "$build_dir" "$run/next"
"$source_dir/scripts/package" --key "$test_dir/release.key" --public-key "$test_dir/release.pub" \
  --url "$url" --out "$run/packages" "$run/next/opt/kelvo"

cmake -S "$source_dir" -B "$build_dir" -DKELVO_VERSION=1.0.0 >/dev/null
ninja -C "$build_dir" kelvo-desktop >/dev/null
