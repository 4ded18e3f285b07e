# What the test scripts share, sourced by each: a scratch folder removed at the end, the count
# of failed checks, and the masking of the elapsed time.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# fail TEXT: reports a failed check and counts it.
fail() {
   echo "FAILED: $*"
   failures=$((failures + 1))
}
# masked FILE: the file with the elapsed time masked.
masked() {
   sed 's/Analysis took [0-9]* seconds/Analysis took # seconds/' "$1"
}
# report FILE: a run's output from "Loading marker information" on, the elapsed time masked.
report() {
   sed -n '/^Loading marker information/,$p' "$1" | sed 's/Analysis took [0-9]* seconds/Analysis took # seconds/'
}
