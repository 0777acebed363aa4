#!/bin/sh
# The suite's proof that no test reaches a user's own shop. Every test runs with HOME and
# the XDG folders pointing at a fake user (tests/CMakeLists.txt), below which the test
# launcher then gives each program a temporary world of its own. Before the suite this
# plants a shop in the fake user's per-user data folder, as `./scripts/run` leaves a real
# one; after the suite it checks that the shop's bytes and modification time are
# unchanged and that nothing else appeared in the fake home. A test that lost its
# temporary folders lands in the fake user and fails this check.
#
#   planted_shop.sh plant|check <fake home>
set -eu
mode=$1
home=$2
shop="$home/.local/share/Kelvaro Tech/Tankora/data/tankora.db"
record="$home.planted"

listing() {
    # Every path below the fake home with its size and modification time.
    (cd "$home" && find . -printf '%p %s %T@\n' | LC_ALL=C sort)
}

case $mode in
plant)
    rm -rf "$home" "$record"
    mkdir -p "$(dirname "$shop")"
    sqlite3 "$shop" "CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT);
        INSERT INTO settings VALUES ('shop_name', 'MY REAL SHOP'), ('setup_done', '1');"
    touch -d '2024-01-02 03:04:05' "$shop"
    {
        sha256sum "$shop" | cut -d' ' -f1
        listing
    } >"$record"
    echo "planted the fake user's shop at $shop"
    ;;
check)
    if [ ! -f "$record" ]; then
        echo "no planted shop to check (the plant step did not run)" >&2
        exit 1
    fi
    now=$({
        if [ -f "$shop" ]; then sha256sum "$shop" | cut -d' ' -f1; else echo missing; fi
        listing
    })
    if [ "$now" != "$(cat "$record")" ]; then
        echo "A test reached the fake user's folder $home: its shop or files changed." >&2
        echo "$now" | diff "$record" - >&2 || true
        exit 1
    fi
    echo "the fake user's shop and folder are unchanged"
    ;;
*)
    echo "usage: $0 plant|check <fake home>" >&2
    exit 2
    ;;
esac
