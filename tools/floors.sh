#!/bin/sh
# The floors of src/: every folder includes only folders on a floor below its own, so the
# include graph between folders has no circle. tools/check-sources.sh runs this; run it
# with --graph to see the edges between folders as well.
#
# From the bottom up:
#   0  server/wire, platform/os  the protocol library (GUI-free, shared with the reference
#                                server) and the thin calls into the operating system;
#                                neither includes the other
#   1  core       log, catalog, events, date codes, version
#   2  data       the stores: settings, profiles, queue journal, device identity
#   3  widgets    the program's own widgets
#   4  platform   dialogs, notifications, updates, desktop integration
#   5  server     the connection, the request families, the booking service
#   6  ui         what pages and the frame share: the page base, the action ids
#   7  pages      the pages, built on ui; they never see the frame
#   8  shell      the frame and its parts (main window, menu bar, home screen, tray)
#   9  app        the entry function
# Pages sit below shell rather than beside it: the frame is what puts the pages together
# (AppFrame creates them, the menu bar asks the camera page whether there is a camera, the
# home screen's apps open the video page). Moving the page creation into app would leave
# those two and split the frame over two floors; one floor for the frame is the smaller
# and plainer arrangement.
#
# A folder is the directory a file lies in, below src/. A quoted include names a file
# beside the including one or a path below src/; generated headers and those of the
# tests are not folders of src/ and do not count.
#
# A move that needs a few upward includes for a while may list them, as "file header", in
# tools/floors-pending.txt: each is reported, none fails the check, a new one is not
# allowed. There is none now; the list only shrinks.
set -u
cd "$(dirname "$0")/.." || exit 1
graph=0
[ "${1:-}" = "--graph" ] && graph=1

floors='server/wire:0 platform/os:0 core:1 data:2 widgets:3 platform:4 server:5 ui:6 pages:7 shell:8 app:9'

# "from-folder to-folder file:line:header" for every quoted include between folders.
edges() {
    git ls-files 'src/*.cpp' 'src/*.h' | while read -r f; do
        dir=$(dirname "$f")
        grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$f" \
            | sed -e 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1 \2/' | while read -r line header; do
            if [ -f "$dir/$header" ]; then
                target=$(realpath --relative-to=. "$dir/$header")
            elif [ -f "src/$header" ]; then
                target="src/$header"
            else
                continue
            fi
            to=$(dirname "${target#src/}")
            [ "$to" != "${dir#src/}" ] && echo "${dir#src/} $to $f:$line:$header"
        done
    done
}

pending=tools/floors-pending.txt
[ -f "$pending" ] || pending=/dev/null

edges | awk -v floors="$floors" -v graph="$graph" -v pendingfile="$pending" '
BEGIN {
    n = split(floors, f, " ")
    for (i = 1; i <= n; i++) { split(f[i], p, ":"); rank[p[1]] = p[2] }
    while ((getline line < pendingfile) > 0) {
        if (line ~ /^[[:space:]]*(#|$)/) continue
        split(line, p, " "); pending[p[1] " " p[2]] = 1
    }
    status = 0
}
{
    from = $1; to = $2; split($3, w, ":"); key = w[1] " " w[3]
    for (k = 1; k <= 2; k++) {
        d = (k == 1) ? from : to
        if (!(d in rank) && !(d in unknown)) {
            unknown[d] = 1
            printf "floors: src/%s is on no floor (add it to the order in tools/floors.sh)\n", d > "/dev/stderr"
            status = 1
        }
    }
    count[from " " to]++
    nodes[from]; nodes[to]
    if ((from in rank) && (to in rank) && rank[to] >= rank[from]) {
        if (key in pending) {
            seen[key] = 1; upward++
        } else {
            printf "floors: %s: src/%s (floor %d) must not include src/%s (floor %d)\n", $3, from, rank[from], to, rank[to] > "/dev/stderr"
            status = 1
            strict[from " " to] = 1
        }
    } else
        strict[from " " to] = 1
}
# Prints the groups of folders that all reach one another through edgeset; returns
# how many there are.
function circles(edgeset, label,    a, b, e, x, x0, m, i, t, top, stack, reach, out, seen2, grouped, group, size, c) {
    for (e in edgeset) { split(e, x, " "); out[x[1]] = out[x[1]] " " x[2] }
    for (a in nodes) {
        delete seen2; top = 1; stack[0] = a
        while (top > 0) {
            x0 = stack[--top]; m = split(out[x0], t, " ")
            for (i = 1; i <= m; i++) if (!(t[i] in seen2)) { seen2[t[i]] = 1; stack[top++] = t[i] }
        }
        for (b in seen2) reach[a, b] = 1
    }
    c = 0
    for (a in nodes) {
        if (a in grouped) continue
        group = a; size = 1
        for (b in nodes) if (b != a && reach[a, b] && reach[b, a]) { group = group " <-> " b; grouped[b] = 1; size++ }
        if (size > 1) { printf "floors: circle%s: %s\n", label, group > "/dev/stderr"; c++ }
    }
    return c
}
END {
    if (graph) for (e in count) { split(e, x, " "); printf "%s -> %s (%d)\n", x[1], x[2], count[e] }
    left = circles(strict, "")
    for (e in count) all[e] = 1
    total = circles(all, " (with the pending includes)")
    if (left > 0) status = 1
    # Pairs of folders that include each other directly, the plainest circles.
    mutual = 0
    for (e in count) { split(e, x, " "); if (x[1] < x[2] && ((x[2] " " x[1]) in count)) mutual++ }
    stale = 0
    for (k in pending) if (!(k in seen)) stale++
    printf "floors: %d circles between folders (%d pairs including each other), %d without the %d pending upward includes", total, mutual, left, upward > "/dev/stderr"
    if (stale) printf "; %d lines of %s are no longer needed", stale, pendingfile > "/dev/stderr"
    printf "\n" > "/dev/stderr"
    exit status
}'
