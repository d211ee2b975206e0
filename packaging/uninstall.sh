#!/bin/sh
# Removes what install.sh installed for the current user, as it listed it: the files whose
# content is still what it wrote (a preset the user changed stays), never through a link; then
# puts back what it moved aside; then the folders it made, once they are empty. Presets of the
# user's own are never listed, so they stay.
set -eu

manifest="$HOME/.local/share/qorb/installed-files"
if [ ! -f "$manifest" ]; then
    echo "uninstall.sh: QORB is not installed for this user ($manifest is missing)" >&2
    exit 1
fi

# True when the path or a folder above it, below HOME, is a link.
behind_link() {
    path=$1
    while [ "$path" != "$HOME" ] && [ "$path" != "/" ]; do
        [ -L "$path" ] && return 0
        path=$(dirname "$path")
    done
    return 1
}

kept=0
while IFS= read -r line; do
    case "$line" in
        "c "*)
            rest=${line#c }
            sum=${rest%% *}
            file=${rest#* }
            [ -e "$file" ] || continue
            if behind_link "$file" || [ ! -f "$file" ]; then
                echo "Kept $file: it is behind a link now"
                kept=$((kept + 1))
            elif [ "$(sha256sum <"$file" | cut -d' ' -f1)" = "$sum" ]; then
                rm -f "$file"
            else
                echo "Kept $file: changed since it was installed"
                kept=$((kept + 1))
            fi
            ;;
        "f "*)
            # Listed by an earlier release, without its content.
            file=${line#f }
            if ! behind_link "$file" && [ -f "$file" ]; then rm -f "$file"; fi
            ;;
    esac
done <"$manifest"

# Folders, deepest first, and only those left empty (rmdir never follows a link): once before
# what was moved aside goes back to where the new copy stood, once after for its holder. The list
# goes last of all, with the folder that holds it.
folders=$(mktemp)
trap 'rm -f "$folders"' EXIT
grep '^d ' "$manifest" | cut -c3- | awk '{ print length($0) "\t" $0 }' | sort -rn | cut -f2- >"$folders"
remove_empty_folders() {
    while IFS= read -r folder; do
        rmdir "$folder" 2>/dev/null || true
    done <"$folders"
}
remove_empty_folders

# What the installer moved aside goes back.
saved=""
while IFS= read -r line; do
    case "$line" in
        "s "*) saved=${line#s } ;;
        "m "*)
            original=${line#m }
            if [ -n "$saved" ] && [ -e "$saved" ] && [ ! -e "$original" ] && [ ! -L "$original" ]; then
                mv "$saved" "$original"
            fi
            saved=""
            ;;
    esac
done <"$manifest"

rm -f "$manifest"
remove_empty_folders

if [ "$kept" -gt 0 ]; then
    echo "Removed QORB for this user; $kept changed file(s) kept."
else
    echo "Removed QORB for this user."
fi
