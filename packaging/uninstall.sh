#!/bin/sh
# Removes what install.sh installed for the current user, as it listed it: the files whose
# content is still what it wrote (a preset the user changed stays), never through a link; then
# puts back what it moved aside; then the folders it made, once they are empty. Presets of the
# user's own are never listed, so they stay.
#
# It reads lists of every release ("f PATH" of the first ones too) and may be stopped at any
# moment: the list is kept until everything it names is dealt with, so running it again
# finishes the job. What cannot be dealt with now (an older bundle whose place is taken, a file
# behind a link the user made) stays listed, is said, and the exit status is 1.
set -euf # no file name patterns anywhere: every list is split at line ends only
unset CDPATH
nl='
'
ifs=" 	$nl"
# Messages never stop the work: a closed terminal or pipe only loses them.
say() { printf '%s\n' "$*" 2>/dev/null || true; }
warn() { printf 'uninstall.sh: %s\n' "$*" >&2 2>/dev/null || true; }
refuse() {
    warn "$*: nothing was removed"
    exit 1
}

# One spelling of HOME: absolute, physical, without a trailing slash (as install.sh has it).
# Lists written by earlier releases hold HOME as it was given, so that spelling is accepted too.
case ${HOME:-} in
    '') refuse "HOME is not set" ;;
    *"$nl"*) refuse "HOME holds a line break, which no list of installed files holds" ;;
