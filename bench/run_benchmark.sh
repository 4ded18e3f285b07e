#!/usr/bin/env bash
# Whole-run benchmark: tarnwick against ProbABEL's palogist and PLINK 2 --glm on one simulated
# case-control set, with a plain read of the dosage file as the floor. Not a test: nothing
# here runs in CI.
#
#   bench/run_benchmark.sh [--large] [--vcf] [--memory] [--runs N] [--build DIR] [--report]
#
# Makes (once) a set of 5,000 persons x 20,000 markers x 2 covariates with tarnwick-simulate,
# or 10,000 x 100,000 with --large, under bench/data/ (not committed), plus a gzip copy of its
# dosage file. The inputs of the other tools are derived once and untimed: palogist reads the
# same marker-information and dosage files with its own phenotype file; PLINK 2 reads the same
# dosages converted to its binary format. Every command runs once to warm up, and then all of
# them run in N interleaved rounds (default 3; each round runs every command once, so that a
# change in the load of a shared machine falls on all of them alike); the table shows the
# median wall time and peak resident memory (/usr/bin/time -v) and the ratio of each to
# tarnwick on the plain file, followed by the ratios that the targets name. Last, the effects
# and standard errors of the three tools are compared on the markers they all report (PLINK 2
# without its Firth fallback; markers with missing dosages left out, since palogist has no
# missing-dosage code in this layout). PLINK 2 stores dosages in steps of 1/16384, which
# moves its estimates visibly where a marker's dosages hardly vary (very low Rsq), so its
# agreement is also shown for the markers with Rsq >= 0.05. With --report the table is made
# again from the results of the last run, without running anything.
#
# With --vcf the simulator also writes the set as a bgzip VCF (FORMAT DS, INFO AF and R2,
# samples named FAMID->PID) with its tabix index and as a BCF with its CSI index (the same
# seed gives the same study), and the script times PLINK 2 reading them itself,
# `plink2 --vcf sample.vcf.gz dosage=DS --glm` and `plink2 --bcf sample.bcf dosage=DS --glm`
# (its import counted), with --threads 1 and with all cores, and the floor of decompressing
# the VCF (`bgzip -dc`). tarnwick reads the VCF and the BCF itself (TARNWICK_VCF_OPTION names
# its option, --vcf by default); its rows are then checked against those of the dosage-file
# run. A second set of the same size with three disease statuses is written as a VCF too, and
# tarnwick's time on it with one thread is compared with the one-status VCF.
#
# With --memory a set of 5,000 persons x 100,000 markers is simulated as well, and tarnwick
# runs on it with 4 threads without a limit and with --memory 256: the peak memory of the
# limited run against 256 + 64 + 16 x 4 MiB, its time against the unbounded run, and the two
# reports compared.
#
# Needs: cmake, a C++ compiler, gzip, python3, /usr/bin/time (Debian package time) and
# plink2; with --vcf also bgzip (Debian package tabix). palogist (Debian package probabel) is
# timed and compared where it is installed, and left out with a note where it is not.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
runs=3
persons=5000
markers=20000
name=cc5k
build="$root/build-release"
report=false
vcf=false
memory=false
# tarnwick's option for reading a VCF or BCF file itself.
tarnwick_vcf_option=${TARNWICK_VCF_OPTION:---vcf}
while [ $# -gt 0 ]; do
  case "$1" in
    --large) persons=10000; markers=100000; name=cc10k ;;
    --vcf) vcf=true ;;
    --memory) memory=true ;;
    --runs) runs=$2; shift ;;
    --build) build=$2; shift ;;
    --report) report=true ;;
    *) echo "usage: $0 [--large] [--vcf] [--memory] [--runs N] [--build DIR] [--report]" >&2; exit 2 ;;
  esac
  shift
done

needed=(cmake gzip python3 plink2 /usr/bin/time)
palogist=true
command -v palogist > /dev/null || { palogist=false; echo "$0: palogist is not installed; it is left out" >&2; }
$vcf && needed+=(bgzip)
for tool in "${needed[@]}"; do
  command -v "$tool" > /dev/null || { echo "$0: $tool is needed" >&2; exit 2; }
done

data="$here/data/$name"
data3="$here/data/$name-3"
memdata="$here/data/mem5k"
peers="$data/peers"
results="$data/results"
cores=$(nproc)

