#!/bin/sh
# Lists the include edges between the folders of src/ (a folder is the directory a file
# lies in, src/server/wire and src/platform/os counting as their own) and the circles
# among them. Prints "edges:" lines "from -> to (count)" and "cycles:" lines; the exit
# code is 1 when there is a circle. "mutual:" lists the pairs of folders that include
# each other directly. Quoted includes name a path under src/.
set -u
cd "$(dirname "$0")/.."
git ls-files 'src/*.cpp' 'src/*.h' | while read -r f; do
    from=$(dirname "${f#src/}")
    grep -h '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$f" \
        | sed -e 's/^[^"]*"\([^"]*\)".*/\1/' | while read -r header; do
        case "$header" in
        */*) to=$(dirname "$header") ;;
        *) to=$from ;;
        esac
        [ -d "src/$to" ] && [ "$to" != "$from" ] && echo "$from $to"
    done
done | sort | uniq -c | awk '
{ n[$2 " " $3] = $1; out[$2] = out[$2] " " $3; nodes[$2]; nodes[$3] }
END {
    print "edges:"
    for (e in n) { split(e, p, " "); printf "  %s -> %s (%d)\n", p[1], p[2], n[e] }
    # A pair of folders is on a circle when each reaches the other.
    for (a in nodes) { delete seen; stack[0] = a; top = 1; seen[a] = 1
        while (top > 0) { x = stack[--top]; m = split(out[x], t, " ")
            for (i = 1; i <= m; i++) if (!(t[i] in seen)) { seen[t[i]] = 1; stack[top++] = t[i] } }
        for (b in seen) reach[a, b] = 1 }
    # Folders that include each other directly, then the circles: the groups of folders
    # that all reach one another.
    print "mutual:"; mutual = 0
    for (a in nodes) for (b in nodes) if (a < b && ((a " " b) in n) && ((b " " a) in n)) {
        printf "  %s <-> %s\n", a, b; mutual++ }
    print "cycles:"; count = 0
    for (a in nodes) { if (a in grouped) continue; group = a; size = 1
        for (b in nodes) if (b != a && reach[a, b] && reach[b, a]) { group = group " " b; grouped[b] = 1; size++ }
        if (size > 1) { printf "  %s\n", group; count++ } }
    printf "mutual pairs: %d, circles: %d\n", mutual, count
    exit count > 0
}'
