#!/usr/bin/env bash
# The manual page says what --help says: every entry and paragraph of the
# help, its words in order, appears in the page as man shows it; and
# `cmake --install` puts the page where man finds it beside huehost.
# Arguments: the build folder, a scratch folder, cmake.
set -euo pipefail
build=$1 scratch=$2 cmake=$3
rm -rf "$scratch" && mkdir -p "$scratch"
huehost=$build/bin/huehost page=$build/host/huehost.1

# One line of words, without the overstrikes and wrapping of the terminal.
words() { tr -s ' \t\n' '   ' | sed 's/^ //; s/ $//'; }
shown=$(LC_ALL=C MANWIDTH=1000 man -l "$page" | col -bx | words)

# The help in pieces: a line indented by two spaces starts an entry (a
# command or an option), deeper lines continue it; other lines are prose,
# up to a blank line. Section heads become the page's own.
pieces=() piece=
while IFS= read -r line; do
  case $line in
    '') [ -n "$piece" ] && pieces+=("$piece"); piece= ;;
    'Usage: '*) pieces+=("${line#Usage: }") ;;
    'Commands:' | 'Options:') ;;
    '   '*) piece+=" $line" ;;
    '  '*) [ -n "$piece" ] && pieces+=("$piece"); piece=$line ;;
    *) piece+=" $line" ;;
  esac
done < <("$huehost" --help)
[ -n "$piece" ] && pieces+=("$piece")

missing=0
for piece in "${pieces[@]}"; do
  want=$(printf '%s' "$piece" | words)
  case $shown in
    *"$want"*) ;;
    *) echo "not in the manual page: $want"; missing=1 ;;
  esac
done
[ "${#pieces[@]}" -gt 10 ] || { echo "only ${#pieces[@]} pieces read from --help"; missing=1; }
version=$("$huehost" --version)
case $shown in
  *"hueh ${version#huehost }"*) ;;
  *) echo "the page does not give the version, ${version#huehost }"; missing=1 ;;
esac

"$cmake" --install "$build" --prefix "$scratch/prefix" >/dev/null
found=$(env -u MANPATH PATH="$scratch/prefix/bin:$PATH" man -w huehost)
[ "$found" = "$scratch/prefix/share/man/man1/huehost.1" ] || { echo "man huehost finds '$found'"; missing=1; }
cmp -s "$found" "$page" || { echo "the installed page is not the built one"; missing=1; }
rm -rf "$scratch"
exit $missing