if ! $report; then
  echo "== Building (Release) in $build"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BENCHMARKS=ON > /dev/null
  cmake --build "$build" -j "$(nproc)" --target tarnwick tarnwick-simulate tarnwick-bench-convert > /dev/null
  tarnwick="$build/tarnwick"

  if [ ! -f "$data/sample.mldose.gz" ]; then
    echo "== Simulating $persons persons x $markers markers x 2 covariates into $data"
    rm -rf "$data"
    "$build/tools/tarnwick-simulate" --persons "$persons" --markers "$markers" --covariates 2 \
      --seed 1 --out "$data" > /dev/null
    gzip -6 -c "$data/sample.mldose" > "$data/sample.mldose.gz"
  fi
  if $vcf && [ ! -f "$data3/sample.vcf.gz.tbi" ]; then
    echo "== Simulating the same size with three disease statuses as a VCF into $data3"
    rm -rf "$data3"
    "$build/tools/tarnwick-simulate" --persons "$persons" --markers "$markers" --covariates 2 \
      --affections 3 --seed 1 --out "$data3" --vcf > /dev/null
  fi
  if $memory && [ ! -f "$memdata/sample.mldose" ]; then
    echo "== Simulating 5000 persons x 100000 markers x 2 covariates into $memdata"
    rm -rf "$memdata"
    "$build/tools/tarnwick-simulate" --persons 5000 --markers 100000 --covariates 2 \
      --seed 1 --out "$memdata" > /dev/null
  fi
  if $vcf && [ ! -f "$data/sample.bcf.csi" ]; then
    # The same seed writes the same study again, with its VCF and BCF.
    echo "== Writing the set as a bgzip VCF and a BCF with their indexes into $data"
    "$build/tools/tarnwick-simulate" --persons "$persons" --markers "$markers" --covariates 2 \
      --seed 1 --out "$data" --vcf --bcf > /dev/null
  fi
  if [ ! -f "$peers/plink.pgen" ]; then
    echo "== Preparing the inputs of palogist and PLINK 2 (not timed)"
    rm -rf "$peers"
    mkdir -p "$peers"
    "$build/bench/tarnwick-bench-convert" "$data" "$peers"
    plink2 --import-dosage "$peers/plink.dosage" format=1 single-chr=1 --fam "$peers/plink.fam" \
      --make-pgen --out "$peers/plink" > /dev/null
    rm -f "$peers/plink.dosage"
  fi
  if $vcf && [ ! -f "$peers/vcf.covar" ]; then
    # PLINK 2 names the samples of a VCF by their whole name (FAMID->PID) as IID.
    awk 'BEGIN { print "#IID\tPHENO1" } { print $1 "->" $2 "\t" $6 }' "$peers/plink.fam" \
      > "$peers/vcf.pheno"
    awk 'NR == 1 { $1 = ""; $2 = "#IID"; sub(/^ /, ""); print; next }
         { $2 = $1 "->" $2; $1 = ""; sub(/^ /, ""); print }' "$peers/plink.covar" > "$peers/vcf.covar"
  fi

  mkdir -p "$results"

  # measure LABEL COMMAND... (run in $data) and measure_in DIR LABEL COMMAND... register a
  # command; run_all runs each once to warm up and then all of them in $runs interleaved
  # rounds. The output of the last run is kept in $results/LABEL.out, the times in
  # $results/LABEL.times (seconds, kilobytes).
  labels=()
  commands=()
  folders=()
  measure() { measure_in "$data" "$@"; }
  measure_in() {
    folders+=("$1")
    labels+=("$2")
    shift 2
    commands+=("$(printf '%q ' "$@")")
  }
  run_one() {
    local i=$1 label=${labels[$1]}
    if [ "$2" = warm ]; then
      (cd "${folders[$i]}" && eval "${commands[$i]}" > "$results/$label.out" 2>&1)
      return
    fi
    (cd "${folders[$i]}" &&
       eval "/usr/bin/time -v -o $(printf '%q' "$results/$label.time") ${commands[$i]}" \
         > "$results/$label.out" 2>&1)
    awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0;
                                             for (i = 1; i <= n; i++) s = s * 60 + t[i]; wall = s }
                /Maximum resident set size/ { rss = $2 }
                END { print wall, rss }' "$results/$label.time" >> "$results/$label.times"
  }
  run_all() {
    local i r
    for i in "${!labels[@]}"; do
      echo "== ${labels[$i]}: ${commands[$i]}"
      : > "$results/${labels[$i]}.times"
      run_one "$i" warm
    done
    for ((r = 1; r <= runs; r++)); do
      echo "== round $r of $runs"
      for i in "${!labels[@]}"; do
        run_one "$i" timed
      done
    done
  }

  measure tarnwick "$tarnwick" -d pheno.dat -p pheno.ped -i sample.mlinfo -g sample.mldose
  measure tarnwick-gz "$tarnwick" -d pheno.dat -p pheno.ped -i sample.mlinfo -g sample.mldose.gz
  measure tarnwick-1 "$tarnwick" -d pheno.dat -p pheno.ped -i sample.mlinfo -g sample.mldose \
    --threads 1
  measure tarnwick-gz-1 "$tarnwick" -d pheno.dat -p pheno.ped -i sample.mlinfo \
    -g sample.mldose.gz --threads 1
  for t in 2 4 8; do
    measure "tarnwick-t$t" "$tarnwick" -d pheno.dat -p pheno.ped -i sample.mlinfo \
      -g sample.mldose --threads "$t"
  done
  $palogist && measure palogist palogist --pheno peers/probabel.pheno --info sample.mlinfo --dose sample.mldose \
    --out peers/probabel
  measure plink2-1 plink2 --pfile peers/plink --covar peers/plink.covar --glm no-firth hide-covar \
    cols=+beta --threads 1 --out peers/glm1
  measure plink2-all plink2 --pfile peers/plink --covar peers/plink.covar --glm no-firth hide-covar \
    cols=+beta --threads "$cores" --out peers/glmall
  measure read-plain cat sample.mldose
  measure read-gz gzip -dc sample.mldose.gz

  if $vcf; then
    # tarnwick on the VCF and the BCF: the two commands below, once the program reads them.
    if [ -n "$tarnwick_vcf_option" ]; then
      measure tarnwick-vcf "$tarnwick" -d pheno.dat -p pheno.ped "$tarnwick_vcf_option" sample.vcf.gz
      measure tarnwick-bcf "$tarnwick" -d pheno.dat -p pheno.ped "$tarnwick_vcf_option" sample.bcf
    fi
    for input in vcf bcf; do
      file=sample.$input
      [ $input = vcf ] && file=sample.vcf.gz
      measure plink2-$input-1 plink2 --$input "$file" dosage=DS --pheno peers/vcf.pheno \
        --covar peers/vcf.covar --glm no-firth hide-covar cols=+beta --threads 1 \
        --out peers/glm-$input-1
      measure plink2-$input-all plink2 --$input "$file" dosage=DS --pheno peers/vcf.pheno \
        --covar peers/vcf.covar --glm no-firth hide-covar cols=+beta --threads "$cores" \
        --out peers/glm-$input-all
    done
    measure read-vcf bgzip -dc sample.vcf.gz
    if [ -n "$tarnwick_vcf_option" ]; then
      measure tarnwick-vcf-1 "$tarnwick" -d pheno.dat -p pheno.ped "$tarnwick_vcf_option" \
        sample.vcf.gz --threads 1
      measure_in "$data3" tarnwick-vcf3-1 "$tarnwick" -d pheno.dat -p pheno.ped \
        "$tarnwick_vcf_option" sample.vcf.gz --threads 1
    fi
  fi
  if $memory; then
    measure_in "$memdata" tarnwick-big-4 "$tarnwick" --threads 4
    measure_in "$memdata" tarnwick-big-mem256-4 "$tarnwick" --threads 4 --memory 256
  fi

  run_all
