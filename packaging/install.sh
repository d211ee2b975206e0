#!/bin/sh
# Installs QORB for the current user, without root: the plug-ins to ~/.vst3 and ~/.lv2, the
# programs to ~/.local/bin (with a menu entry), the factory presets where the preset menu reads
# them. Every change is listed in ~/.local/share/qorb/installed-files before it is made, so the
# uninstaller (installed there too) can take back exactly what was done at any moment: a failure,
# Ctrl-C or a closed terminal takes it back at once, and the next run after a harder stop (a
# kill, a power cut) first takes back what the stopped one had begun.
#
# It touches only what it installs: nothing is written through a link, a file that is not ours
# (a preset the user changed, anything of the same name) is kept and the new one put beside it,
# and an older QORB bundle is moved aside whole and put back by the uninstaller.
set -euf # no file name patterns anywhere: every list is split at line ends only
unset CDPATH
umask 022
nl='
'
ifs=" 	$nl"
# Messages never stop the work: a closed terminal or pipe only loses them.
say() { printf '%s\n' "$*" 2>/dev/null || true; }
warn() { printf 'install.sh: %s\n' "$*" >&2 2>/dev/null || true; }
refuse() {
    warn "$*: nothing was installed"
    exit 1
}

case $0 in */*) here=${0%/*} ;; *) here=. ;; esac
here=$(cd -P -- "$here" && pwd -P)

# One spelling of HOME: absolute, physical, without a trailing slash, so every path the list
# holds is HOME/... and the link checks below stop exactly at HOME. (The uninstaller does the same.)
case ${HOME:-} in
    '') refuse "HOME is not set" ;;
    *"$nl"*) refuse "HOME holds a line break, which the list of installed files cannot hold" ;;
esac
[ -d "$HOME" ] || refuse "HOME ($HOME) is not a folder"
home=$(cd -P -- "$HOME" 2>/dev/null && pwd -P; echo .)
home=${home%.}
home=${home%"$nl"}
case $home in
    '') refuse "HOME ($HOME) cannot be entered" ;;
    *"$nl"*) refuse "HOME's folder ($home) holds a line break, which the list of installed files cannot hold" ;;
    /) refuse "HOME is the root folder" ;;
    /*) ;;
    *) refuse "HOME ($HOME) has no absolute path" ;;
esac
HOME=$home
export HOME

record_dir=$home/.local/share/qorb
manifest=$record_dir/installed-files

# For tests: after this many steps the installer stops as a kill would (or with the signal named).
steps=0
step() {
    steps=$((steps + 1))
    if [ "${QORB_INSTALL_STOP_AFTER:-}" = "$steps" ]; then
        kill -s "${QORB_INSTALL_STOP_SIGNAL:-KILL}" $$
    fi
}

# True when the path, or a folder between HOME and it, is a link (or it is not below HOME).
linked() {
    case $1 in "$home"/*) ;; *) return 0 ;; esac
    l=$1
    while [ "$l" != "$home" ]; do
        [ -L "$l" ] && return 0
        l=${l%/*}
    done
    return 1
}

# Every folder the installation writes below must be a folder or not yet exist, all the way up,
# and the list's own folder must not be reached through a link. Checked before anything is
# written, so a home that cannot take it is left untouched.
for target in "$home/.vst3/QORB.vst3" "$home/.lv2/QORB.lv2" "$home/.local/bin/qorb" "$record_dir/replaced" \
    "$home/7rq2/PluginData/QORB/Presets/x" "$home/.vst3/presets/7RQ2/QORB/x" "$home/.local/share/doc/qorb/pictures/x" \
    "$home/.local/share/man/man1/x" "$home/.local/share/icons/hicolor/256x256/apps/x" "$home/.local/share/applications/x"; do
    path=${target%/*}
    while [ "$path" != "$home" ]; do
        if [ -e "$path" ] && [ ! -d "$path" ]; then
            refuse "$path is not a folder"
        fi
        path=${path%/*}
    done
done
if linked "$record_dir/installed-files"; then
    refuse "the list of installed files belongs in $record_dir, which is behind a link, and nothing is written through one"
fi

# What an installation stopped before its list was in place had begun: a folder of that name.
stage_name=.qorb-install-stage
clear_stage() {
    for stage in "$home/$stage_name" "$home/.local/$stage_name" "$home/.local/share/$stage_name"; do
        if [ -d "$stage" ] && ! linked "$stage"; then rm -rf -- "$stage"; fi
    done
}
clear_stage

if [ -f "$manifest" ]; then
    # An earlier installation, finished or stopped part-way, is taken back first, so nothing of
    # it is left unlisted.
    sh "$here/uninstall.sh" >/dev/null ||
        refuse "the earlier installation could not be taken back completely (see above)"
fi

# From here on, a failure or an interruption takes back what was done.
undo() {
    trap '' INT TERM HUP QUIT
    set +e
    clear_stage
    if [ -f "$manifest" ]; then
        warn "$1: taking back what was installed"
        sh "$here/uninstall.sh" >/dev/null ||
            warn "not everything could be taken back: run sh \"$here/uninstall.sh\" again (see above)"
    fi
}
on_signal() {
    undo interrupted
    trap - EXIT INT TERM HUP QUIT
    kill -s "$1" $$
    exit $((128 + $2)) # when the signal was ignored before we started
}
on_exit() {
    status=$?
    if [ "$status" -ne 0 ]; then undo "failed part-way"; fi
}
trap on_exit EXIT
trap 'on_signal INT 2' INT
trap 'on_signal TERM 15' TERM
trap 'on_signal HUP 1' HUP
trap 'on_signal QUIT 3' QUIT
# Output nobody reads (a closed pipe) is no reason to stop.
trap '' PIPE

# The list comes first. Missing folders for it are made in a stage beside the first of them
# and renamed into place with the list inside, so no folder ever exists unlisted.
header="# QORB: what install.sh made, listed before it was made (uninstall.sh reads this)"
if [ -d "$record_dir" ]; then
    printf '%s\n' "$header" >"$manifest"
    step
else
    top=$record_dir
    while [ ! -d "${top%/*}" ]; do top=${top%/*}; done
    stage=${top%/*}/$stage_name
    mkdir -p -- "$stage${record_dir#"$top"}"
    step
    folders=""
    path=$record_dir
    while [ "$path" != "${top%/*}" ]; do
        folders="d $path$nl$folders"
        path=${path%/*}
    done
    printf '%s\n%s' "$header" "$folders" >"$stage${manifest#"$top"}"
    step
    mv -- "$stage" "$top"
    step
fi

checksum() {
    actual=$(sha256sum <"$1")
    actual=${actual%% *}
}

# Each file of the release with its content: "SUM  PATH", the path relative to the release.
sums=$(cd "$here" && find bin lib share uninstall.sh -type f -exec sha256sum -- {} +)

# An older QORB bundle is moved aside whole (never mixed with the new one's files) into the
# list's folder, and put back by the uninstaller ("s SAVED", then "m PATH"); by a rename only, as
# a copy across file systems could be cut in half. A bundle that is a link, is behind one or
# cannot be moved aside is not installed (listed in `left_alone`).
left_alone=""
move_aside() {
    if linked "$1"; then
        if [ -L "$1" ]; then
            warn "$1 is a link (to $(readlink -- "$1")): left as it is, this bundle was not installed"
        else
            warn "$1 is behind a link: left as it is, this bundle was not installed"
        fi
        left_alone=$left_alone$1$nl
        return 0
    fi
    [ -e "$1" ] || return 0
    if [ "$(stat -c %d -- "${1%/*}")" != "$(stat -c %d -- "$record_dir")" ]; then
        warn "$1 is on another file system than $record_dir, so it cannot be moved aside safely: left as it is, this bundle was not installed"
        left_alone=$left_alone$1$nl
        return 0
    fi
    saved=$record_dir/replaced/${1##*/}.$(date +%Y%m%d%H%M%S).$$
    list="s $saved${nl}m $1$nl"
    if [ ! -d "$record_dir/replaced" ]; then list="${list}d $record_dir/replaced$nl"; fi
    printf '%s' "$list" >>"$manifest"
    step
    if [ ! -d "$record_dir/replaced" ]; then
        mkdir -- "$record_dir/replaced"
        step
    fi
    mv -- "$1" "$saved"
    step
    say "Moved the copy already in $1 aside to $saved (the uninstaller puts it back)"
}
move_aside "$home/.vst3/QORB.vst3"
move_aside "$home/.lv2/QORB.lv2"

