#!/bin/sh
# The top-level folders form layers: no two of them include each other's
# headers, directly or through a third folder.  Prints the cycle and fails.
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2
folders="mkfile text platform store shell protocol builder script app audio tools luamodule"
edges=$(for d in $folders; do
  grep -rhoE '^#include "[a-z_]+/' "$d" --include=*.cpp --include=*.h --include=*.c |
    sed 's/#include "//; s|/||' | sort -u | grep -vx "$d" | sed "s|^|$d |"
done)
# tsort reports a cycle on stderr and still exits 0 on some systems: check both.
if ! printf '%s\n' "$edges" | tsort >/dev/null 2>/tmp/layering.$$ || [ -s /tmp/layering.$$ ]; then
  echo "FAIL: the folders include each other:"; cat /tmp/layering.$$; rm -f /tmp/layering.$$; exit 1
fi
rm -f /tmp/layering.$$
echo "layers: $(printf '%s\n' "$edges" | tsort | tac | tr '\n' ' ')"