fi

python3 - "$results" "$data" "$peers" "$persons" "$markers" "$cores" "$runs" <<'EOF'
import os, re, statistics, sys

results, data, peers, persons, markers, cores, runs = sys.argv[1:]
persons, markers = int(persons), int(markers)

def times(label):
    rows = [line.split() for line in open(os.path.join(results, label + ".times"))]
    return statistics.median(float(w) for w, _ in rows), statistics.median(float(k) for _, k in rows) / 1024

labels = [("tarnwick", "tarnwick, plain, %s threads" % cores),
          ("tarnwick-big-4", "tarnwick, 5000 x 100000, 4 threads"),
          ("tarnwick-big-mem256-4", "tarnwick, 5000 x 100000, 4 threads, --memory 256"),
          ("tarnwick-vcf-1", "tarnwick, bgzip VCF, 1 thread"),
          ("tarnwick-vcf3-1", "tarnwick, bgzip VCF, 3 statuses, 1 thread"),
          ("tarnwick-gz", "tarnwick, gzip, %s threads" % cores),
          ("tarnwick-1", "tarnwick, plain, 1 thread"),
          ("tarnwick-gz-1", "tarnwick, gzip, 1 thread"),
          ("tarnwick-vcf", "tarnwick, bgzip VCF, %s threads" % cores),
          ("tarnwick-bcf", "tarnwick, BCF, %s threads" % cores),
          ("palogist", "ProbABEL palogist"),
          ("plink2-1", "PLINK 2 --glm, 1 thread"),
          ("plink2-all", "PLINK 2 --glm, %s threads" % cores),
          ("plink2-vcf-1", "PLINK 2 --vcf dosage=DS --glm, 1 thread"),
          ("plink2-vcf-all", "PLINK 2 --vcf dosage=DS --glm, %s threads" % cores),
          ("plink2-bcf-1", "PLINK 2 --bcf dosage=DS --glm, 1 thread"),
          ("plink2-bcf-all", "PLINK 2 --bcf dosage=DS --glm, %s threads" % cores),
          ("read-plain", "floor: cat of the dosage file"),
          ("read-gz", "floor: gzip -dc of the dosage file"),
          ("read-vcf", "floor: bgzip -dc of the VCF")]
