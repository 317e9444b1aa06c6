#!/usr/bin/env bash
# Runs a command against a Secret Service of its own: a private D-Bus session bus, temporary
# HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR, and gnome-keyring unlocked with a throwaway password
# (or the one in KELVO_KEYRING_PASSWORD).
#
#   keyring_session.sh COMMAND [ARG...]
set -euo pipefail

if [[ -z ${KELVO_KEYRING_SESSION:-} ]]; then
  exec env KELVO_KEYRING_SESSION=1 dbus-run-session -- "$0" "$@"
fi

tmp="$(mktemp -d /tmp/kelvo-keyring-XXXXXX)"
daemon=""
cleanup() {
  if [[ -n $daemon ]]; then kill "$daemon" 2>/dev/null || true; wait "$daemon" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 0700 "$HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"

# No display: a keyring prompt (to unlock or to create a keyring) fails at once instead of
# waiting for a user.
unset DISPLAY WAYLAND_DISPLAY

# An empty password leaves the login collection missing; any other unlocks a new one.
# KELVO_KEYRING_PASSWORD, when set (even empty), replaces the throwaway one.
printf '%s' "${KELVO_KEYRING_PASSWORD-kelvo-test-password}" |
  gnome-keyring-daemon --foreground --unlock --components=secrets >"$tmp/daemon.log" 2>&1 &
daemon=$!

has_owner() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}
for _ in $(seq 1 200); do
  has_owner && break
  kill -0 "$daemon" 2>/dev/null || { cat "$tmp/daemon.log" >&2; exit 1; }
  sleep 0.05
done
has_owner || { echo "keyring_session: org.freedesktop.secrets never appeared" >&2; exit 1; }

"$@"