# The rest is planned whole, listed whole, then made: the folders ("d PATH"), then each item's
# files, then their modes. A file is listed as "p SUM PATH" before it is written (whatever it
# then holds is ours: the path was free) and as "c SUM PATH" once everything is in place (from
# then on it is removed only while its content is still that).
folders="" pending="" complete="" executables="" others=""

# Folders to make so `$1` exists, parents first, each once (into `folders`).
plan_folders() {
    [ -d "$1" ] && return 0
    case $nl$folders in *"$nl$1$nl"*) return 0 ;; esac
    plan_folders "${1%/*}"
    folders=$folders$1$nl
}

# Where a file with content `$2` goes for `$1`: there, beside it ("Name (new).preset",
# "file.new") when what is there is not ours, or nowhere (false) when it is already there as we
# would write it or both names are taken. Sets `target`; says what it decided when planning.
place() {
    target=$1
    if linked "$target"; then
        [ "$phase" = copy ] || warn "$target is behind a link: left as it is"
        return 1
    fi
    if [ -e "$target" ]; then
        if [ -f "$target" ]; then
            checksum "$target"
            [ "$actual" = "$2" ] && return 1 # already there as we would write it, but not ours: left alone
        fi
        case $1 in
            *.preset) target="${1%.preset} (new).preset" ;;
            *) target=$1.new ;;
        esac
        if [ -e "$target" ] || [ -L "$target" ]; then
            [ "$phase" = copy ] || warn "$1 is not the one this release installs; kept (and $target too)"
            return 1
        fi
        [ "$phase" = copy ] || say "Kept $1 (changed or not ours); the new one is $target"
    fi
    plan_folders "${target%/*}"
    return 0
}