# The VCF rows only when this set was timed with --vcf (and tarnwick's with its option).
labels = [(label, title) for label, title in labels
          if os.path.exists(os.path.join(results, label + ".times"))]
base_wall, base_rss = times("tarnwick")
print()
print("%d persons x %d markers x 2 covariates; %s cores; median of %s runs" % (persons, markers, cores, runs))
print("%-44s %10s %10s %14s %12s" % ("", "wall (s)", "peak (MB)", "wall / tarnwick", "mem / tarnwick"))
for label, title in labels:
    wall, rss = times(label)
    print("%-44s %10.2f %10.1f %14.2f %12.2f" % (title, wall, rss, wall / base_wall, rss / base_rss))
limit = 1.1 * persons * markers * 4 / 2**20 + 64
print("memory bound 1.1 x persons x markers x 4 bytes + 64 MB + 16 MB per thread = %.0f MB"
      " (1 thread), %.0f MB (%s threads)" % (limit + 16, limit + 16 * int(cores), cores))

def ratio(a, b):
    return times(a)[0] / times(b)[0]
def have(label):
    return os.path.exists(os.path.join(results, label + ".times"))
print()
print("tarnwick 1 thread / PLINK 2 1 thread (target <= 0.8): %.2f" % ratio("tarnwick-1", "plink2-1"))
print("tarnwick %s threads / PLINK 2 %s threads (target <= 0.8): %.2f"
      % (cores, cores, ratio("tarnwick", "plink2-all")))
print("gzip / plain, 1 thread (target <= 1.3): %.2f" % ratio("tarnwick-gz-1", "tarnwick-1"))
print("gzip / plain, %s threads (target <= 2): %.2f" % (cores, ratio("tarnwick-gz", "tarnwick")))
if have("tarnwick-vcf3-1"):
    print("VCF, three statuses / one status, 1 thread (target <= 2): %.2f"
          % ratio("tarnwick-vcf3-1", "tarnwick-vcf-1"))
if have("tarnwick-big-mem256-4"):
    wall, rss = times("tarnwick-big-mem256-4")
    print("5000 x 100000, 4 threads, --memory 256: peak %.0f MiB (bound 256 + 64 + 16 x 4 = 384"
          " MiB), %.2f s, %.2f x the unbounded run's %.2f s and %.0f MiB (target <= 1.5)"
          % (rss, wall, ratio("tarnwick-big-mem256-4", "tarnwick-big-4"),
             times("tarnwick-big-4")[0], times("tarnwick-big-4")[1]))
print("scaling (plain): " + ", ".join("%s threads %.2f s" % (t, times(label)[0]) for t, label in
      (("1", "tarnwick-1"), ("2", "tarnwick-t2"), ("4", "tarnwick-t4"), ("8", "tarnwick-t8"),
       (cores, "tarnwick"))))

# The reports on the plain and the gzip file must be the same, the elapsed time masked.
def masked(label):
    text = open(os.path.join(results, label + ".out")).read()
    # The listing of the parameters names the dosage file.
    text = text.replace("sample.mldose.gz]", "sample.mldose]")
    return re.sub(r"Analysis took -?\d+ seconds", "Analysis took # seconds", text)
