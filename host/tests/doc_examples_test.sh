#!/usr/bin/env bash
# Runs the examples that the documents show, and fails when one no longer
# gives what it shows. An example is a ```console block: each line "$ command"
# is run by bash, with the built huehost first on PATH, and the lines under
# it, up to the next command or the block's end, are what it prints (stdout
# and stderr together). A document's commands share one scratch folder, in
# order; ```sh blocks (builds, installs) are not run.
# Arguments: the folder with huehost and the plug-in, a scratch folder, the
# documents.
set -uo pipefail
bin=$1 scratch=$2
shift 2
failed=0 ran=0

# Runs the pending command and compares what it printed.
check() {
  [ -n "$command" ] || return 0
  local got
  got=$(cd "$work" && PATH="$bin:$PATH" LC_ALL=C.UTF-8 bash -c "$command" 2>&1 </dev/null)
  ran=$((ran + 1))
  if [ "$got" != "$(printf '%s' "$expected")" ]; then
    failed=1
    printf '%s:%s: $ %s\n--- shown\n%s\n--- printed\n%s\n' "$doc" "$line_of_command" "$command" \
      "$expected" "$got"
  fi
  command= expected=
}

for doc in "$@"; do
  work=$scratch/$(basename "$doc")
  rm -rf "$work" && mkdir -p "$work"
  in_example=0 command= expected= number=0
  while IFS= read -r line || [ -n "$line" ]; do
    number=$((number + 1))
    if [ $in_example = 0 ]; then
      [ "$line" = '```console' ] && in_example=1
    elif [ "$line" = '```' ]; then
      check
      in_example=0
    elif [ "${line:0:2}" = '$ ' ]; then
      check
      command=${line:2} line_of_command=$number
    elif [ -n "$command" ]; then
      expected+=${expected:+$'\n'}$line
    fi
  done <"$doc"
  [ $in_example = 0 ] || { echo "$doc: a console block is not closed"; failed=1; }
  rm -rf "$work"
done
echo "$ran commands run from $# documents"
[ $ran -gt 0 ] || failed=1
exit $failed
