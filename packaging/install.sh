#!/bin/sh
# Installs QORB for the current user, without root: the plug-ins to ~/.vst3 and ~/.lv2, the
# programs to ~/.local/bin (with a menu entry), the factory presets where the preset menu reads
# them. What it writes is listed in ~/.local/share/qorb/installed-files, which uninstall.sh
# removes again and nothing else.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
[ -n "${HOME:-}" ] && [ -d "$HOME" ] || { echo "install.sh: HOME is not a folder" >&2; exit 1; }

record_dir="$HOME/.local/share/qorb"
manifest="$record_dir/installed-files"
if [ -f "$manifest" ]; then
    # An earlier installation goes first, so nothing of it is left unlisted.
    sh "$here/uninstall.sh" >/dev/null
fi

list=$(mktemp)
trap 'rm -f "$list"' EXIT

# Creates a folder and its missing parents, listing the ones made here ("d PATH").
make_dir() {
    if [ ! -d "$1" ]; then
        make_dir "$(dirname "$1")"
        mkdir "$1"
        printf 'd %s\n' "$1" >>"$list"
    fi
}

# Copies a file, listing it ("f PATH").
put() {
    make_dir "$(dirname "$2")"
    cp "$1" "$2"
    chmod "$3" "$2"
    printf 'f %s\n' "$2" >>"$list"
}

# Copies a folder's files below a destination, keeping their places.
put_tree() {
    (cd "$1" && find . -type f) | while IFS= read -r relative; do
        relative=${relative#./}
        mode=644
        [ -x "$1/$relative" ] && mode=755
        put "$1/$relative" "$2/$relative" "$mode"
    done
}

make_dir "$record_dir"
put_tree "$here/lib/vst3/QORB.vst3" "$HOME/.vst3/QORB.vst3"
put_tree "$here/lib/lv2/QORB.lv2" "$HOME/.lv2/QORB.lv2"
for program in qorb qorb-render qorb-lv2-render; do
    put "$here/bin/$program" "$HOME/.local/bin/$program" 755
done
put_tree "$here/share/qorb/Presets" "$HOME/7rq2/PluginData/QORB/Presets"
put_tree "$here/share/doc/qorb" "$HOME/.local/share/doc/qorb"
put_tree "$here/share/man/man1" "$HOME/.local/share/man/man1"
put "$here/share/icons/hicolor/256x256/apps/qorb.png" "$HOME/.local/share/icons/hicolor/256x256/apps/qorb.png" 644

# The menu entry starts the program where it was put, whether or not ~/.local/bin is on the PATH.
make_dir "$HOME/.local/share/applications"
sed "s|^Exec=qorb\$|Exec=$HOME/.local/bin/qorb|" "$here/share/applications/qorb.desktop" >"$HOME/.local/share/applications/qorb.desktop"
printf 'f %s\n' "$HOME/.local/share/applications/qorb.desktop" >>"$list"

printf 'f %s\n' "$manifest" >>"$list"
cp "$list" "$manifest"

echo "Installed QORB for $(id -un 2>/dev/null || echo this user):"
echo "  VST3    $HOME/.vst3/QORB.vst3"
echo "  LV2     $HOME/.lv2/QORB.lv2"
echo "  Programs in $HOME/.local/bin: qorb, qorb-render, qorb-lv2-render"
echo "  Factory presets in $HOME/7rq2/PluginData/QORB/Presets"
echo "  Manual: $HOME/.local/share/doc/qorb/MANUAL.md"
echo "Remove it again with: sh \"$here/uninstall.sh\""
