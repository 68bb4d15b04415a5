#!/usr/bin/env bash
# Prints the message table source: codes from the library's own list (message
# file hidden), texts from the message file.
set -euo pipefail
gen=${1:?usage: generate.sh path/to/fb_msg_gen}
members=$(mktemp)
trap 'rm -f "$members"' EXIT
FIREBIRD_MSG=/nonexistent FIREBIRD=/nonexistent "$gen" --members > "$members"
"$gen" --table "$members"