print("tarnwick reports on the plain and gzip files and for every thread count identical:",
      all(masked(label) == masked("tarnwick-1") for label in
          ("tarnwick", "tarnwick-gz", "tarnwick-gz-1", "tarnwick-t2", "tarnwick-t4", "tarnwick-t8")))

# The rows of the VCF and BCF runs against those of the dosage-file run: the report from its
# first table header on, the elapsed time masked (the listing of the options differs).
def rows(label):
    text = masked(label)
    return text[text.find("TRAIT"):]
if have("tarnwick-big-mem256-4"):
    print("tarnwick reports on 5000 x 100000 with and without --memory 256 identical:",
          [l for l in masked("tarnwick-big-4").splitlines() if not l.startswith("tarnwick: ")] ==
          [l for l in masked("tarnwick-big-mem256-4").splitlines() if not l.startswith("tarnwick: ")])
for label in ("tarnwick-vcf", "tarnwick-bcf"):
    if os.path.exists(os.path.join(results, label + ".out")):
        print("tarnwick rows from the %s and from the dosage file identical:" % label[9:].upper(),
              rows(label) == rows("tarnwick"))

# Agreement of effects and standard errors.
missing = set(line.strip() for line in open(os.path.join(peers, "missing.txt")))
alleles, quality = {}, {}
for line in open(os.path.join(data, "sample.mlinfo")).readlines()[1:]:
    f = line.split()
    if f:
        alleles[f[0]] = f[1]
        quality[f[0]] = float(f[6])

def decimals(text):
    return len(text.split(".")[1]) if "." in text else 0

ours = {}
for line in open(os.path.join(results, "tarnwick.out")):
    f = line.split()
    if len(f) >= 8 and f[1] in alleles and f[5] != "NA":
        ours[f[1]] = (float(f[5]), decimals(f[5]), float(f[7]), decimals(f[7]))

palogist = {}
havePalogist = have("palogist")
with open(os.path.join(peers, "probabel_add.out.txt") if havePalogist else os.devnull) as text:
    head = text.readline().split() if havePalogist else []
    b, s = (head.index("beta_SNP_addA1"), head.index("sebeta_SNP_addA1")) if havePalogist else (0, 0)
    for line in text:
        f = line.split()
        try:
            palogist[f[0]] = (float(f[b]), float(f[s]))
        except ValueError:
            pass

plink = {}
with open(os.path.join(peers, "glm1.PHENO1.glm.logistic")) as text:
    head = text.readline().lstrip("#").split()
    i, a, b, s = head.index("ID"), head.index("A1"), head.index("BETA"), head.index("SE")
    for line in text:
        f = line.split()
        try:
            beta = float(f[b])
            float(f[s])
        except ValueError:
            continue
        plink[f[i]] = (beta if f[a] == alleles.get(f[i]) else -beta, float(f[s]))

peerNames = ("palogist", "plink2") if havePalogist else ("plink2",)
common = [m for m in ours if (m in palogist or not havePalogist) and m in plink and m not in missing]
worst = {"palogist": 0.0, "plink2": 0.0}
off = {"palogist": 0, "plink2": 0}
offVarying = {"palogist": 0, "plink2": 0}
varying = sum(1 for m in common if quality[m] >= 0.05)
for m in common:
    effect, effectDecimals, se, seDecimals = ours[m]
    for peer in peerNames:
        values = palogist[m] if peer == "palogist" else plink[m]
        # tarnwick prints rounded values: they agree when the peer's value rounds to them.
        de = abs(values[0] - effect) - 0.5 * 10 ** -effectDecimals
        ds = abs(values[1] - se) - 0.5 * 10 ** -seDecimals
        excess = max(de, ds)
        worst[peer] = max(worst[peer], excess)
        if excess > 2e-4:
            off[peer] += 1
            if quality[m] >= 0.05:
                offVarying[peer] += 1
print("effects and standard errors on the %d markers %s tools report (no missing"
      " dosages; %d of them with Rsq >= 0.05):"
      % (len(common), "all three" if havePalogist else "both", varying))
for peer in peerNames:
    print("  %-8s: %d differ from tarnwick's by more than its printed rounding + 2e-4"
          " (%d with Rsq >= 0.05); largest excess %.2g"
          % (peer, off[peer], offVarying[peer], worst[peer]))
EOF