# The release's `$1` (a file or a folder) as `$2`, keeping the places of a folder's files: planned
# (phase "plan"), then copied (phase "copy", which decides the same, nothing having been
# written between).
install_files() {
    prefix=$1 dest=$2
    case $nl$left_alone in *"$nl$dest$nl"*) return 0 ;; esac
    if linked "$dest"; then
        [ "$phase" = copy ] || warn "$dest is a link or behind one: left as it is, nothing was installed there"
        return 0
    fi
    plain="" apart=""
    IFS=$nl
    for entry in $sums; do
        IFS=$ifs
        sum=${entry%% *}
        rel=${entry#*  }
        case $rel in
            "$prefix") file=$dest ;;
            "$prefix"/*) file=$dest/${rel#"$prefix"/} ;;
            *) continue ;;
        esac
        place "$file" "$sum" || continue
        pending="${pending}p $sum $target$nl"
        complete="${complete}c $sum $target$nl"
        if [ -x "$here/$rel" ]; then executables=$executables$target$nl; else others=$others$target$nl; fi
        if [ "$target" = "$file" ] && [ "$rel" != "$prefix" ]; then
            plain=$plain${rel#"$prefix"/}$nl
        else
            apart=$apart$here/$rel$nl$target$nl
        fi
    done
    IFS=$ifs
    [ "$phase" = copy ] || return 0
    [ -n "$plain$apart" ] || return 0
    IFS=$nl
    # shellcheck disable=SC2086 # one file a line
    if [ -n "$plain" ]; then (cd "$here/$prefix" && cp --parents -- $plain "$dest"); fi
    # shellcheck disable=SC2086 # a source, then where it goes
    set -- $apart
    IFS=$ifs
    while [ "$#" -gt 0 ]; do
        cp -- "$1" "$2"
        shift 2
    done
    step
}

# The menu entry starts the program where it was put, whether or not ~/.local/bin is on the
# PATH. The path is quoted as desktop entries require ('"', '`', '$' and '\' escaped, then every
# '\' doubled, '%' doubled), so a home with spaces or '&' starts it too.
program=$(printf '%s' "$home/.local/bin/qorb" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')
desktop=""
while IFS= read -r line; do
    case $line in
        Exec=qorb) desktop="${desktop}Exec=\"$program\"$nl" ;;
        *) desktop=$desktop$line$nl ;;
    esac
done <"$here/share/applications/qorb.desktop"
desktop_sum=$(printf '%s' "$desktop" | sha256sum)
desktop_sum=${desktop_sum%% *}
install_entry() {
    place "$home/.local/share/applications/qorb.desktop" "$desktop_sum" || return 0
    pending="${pending}p $desktop_sum $target$nl"
    complete="${complete}c $desktop_sum $target$nl"
    others=$others$target$nl
    if [ "$phase" = copy ]; then
        printf '%s' "$desktop" >"$target"
        step
    fi
}

install_all() {
    install_files lib/vst3/QORB.vst3 "$home/.vst3/QORB.vst3"
    install_files lib/lv2/QORB.lv2 "$home/.lv2/QORB.lv2"
    for name in qorb qorb-render qorb-lv2-render; do
        install_files "bin/$name" "$home/.local/bin/$name"
    done
    install_files share/qorb/Presets "$home/7rq2/PluginData/QORB/Presets"
    # The same bank where VST3 hosts' preset browsers look.
    install_files share/vst3/presets/7RQ2/QORB "$home/.vst3/presets/7RQ2/QORB"
    install_files share/doc/qorb "$home/.local/share/doc/qorb"
    install_files share/man/man1 "$home/.local/share/man/man1"
    install_files share/icons/hicolor/256x256/apps/qorb.png "$home/.local/share/icons/hicolor/256x256/apps/qorb.png"
    install_files uninstall.sh "$record_dir/uninstall.sh"
    install_entry
}

phase=plan
install_all
list=""
IFS=$nl
for folder in $folders; do list="${list}d $folder$nl"; done
IFS=$ifs
printf '%s' "$list$pending" >>"$manifest"
step
if [ -n "$folders" ]; then
    IFS=$nl
    # shellcheck disable=SC2086 # one folder a line, parents first
    mkdir -- $folders
    IFS=$ifs
    step
fi
phase=copy
folders="" pending="" complete="" executables="" others=""
install_all
IFS=$nl
# shellcheck disable=SC2086 # one file a line
if [ -n "$executables" ]; then chmod 755 -- $executables; fi
# shellcheck disable=SC2086
if [ -n "$others" ]; then chmod 644 -- $others; fi
IFS=$ifs
step
printf '%s' "$complete" >>"$manifest"
step

# Installed: from here on nothing is taken back.
trap - EXIT INT TERM HUP QUIT
say "Installed QORB for $(id -un 2>/dev/null || echo this user):"
say "  VST3    $home/.vst3/QORB.vst3"
say "  LV2     $home/.lv2/QORB.lv2"
say "  Programs in $home/.local/bin: qorb, qorb-render, qorb-lv2-render"
say "  Factory presets in $home/7rq2/PluginData/QORB/Presets (and for VST3 hosts in $home/.vst3/presets/7RQ2/QORB)"
say "  Manual: $home/.local/share/doc/qorb/MANUAL.md"
say "Remove it again with: sh \"$record_dir/uninstall.sh\""
