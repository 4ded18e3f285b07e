#!/usr/bin/env bash
# The report page of --html, opened in headless Chromium: the example study's page runs its
# script without an error, its DOM has a section per trait with the lambda, the lead marker
# and the loci of the table, and the flag counts of the table (html_report_check.py works
# them out from the table); a page of a 1,000,000-marker table of simulated P values made by
# tarnwick-report is under 15 MB and checks the same; the merged page of a run's table is
# the run's own page; the mouse on a page shows the strongest marker's numbers, zooms to its
# chromosome and to a dragged region and back, and sorts the loci; nothing on a page loads
# anything from elsewhere; an earlier page stays when a run fails; the notes of standard
# error are on the page.
#   html-report.sh PROGRAM TARNWICK-REPORT SOURCE-DIR
set -u
program=$(realpath "$1")
merge=$(realpath "$2")
source=$(realpath "$3")
. "$(dirname "$0")/common.sh"
check="/usr/bin/python3 $source/tests/scripts/html_report_check.py"
[ -x /usr/bin/python3 ] || { echo "SKIPPED: /usr/bin/python3 is not installed"; exit 77; }
command -v chromium > /dev/null || { echo "SKIPPED: chromium is not installed (Debian package chromium)"; exit 77; }

# chrome ARGS...: headless Chromium as root and in a container can run it.
chrome() {
   timeout 120 chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-extensions \
      --user-data-dir="$work/chrome" "$@"
}
printf '<html><body><p id="probe">ok</p></body></html>\n' > "$work/probe.html"
if ! chrome --dump-dom "file://$work/probe.html" 2> "$work/probe.err" | grep -q 'id="probe"'; then
   echo "SKIPPED: chromium does not start here: $(grep -v '^$' "$work/probe.err" | tail -n 2 | tr '\n' ' ')"
   exit 77
fi

# open PAGE DOM: the page's DOM after its scripts ran, into DOM; fails on any console message
# (the page writes none, so every one is an error).
open_page() {
   chrome --enable-logging=stderr --v=0 --dump-dom "file://$1" > "$2" 2> "$2.log"
   grep -q '</html>' "$2" || fail "$1: no DOM from chromium"
   if grep ':CONSOLE' "$2.log"; then fail "$1: the console shows messages"; fi
}

cp -r "$source/examples" "$work/study"
cd "$work/study" || exit 1
mkdir out
"$program" -g sample.mldose.gz --out out/sample --html > out/report.txt 2> out/err.txt
rc=$?
[ $rc -eq 0 ] || fail "the example study's run: exit status $rc"
[ -s out/sample.html ] || fail "no out/sample.html"
ls out | grep -q 'tmp-' && fail "a temporary file is left: $(ls out)"
open_page "$work/study/out/sample.html" "$work/study/out/dom.html"
summary=()
if /usr/bin/python3 -c 'import matplotlib, numpy, scipy' 2> /dev/null; then
   /usr/bin/python3 "$source/tools/tarnwick-plot" out/sample.tsv --out "$work/plot" > out/summary.txt
   summary=(out/summary.txt)
else
   echo "(tarnwick-plot's summary lines not compared: matplotlib, numpy or scipy missing)"
fi
$check out/sample.tsv out/sample.html out/dom.html "${summary[@]}" || fail "the example study's page"

# interact FOLDER PAGE TABLE TRAIT: the mouse on the page (html_interaction.html): the tip of
# the strongest marker, zooming, sorting.
interact() {
   cp "$source/tests/scripts/html_interaction.html" "$1/"
   chrome --allow-file-access-from-files --dump-dom "file://$1/html_interaction.html#$2?$4" \
      > "$1/interaction.dom" 2> /dev/null
   $check --interaction "$3" "$1/interaction.dom" "$4" || fail "the mouse on $2"
}
interact "$work/study/out" sample.html out/sample.tsv CAD

# The page of tarnwick-report for the run's table, with the run's facts, is the run's page
# (the title and the run's name aside).
"$merge" --out out/merged out/sample.tsv out/sample.html || fail "tarnwick-report on the example"
sections() { sed -n '/<section class="trait"/,/id="tarnwick-facts"/{/tarnwick-facts/d;p}' "$1"; }
cmp -s <(sections out/sample.html) <(sections out/merged.html) ||
   fail "the merged page's traits differ from the run's"
grep -q '<h3>out/sample</h3>' out/merged.html || fail "the merged page does not name the run"

# The notes of standard error are on the page; an earlier page stays when a run fails.
awk 'NR % 3 != 0 { print $1, $2 }' pheno.ped > keep.txt
"$program" -g sample.mldose.gz --keep keep.txt --out out/kept --html > /dev/null 2> out/kept.err
note=$(sed -n 's/^tarnwick: \(--keep .*\)$/\1/p' out/kept.err)
[ -n "$note" ] || fail "no --keep note on standard error"
grep -qF "<li>$note</li>" out/kept.html || fail "the page lacks the note '$note'"
echo "an earlier page" > out/kept.html
"$program" -g missing.mldose.gz --out out/kept --html > /dev/null 2>&1 && fail "a run without its dosage file succeeded"
[ "$(cat out/kept.html)" = "an earlier page" ] || fail "a failed run changed the earlier page"
ls out | grep -q 'tmp-' && fail "a failed run left a temporary file: $(ls out)"

# A million markers of simulated P values: a page under 15 MB that checks as the example's.
/usr/bin/python3 "$source/tests/scripts/simulated_table.py" 1000000 "$work/big.tsv" T2D
"$merge" --out "$work/big" "$work/big.tsv" || fail "tarnwick-report on the simulated table"
size=$(stat -c %s "$work/big.html")
echo "the page of 1,000,000 markers: $size bytes"
[ "$size" -lt 15000000 ] || fail "the page of 1,000,000 markers takes $size bytes"
open_page "$work/big.html" "$work/big.dom.html"
$check "$work/big.tsv" "$work/big.html" "$work/big.dom.html" || fail "the simulated table's page"
interact "$work" big.html "$work/big.tsv" T2D

[ $failures -eq 0 ] && echo "html-report: all checks passed"
exit $((failures > 0))