esac
[ -d "$HOME" ] || refuse "HOME ($HOME) is not a folder"
home=$(cd -P -- "$HOME" 2>/dev/null && pwd -P; echo .)
home=${home%.}
home=${home%"$nl"}
given=$(cd -L -- "$HOME" 2>/dev/null && pwd -L; echo .)
given=${given%.}
given=${given%"$nl"}
case $home in
    '') refuse "HOME ($HOME) cannot be entered" ;;
    *"$nl"*) refuse "HOME's folder ($home) holds a line break, which no list of installed files holds" ;;
    /) refuse "HOME is the root folder" ;;
    /*) ;;
    *) refuse "HOME ($HOME) has no absolute path" ;;
esac
case $given in /?*) ;; *) given=$home ;; esac
HOME=$home
export HOME

record_dir=$home/.local/share/qorb
manifest=$record_dir/installed-files
own=$record_dir/uninstall.sh

# For tests: after this many steps the uninstaller stops as a kill would (or with the signal named).
steps=0
step() {
    steps=$((steps + 1))
    if [ "${QORB_UNINSTALL_STOP_AFTER:-}" = "$steps" ]; then
        kill -s "${QORB_UNINSTALL_STOP_SIGNAL:-KILL}" $$
    fi
}

# True when a path may not be touched: it is not a plain path below HOME, or it or a folder
# between HOME and it is a link. Says why in `why`.
linked() {
    l=$1
    while :; do
        case $l in *//*) l=${l%%//*}/${l#*//} ;; *) break ;; esac
    done
    case /$l/ in */./* | */../*) why="not a plain path" && return 0 ;; esac
    case $l in
        "$home"/*) base=$home ;;
        "$given"/*) base=$given ;;
        *) why="not in this home" && return 0 ;;
    esac
    while [ "$l" != "$base" ]; do
        if [ -L "$l" ]; then
            why="$l is a link now"
            return 0
        fi
        l=${l%/*}
    done
    return 1
}

# The path as this script spells it (into `same`): single slashes, below the physical HOME.
same_as() {
    same=$1
    while :; do
        case $same in *//*) same=${same%%//*}/${same#*//} ;; *) break ;; esac
    done
    case $same in "$given"/*) same=$home/${same#"$given"/} ;; esac
}

# What an installation stopped before its list was in place had begun (see install.sh).
for stage in "$home/.qorb-install-stage" "$home/.local/.qorb-install-stage" "$home/.local/share/.qorb-install-stage"; do
    if [ -d "$stage" ] && ! linked "$stage"; then rm -rf -- "$stage"; fi
done

if linked "$manifest"; then
    refuse "the list of installed files, $manifest, is behind a link ($why)"
fi
if [ ! -f "$manifest" ]; then
    warn "QORB is not installed for this user ($manifest is missing)"
    exit 1
fi
rm -f -- "$manifest.new" # a rewrite of the list that was stopped

left="" # the lines of the list still to be dealt with
kept=0

# Files. A file listed as about to be written ("p") and never listed as complete is ours
# whatever it holds; a complete one ("c") is removed only while its content is still what was
# written; "f" (the first releases) named files without their content. One line a file: its
# "c" line where there is one.
files=$(LC_ALL=C awk '
    /^[cp] / { rest = substr($0, 3); i = index(rest, " "); path = substr(rest, i + 1) }
    /^f / { path = substr($0, 3) }
    /^[cpf] / { if (!(path in line)) order[n++] = path; if (!(path in line) || $1 != "p") line[path] = $0 }
    END { for (i = 0; i < n; i++) print line[order[i]] }' "$manifest")
set --
expected="" surely="" own_line=""
IFS=$nl
for line in $files; do
    IFS=$ifs
    case $line in
        "c "* | "p "*)
            rest=${line#? }
            sum=${rest%% *}
            file=${rest#* }
            ;;
        "f "*) sum="" file=${line#f } ;;
        *) continue ;;
    esac
    # This script and the list go last (the first releases listed the list too).
    same_as "$file"
    if [ "$same" = "$own" ]; then
        own_line=$line
        continue
    fi
    if [ "$same" = "$manifest" ]; then continue; fi
    [ -e "$file" ] || [ -L "$file" ] || continue
    if linked "$file"; then
        say "Kept $file: $why"
        left=$left$line$nl
        continue
    fi
    if [ ! -f "$file" ]; then
        say "Kept $file: it is not a file now"
        kept=$((kept + 1))
        continue
    fi
    case $line in
        "c "*)
            set -- "$@" "$file"
            expected="$expected$sum  $file$nl"
            ;;
        *) surely=$surely$file$nl ;;
    esac
done
IFS=$ifs

# The files to check, hashed at once (a name with a backslash or a carriage return, which
# sha256sum escapes, on its own), then held to what was written.
if [ "$#" -gt 0 ]; then
    odd="" cr=$(printf '\r')
    for file; do
        shift
        case $file in *\\* | *"$cr"*) odd=$odd$file$nl ;; *) set -- "$@" "$file" ;; esac
    done
    hashed=""
    if [ "$#" -gt 0 ]; then
        hashed=$(sha256sum -- "$@" 2>/dev/null || true)$nl
    fi
    IFS=$nl
    for file in $odd; do
        IFS=$ifs
        sum=$(sha256sum <"$file" 2>/dev/null || true)
        hashed="$hashed${sum%% *}  $file$nl"
    done
    IFS=$ifs
    verdicts=$(printf '%s' "$hashed" | expected=$expected LC_ALL=C awk '
        { found[$0] = 1 }
        END {
            n = split(ENVIRON["expected"], lines, "\n")
            for (i = 1; i <= n; i++)
                if (lines[i] != "") print (lines[i] in found ? "r " : "k ") substr(lines[i], index(lines[i], "  ") + 2)
        }')
    IFS=$nl
    for line in $verdicts; do
        IFS=$ifs
        case $line in
            "r "*) surely=$surely${line#r }$nl ;;
            "k "*)
                say "Kept ${line#k }: changed since it was installed"
                kept=$((kept + 1))
                ;;
        esac
    done
    IFS=$ifs
fi
if [ -n "$surely" ]; then
    IFS=$nl
    # shellcheck disable=SC2086 # one file a line
    set -- $surely
    IFS=$ifs
    rm -f -- "$@" || true
    step
    # What could not be removed stays listed as it was.
    for file; do
        if [ -e "$file" ] || [ -L "$file" ]; then
            warn "$file could not be removed"
            IFS=$nl
            for line in $files; do
                case $line in *" $file") left=$left$line$nl && break ;; esac
            done
            IFS=$ifs
        fi
    done
fi

# Folders, deepest first, and only those left empty and reached through no link: once before
# what was moved aside goes back to where the new copy stood, once after for its holder. The
# list's own folders go last of all, with it.
listed_folders() {
    folders=$(LC_ALL=C awk '/^d / { print length($0) "\t" substr($0, 3) }' "$manifest" | LC_ALL=C sort -rn | cut -f2-)
}
listed_folders
remove_empty_folders() {
    IFS=$nl
    # shellcheck disable=SC2086 # one folder a line
    set -- $folders
    IFS=$ifs
    for folder; do
        shift
        if [ -d "$folder" ] && ! linked "$folder"; then set -- "$@" "$folder"; fi
    done
    if [ "$#" -gt 0 ]; then rmdir -- "$@" 2>/dev/null || true; fi
}
remove_empty_folders
step

# What the installer moved aside goes back, by a rename, never through a link and never over
# something in its place; otherwise it stays listed, and the user is told where it is. Before
# it goes back, the list stops naming the files and folders at that place (all dealt with by
# then, as the place is free): a later run must never take the older copy's files for ours (an
# older release's file may hold exactly what this one wrote) nor its empty folders for ours.
forget_below() {
    place=$1 home=$home given=$given LC_ALL=C awk '
        function plain(p) {
            while (index(p, "//")) sub("//", "/", p)
            if (index(p, ENVIRON["given"] "/") == 1) p = ENVIRON["home"] substr(p, length(ENVIRON["given"]) + 1)
            return p
        }
        /^[cp] / { rest = substr($0, 3); path = substr(rest, index(rest, " ") + 1) }
        /^[fd] / { path = substr($0, 3) }
        /^[cpfd] / {
            path = plain(path)
            if (path == ENVIRON["place"] || index(path, ENVIRON["place"] "/") == 1) next
        }
        { print }' "$manifest" >"$manifest.new" && mv -f -- "$manifest.new" "$manifest"
}
saved=""
moves=$(grep '^[sm] ' "$manifest" || true)
IFS=$nl
for line in $moves; do
    IFS=$ifs
    case $line in
        "s "*) saved=${line#s } ;;
        "m "*)
            original=${line#m }
            [ -n "$saved" ] || continue
            if [ -e "$saved" ] || [ -L "$saved" ]; then
                problem=""
                if linked "$saved"; then
                    problem=$why
                elif linked "$original"; then
                    problem=$why
                elif [ -e "$original" ]; then
                    problem="$original is taken"
                elif [ ! -d "${original%/*}" ]; then
                    problem="${original%/*} is gone"
                else
                    same_as "$original"
                    if ! forget_below "$same"; then
                        problem="the list of installed files could not be rewritten"
                    else
                        step
                        if ! mv -- "$saved" "$original"; then problem="it could not be moved"; fi
                    fi
                fi
                step
                if [ -n "$problem" ]; then
                    warn "the copy that was in $original before QORB was installed is kept in $saved: $problem"
                    left="${left}s $saved${nl}m $original$nl"
                fi
            fi
            saved=""
            ;;
    esac
done
IFS=$ifs
listed_folders
remove_empty_folders

if [ -n "$left" ]; then
    # The list keeps what is left, its folders and this script, so a later run finishes it.
    {
        printf '%s\n' "# QORB: what is left of an installation (uninstall.sh reads this)"
        printf '%s' "$left"
        grep '^d ' "$manifest" || true
        if [ -n "$own_line" ]; then printf '%s\n' "$own_line"; fi
    } >"$manifest.new"
    mv -f -- "$manifest.new" "$manifest"
    step
    warn "not everything could be dealt with (see above); the rest stays listed in $manifest: once it is sorted out, run sh \"$own\" again"
    exit 1
fi

# Last of all this script, the list and the folders that hold them; signals wait for that.
trap '' INT TERM HUP QUIT
if [ -n "$own_line" ] && [ -f "$own" ] && ! linked "$own"; then
    case $own_line in
        "c "*)
            rest=${own_line#c }
            sum=$(sha256sum <"$own")
            if [ "${sum%% *}" = "${rest%% *}" ]; then rm -f -- "$own"; else say "Kept $own: changed since it was installed"; fi
            ;;
        *) rm -f -- "$own" ;;
    esac
fi
step
rm -f -- "$manifest"
step
remove_empty_folders

if [ "$kept" -gt 0 ]; then
    say "Removed QORB for this user; $kept changed file(s) kept."
else
    say "Removed QORB for this user."
fi
