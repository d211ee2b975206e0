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

# Folders to make so `$1` exists, parents first, each once (into `folders`).
plan_folders() {
    [ -d "$1" ] && return 0
    case $nl$folders in *"$nl$1$nl"*) return 0 ;; esac
    plan_folders "${1%/*}"
    folders=$folders$1$nl
}

# Where a file with content `$2` goes for `$1`: there, beside it ("Name (new).preset",
# "file.new") when what is there is not ours, or nowhere (false) when it is already there as we
# would write it or both names are taken. Sets `target`.
place() {
    target=$1
    if linked "$target"; then
        warn "$target is behind a link: left as it is"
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
            warn "$1 is not the one this release installs; kept (and $target too)"
            return 1
        fi
        say "Kept $1 (changed or not ours); the new one is $target"
    fi
    plan_folders "${target%/*}"
    return 0
}

# Folders, then files, each listed before it is made: "d PATH" for a folder, "p SUM PATH" for a
# file about to be written (any content there is ours: the path was free), "c SUM PATH" once it
# holds all of it (from then on it is removed only while its content is still that).
make_listed() {
    list=$1
    IFS=$nl
    for folder in $folders; do list="${list}d $folder$nl"; done
    IFS=$ifs
    list=$list$2
    [ -n "$list" ] || return 0
    printf '%s' "$list" >>"$manifest"
    step
    if [ -n "$folders" ]; then
        IFS=$nl
        # shellcheck disable=SC2086 # one folder a line
        set -- $folders
        IFS=$ifs
        mkdir -- "$@"
        step
    fi
}

# Installs the release's `$1` (a file or a folder) as `$2`, keeping the places of a folder's files.
install_files() {
    prefix=$1 dest=$2
    if linked "$dest"; then
        warn "$dest is a link or behind one: left as it is, nothing was installed there"
        return 0
    fi
    folders="" pending="" complete="" plain="" moved="" executables="" others=""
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
        if [ "$target" = "$file" ] && [ "$rel" != "$prefix" ]; then
            plain=$plain${rel#"$prefix"/}$nl
        else
            moved=$moved$here/$rel$nl$target$nl
        fi
        if [ -x "$here/$rel" ]; then executables=$executables$target$nl; else others=$others$target$nl; fi
    done
    IFS=$ifs
    make_listed "" "$pending"
    [ -n "$pending" ] || return 0
    IFS=$nl
    # shellcheck disable=SC2086 # one file a line
    if [ -n "$plain" ]; then (cd "$here/$prefix" && cp --parents -- $plain "$dest"); fi
    # shellcheck disable=SC2086 # a source, then where it goes
    set -- $moved
    IFS=$ifs
    while [ "$#" -gt 0 ]; do
        cp -- "$1" "$2"
        shift 2
    done
    step
    IFS=$nl
    # shellcheck disable=SC2086 # one file a line
    if [ -n "$executables" ]; then chmod 755 -- $executables; fi
    # shellcheck disable=SC2086
    if [ -n "$others" ]; then chmod 644 -- $others; fi
    IFS=$ifs
    step
    printf '%s' "$complete" >>"$manifest"
    step
}

# A plug-in bundle goes in whole. One already there (an older copy) is moved aside, never mixed
# with the new one's files, and put back by the uninstaller ("s SAVED", then "m PATH").
install_bundle() {
    if linked "$2"; then
        if [ -L "$2" ]; then
            warn "$2 is a link (to $(readlink -- "$2")): left as it is, this bundle was not installed"
        else
            warn "$2 is behind a link: left as it is, this bundle was not installed"
        fi
        return 0
    fi
    if [ -e "$2" ]; then
        folders=""
        plan_folders "$record_dir/replaced"
        # Moved by a rename only: a copy across file systems could be cut in half.
        if [ "$(stat -c %d -- "${2%/*}")" != "$(stat -c %d -- "$record_dir")" ]; then
            warn "$2 is on another file system than $record_dir, so it cannot be moved aside safely: left as it is, this bundle was not installed"
            return 0
        fi
        saved=$record_dir/replaced/${2##*/}.$(date +%Y%m%d%H%M%S).$$
        make_listed "s $saved${nl}m $2$nl" ""
        mv -- "$2" "$saved"
        step
        say "Moved the copy already in $2 aside to $saved (the uninstaller puts it back)"
    fi
    install_files "$1" "$2"
}

install_bundle lib/vst3/QORB.vst3 "$home/.vst3/QORB.vst3"
install_bundle lib/lv2/QORB.lv2 "$home/.lv2/QORB.lv2"
for program in qorb qorb-render qorb-lv2-render; do
    install_files "bin/$program" "$home/.local/bin/$program"
done
install_files share/qorb/Presets "$home/7rq2/PluginData/QORB/Presets"
# The same bank where VST3 hosts' preset browsers look.
install_files share/vst3/presets/7RQ2/QORB "$home/.vst3/presets/7RQ2/QORB"
install_files share/doc/qorb "$home/.local/share/doc/qorb"
install_files share/man/man1 "$home/.local/share/man/man1"
install_files share/icons/hicolor/256x256/apps/qorb.png "$home/.local/share/icons/hicolor/256x256/apps/qorb.png"
install_files uninstall.sh "$record_dir/uninstall.sh"

# The menu entry starts the program where it was put, whether or not ~/.local/bin is on the
# PATH. The path is quoted as desktop entries require ('"', '`', '$' and '\' escaped, then every
# '\' doubled, '%' doubled), so a home with spaces or '&' starts it too.
program=$(printf '%s' "$home/.local/bin/qorb" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')
entry=""
while IFS= read -r line; do
    case $line in
        Exec=qorb) entry="${entry}Exec=\"$program\"$nl" ;;
        *) entry=$entry$line$nl ;;
    esac
done <"$here/share/applications/qorb.desktop"
sum=$(printf '%s' "$entry" | sha256sum)
sum=${sum%% *}
folders=""
if ! linked "$home/.local/share/applications" && place "$home/.local/share/applications/qorb.desktop" "$sum"; then
    make_listed "" "p $sum $target$nl"
    printf '%s' "$entry" >"$target"
    step
    printf 'c %s %s\n' "$sum" "$target" >>"$manifest"
    step
fi

# Installed: from here on nothing is taken back.
trap - EXIT INT TERM HUP QUIT
say "Installed QORB for $(id -un 2>/dev/null || echo this user):"
say "  VST3    $home/.vst3/QORB.vst3"
say "  LV2     $home/.lv2/QORB.lv2"
say "  Programs in $home/.local/bin: qorb, qorb-render, qorb-lv2-render"
say "  Factory presets in $home/7rq2/PluginData/QORB/Presets (and for VST3 hosts in $home/.vst3/presets/7RQ2/QORB)"
say "  Manual: $home/.local/share/doc/qorb/MANUAL.md"
say "Remove it again with: sh \"$record_dir/uninstall.sh\""
