#!/usr/bin/env bash
# The manual pages render without warnings, have every section an operator
# looks for, and acctset(1) covers every command and option its --help shows.
# Usage: man_test.sh SOURCE_DIR ACCTSET
set -euo pipefail
source_dir=$1
acctset=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

for page in "$source_dir"/man/*.1; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l $page"
  [[ -z $warnings ]] || fail "$(basename "$page"): $warnings"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT "EXIT STATUS" DIAGNOSTICS; do
    grep -q "^\.SH \"\?$section\"\?\$" "$page" || fail "$(basename "$page") has no section $section"
  done
done

page=$source_dir/man/acctset.1
text=$(MANWIDTH=200 man -l "$page" 2>/dev/null)
commands=$("$acctset" --help | sed -n '/^Commands:/,/^$/p' | awk 'NR > 1 && /^  [^ ]/ { print $1 }')
[[ -n $commands ]] || fail "acctset --help lists no commands"
for command in $commands; do
  grep -q "^\.B acctset $command" "$page" || fail "acctset(1) has no synopsis of $command"
  for option in $("$acctset" "$command" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -qe "$option" <<<"${text//‐/-}" || fail "acctset(1) does not describe $command $option"
  done
done
echo "manual pages: $(ls "$source_dir"/man/*.1 | wc -l) checked"
