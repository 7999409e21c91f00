#!/usr/bin/env bash
# Every CTest name is plain text that is the same in every build, so that
# `ctest -R NAME` and `ctest --rerun-failed` find a test again: each name once,
# of printable characters from a fixed set, and none holding what Google Test
# prints of a parameter it has no printer for (its address, or a dump of its
# bytes, which change from build to build and from run to run).
# Usage: test_names_test.sh CTEST BUILD_DIR   the tests of that build
#        test_names_test.sh --self-test       the names refused, and a list passed
set -euo pipefail
export LC_ALL=C  # bytes, not a locale's characters
fail() { echo "FAIL: $*" >&2; exit 1; }

# The characters a name may hold: those of the test programs' names and of the
# parameters' printed forms.
allowed='^[A-Za-z0-9 _.,:/#=()<>+"'"'"'-]+$'
# An address, and a dump of an object's bytes ("8-byte object <01-00 ...>").
unstable='0x[0-9A-Fa-f]{5,}|-byte object <| pointing to '

# The lines of `ctest -N` on standard input; prints each name found wrong, with
# why, and fails when there is one.
check_listing() {
  local listing count=0 wrong=0 line name total=""
  listing=$(cat)
  while IFS= read -r line; do
    case $line in
      "Test project "* | "") continue ;;
      "Total Tests: "*) total=${line#Total Tests: }; continue ;;
    esac
    if [[ ! $line =~ ^\ +Test\ +#[0-9]+:\ (.*)$ ]]; then
      echo "not a test's line (a name holding a line break?): $(printf '%q' "$line")"
      wrong=1
      continue
    fi
    name=${BASH_REMATCH[1]}
    count=$((count + 1))
    if [[ ! $name =~ $allowed ]]; then
      echo "holds a character outside the names' set: $(printf '%q' "$name")"
      wrong=1
    elif [[ $name =~ $unstable ]]; then
      echo "holds an address or an object's bytes: $name"
      wrong=1
    fi
  done <<<"$listing"
  [[ $total == "$count" ]] || { echo "ctest counts $total tests, $count names read"; wrong=1; }
  local twice
  twice=$(sed -n 's/^ *Test *#[0-9]*: //p' <<<"$listing" | sort | uniq -d)
  [[ -z $twice ]] || { echo "named twice: $twice"; wrong=1; }
  return "$wrong"
}

# A listing as `ctest -N` prints it, of the names given.
listing_of() {
  local number=0 name
  echo "Test project /build"
  for name in "$@"; do
    number=$((number + 1))
    printf '  Test %4s: %s\n' "#$number" "$name"
  done
  printf '\nTotal Tests: %d\n' "$number"
}

if [[ ${1-} == --self-test ]]; then
  sound=("Texts/HeaderNumberTest.ReadsAsTheRunReadsIt/\"2.5\""
    "Damages/Check.NamesTheStep/NoHeader  # GetParam() = NoHeader"
    "Failures/RestorePair.Ends/thelock  # GetParam() = the lock cannot be had: the books' lock"
    "Scripts/RealTerminal.Shows/layout_80  # GetParam() = (\"layout\", 80)")
  listing_of "${sound[@]}" | check_listing >/dev/null || fail "sound names refused"
  # What Google Test prints of parameters without a printer, and other names
  # that a build would not give again or a shell would not pass as they are.
  refused=("Cases/Read.Holds/0  # GetParam() = 0x7ffd5a3c1e20"
    "Cases/Read.Holds/0  # GetParam() = 0x55d0c3a4b2f0 pointing to \"ACME\""
    "Cases/Read.Holds/0  # GetParam() = 16-byte object <01-00 00-00 A8-3F 5E-01 00-00 00-00 00-00 00-00>"
    "Cases/Read.Holds/0  # GetParam() = \"\\xE9t\\xE9\""
    $'Cases/Read.Holds/0  # GetParam() = "tab\there"'
    $'Cases/Read.Holds/0  # GetParam() = "caf\xc3\xa9"'
    $'Cases/Read.Holds/0  # GetParam() = "two\nlines"'
    "Cases/Read.Holds/0  # GetParam() = \"a;b\"")
  for name in "${refused[@]}"; do
    if listing_of "${sound[@]}" "$name" | check_listing >/dev/null; then
      fail "not refused: $(printf '%q' "$name")"
    fi
  done
  listing_of "${sound[@]}" "${sound[0]}" | check_listing >/dev/null && fail "a name twice is not refused"
  echo "test names: ${#refused[@]} odd names and a name twice refused"
  exit 0
fi

ctest=$1
build_dir=$2
listing=$(cd "$build_dir" && "$ctest" -N)
if ! report=$(check_listing <<<"$listing"); then
  echo "$report" >&2
  fail "CTest names above would change from build to build, or cannot be asked for as they are"
fi
echo "test names: $(grep -c '^ *Test *#' <<<"$listing") stable"
