#!/bin/sh
# Removes what install.sh installed for the current user, as it listed it: those files, then the
# folders it made once they are empty. Presets of the user's own are never listed, so they stay.
set -eu

manifest="$HOME/.local/share/qorb/installed-files"
if [ ! -f "$manifest" ]; then
    echo "uninstall.sh: QORB is not installed for this user ($manifest is missing)" >&2
    exit 1
fi

# Files first; then folders, deepest first, and only those left empty.
folders=$(mktemp)
trap 'rm -f "$folders"' EXIT
grep '^d ' "$manifest" | cut -c3- | awk '{ print length($0) "\t" $0 }' | sort -rn | cut -f2- >"$folders"
grep '^f ' "$manifest" | cut -c3- | while IFS= read -r file; do
    rm -f "$file"
done
while IFS= read -r folder; do
    rmdir "$folder" 2>/dev/null || true
done <"$folders"

echo "Removed QORB for this user."
