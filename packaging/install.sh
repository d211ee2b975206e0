#!/bin/sh
# Installs QORB for the current user, without root: the plug-ins to ~/.vst3 and ~/.lv2, the
# programs to ~/.local/bin (with a menu entry), the factory presets where the preset menu reads
# them. Every file, folder and move is listed in ~/.local/share/qorb/installed-files as it
# happens, so uninstall (also installed there) removes exactly that, even after a failure here.
#
# It touches only what it installs: nothing is written through a link, a file that is not ours
# (a preset the user changed, anything of the same name) is kept and the new one put beside it,
# and an older QORB bundle is moved aside whole and put back by the uninstaller.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
[ -n "${HOME:-}" ] && [ -d "$HOME" ] || { echo "install.sh: HOME is not a folder" >&2; exit 1; }

record_dir="$HOME/.local/share/qorb"
manifest="$record_dir/installed-files"
if [ -f "$manifest" ]; then
    # An earlier installation goes first, so nothing of it is left unlisted.
    sh "$here/uninstall.sh" >/dev/null
fi

say() { printf '%s\n' "$*"; }
warn() { printf 'install.sh: %s\n' "$*" >&2; }

# Every folder the installation writes below: each must be a folder or not yet exist, all the
# way up. Checked before anything is written, so a home that cannot take it is left untouched.
for target in "$HOME/.vst3" "$HOME/.lv2" "$HOME/.local/bin" "$HOME/.local/share" "$HOME/7rq2/PluginData/QORB"; do
    path=$target
    while [ "$path" != "$HOME" ] && [ "$path" != "/" ]; do
        if [ -e "$path" ] && [ ! -d "$path" ]; then
            warn "$path is not a folder: nothing was installed"
            exit 1
        fi
        path=$(dirname "$path")
    done
done

# The list grows as things are made: a failure part-way leaves it complete for the uninstaller,
# which is then run to take back what was done.
made_manifest=false
finish() {
    status=$?
    if [ "$status" -ne 0 ] && $made_manifest; then
        warn "failed part-way: taking back what was installed"
        sh "$here/uninstall.sh" >/dev/null 2>&1 || true
    fi
    exit "$status"
}
trap finish EXIT

record() { printf '%s\n' "$*" >>"$manifest"; }

# Creates a folder and its missing parents, listing the ones made here ("d PATH").
make_dir() {
    if [ ! -d "$1" ]; then
        make_dir "$(dirname "$1")"
        mkdir "$1"
        if $made_manifest; then record "d $1"; fi
    fi
}

# The folders the list itself needs, listed once it exists.
missing=""
path=$record_dir
while [ ! -d "$path" ]; do
    missing="$path
$missing"
    path=$(dirname "$path")
done
mkdir -p "$record_dir"
: >"$manifest"
made_manifest=true
printf '%s' "$missing" | while IFS= read -r folder; do
    if [ -n "$folder" ]; then record "d $folder"; fi
done

checksum() { sha256sum <"$1" | cut -d' ' -f1; }

