#!/bin/sh
# Runs one test program in temporary folders of its own: HOME, the XDG data, config and
# cache homes and TANKORA_DATA_DIR all point into a new folder below the system's
# temporary folder, removed when the program ends. So a program that forgets its own
# set-up (or a library that writes below HOME) still cannot reach a user's files, and
# programs running side by side share nothing there.
#
#   isolated.sh <program> [arguments...]
set -eu
root=$(mktemp -d "${TMPDIR:-/tmp}/tankora-test.XXXXXXXX")
trap 'rm -rf "$root"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
export HOME="$root/home"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
export TANKORA_DATA_DIR="$root/data"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$TANKORA_DATA_DIR"
# Not exec: the trap removes the folder after the program, whatever its end.
set +e
"$@"
status=$?
exit $status