# True when the path, or a folder between it and `root`, is a link.
behind_link() {
    path=$1
    while :; do
        [ -L "$path" ] && return 0
        [ "$path" = "$2" ] && return 1
        case "$path" in "$2"/*) path=$(dirname "$path") ;; *) return 1 ;; esac
    done
}

# The name beside `path` a new file takes when `path` is not ours: "Name (new).preset", "file.new".
beside() {
    case "$1" in
        *.preset) printf '%s' "${1%.preset} (new).preset" ;;
        *) printf '%s' "$1.new" ;;
    esac
}

# Copies a file below `root`, listing it with its content ("c SHA256 PATH").
put() {
    source=$1 target=$2 mode=$3 root=$4
    if behind_link "$target" "$root"; then
        warn "$target is behind a link: left as it is"
        return 0
    fi
    if [ -e "$target" ]; then
        if [ -f "$target" ] && [ "$(checksum "$target")" = "$(checksum "$source")" ]; then
            return 0 # already there as we would write it, but not ours: left alone
        fi
        kept=$target
        target=$(beside "$target")
        if [ -e "$target" ] || [ -L "$target" ]; then
            warn "$kept is not the one this release installs; kept (and $target too)"
            return 0
        fi
        say "Kept $kept (changed or not ours); the new one is $target"
    fi
    make_dir "$(dirname "$target")"
    cp "$source" "$target"
    chmod "$mode" "$target"
    record "c $(checksum "$target") $target"
}

# Copies a folder's files below a destination, keeping their places.
put_tree() {
    (cd "$1" && find . -type f) | while IFS= read -r relative; do
        relative=${relative#./}
        mode=644
        [ -x "$1/$relative" ] && mode=755
        put "$1/$relative" "$2/$relative" "$mode" "$2"
    done
}

# A plug-in bundle goes in whole. One already there (an older copy) is moved aside, never
# mixed with the new one's files, and put back by the uninstaller ("s SAVED", then "m PATH").
put_bundle() {
    if [ -L "$2" ]; then
        warn "$2 is a link (to $(readlink "$2")): left as it is, this bundle was not installed"
        return 0
    fi
    if [ -e "$2" ]; then
        saved="$record_dir/replaced/$(basename "$2").$(date +%Y%m%d%H%M%S).$$"
        make_dir "$record_dir/replaced"
        mv "$2" "$saved"
        record "s $saved"
        record "m $2"
        say "Moved the copy already in $2 aside to $saved (the uninstaller puts it back)"
    fi
    put_tree "$1" "$2"
}

put_bundle "$here/lib/vst3/QORB.vst3" "$HOME/.vst3/QORB.vst3"
put_bundle "$here/lib/lv2/QORB.lv2" "$HOME/.lv2/QORB.lv2"
for program in qorb qorb-render qorb-lv2-render; do
    put "$here/bin/$program" "$HOME/.local/bin/$program" 755 "$HOME/.local/bin/$program"
done
put_tree "$here/share/qorb/Presets" "$HOME/7rq2/PluginData/QORB/Presets"
# The same bank where VST3 hosts' preset browsers look.
put_tree "$here/share/vst3/presets/7RQ2/QORB" "$HOME/.vst3/presets/7RQ2/QORB"
put_tree "$here/share/doc/qorb" "$HOME/.local/share/doc/qorb"
put_tree "$here/share/man/man1" "$HOME/.local/share/man/man1"
put "$here/share/icons/hicolor/256x256/apps/qorb.png" "$HOME/.local/share/icons/hicolor/256x256/apps/qorb.png" 644 \
    "$HOME/.local/share/icons/hicolor/256x256/apps/qorb.png"
put "$here/uninstall.sh" "$record_dir/uninstall.sh" 755 "$record_dir/uninstall.sh"

# The menu entry starts the program where it was put, whether or not ~/.local/bin is on the
# PATH. The path is quoted as desktop entries require ('"', '`', '$' and '\' escaped, then every
# '\' doubled, '%' doubled), so a home with spaces or '&' starts it too.
entry=$(mktemp)
program=$(printf '%s' "$HOME/.local/bin/qorb" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')
while IFS= read -r line; do
    case "$line" in
        Exec=qorb) printf 'Exec="%s"\n' "$program" ;;
        *) printf '%s\n' "$line" ;;
    esac
done <"$here/share/applications/qorb.desktop" >"$entry"
put "$entry" "$HOME/.local/share/applications/qorb.desktop" 644 "$HOME/.local/share/applications/qorb.desktop"
rm -f "$entry"

say "Installed QORB for $(id -un 2>/dev/null || echo this user):"
say "  VST3    $HOME/.vst3/QORB.vst3"
say "  LV2     $HOME/.lv2/QORB.lv2"
say "  Programs in $HOME/.local/bin: qorb, qorb-render, qorb-lv2-render"
say "  Factory presets in $HOME/7rq2/PluginData/QORB/Presets (and for VST3 hosts in $HOME/.vst3/presets/7RQ2/QORB)"
say "  Manual: $HOME/.local/share/doc/qorb/MANUAL.md"
say "Remove it again with: sh \"$record_dir/uninstall.sh\""
