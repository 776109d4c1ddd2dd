#!/usr/bin/env bash
# The public MIP models under each MIP presolve setting, by bench_miplib: every model under
# defaults, PREIND 0, REDUCE 1 and 2, AGGIND 0, COEREDIND 0, BNDSTRENIND 0, hidden 1070, 1071
# and 1072 each at 0, hidden 1059 and 1069 at 1 and SYMMETRY 1, each on 1 and 2 MIP threads.
# (bench_cut_validity runs the cut families against the cut-validity check.)
# Every run asks for a relative gap of 1e-6, so "ok" means the table's optimum within 1e-6.
# Each setting's full output goes to OUT/<setting>.txt; the summary prints its verdict counts
# and seconds per thread count, with the models that were not ok.
#
# Usage: bench/mip_settings.sh BUILD OUT [JOBS] [-- bench_miplib options]
#   BUILD  the build folder holding bench_miplib
#   OUT    the folder for the outputs (made when missing)
#   JOBS   settings run at once (default 2)
set -uo pipefail
build=${1:?build folder}
out=${2:?output folder}
jobs=${3:-2}
shift $(( $# < 3 ? $# : 3 ))
[[ ${1:-} == -- ]] && shift
extra=("$@")
bench="$build/bench_miplib"
[[ -x $bench ]] || { echo "no $bench" >&2; exit 2; }
mkdir -p "$out"

runs=("defaults:" "preind0:1030=0" "reduce1:1057=1" "reduce2:1057=2" "aggind0:1003=0"
      "coeredind0:2004=0" "bndstrenind0:2029=0" "h1070_0:1070=0" "h1071_0:1071=0"
      "h1072_0:1072=0" "h1059_1:1059=1" "h1069_1:1069=1" "symmetry1:2059=1")

run_one() {
    local name=${1%%:*} params=${1#*:} args=(--epgap 1e-6 --threads 1,2)
    [[ -n $params ]] && args+=(--param "$params")
    nice "$bench" "${args[@]}" "${extra[@]}" > "$out/$name.txt" 2>&1
}

active=0
for r in "${runs[@]}"; do
    run_one "$r" &
    if (( ++active >= jobs )); then wait -n; (( --active )); fi
done
wait

for r in "${runs[@]}"; do
    name=${r%%:*}
    f="$out/$name.txt"
    # Per pass: the TOTAL line, then the runs not ok.
    awk -v run="$name" '
        /^settings:/ { threads = $3 }
        /^TOTAL/ { printf "%-16s threads %s  %s\n", run, threads, substr($0, 12); next }
        NF > 20 && $1 != "model" && $1 !~ /^(settings|TOTAL)/ {
            verdict = ""
            for (k = 1; k <= NF; ++k) if ($k ~ /^(ok|WRONG|limit|FAILED)$/) { verdict = $k; break }
            if (verdict != "ok") bad = bad " " $1 "/t" threads "(" verdict ")"
        }
        END { if (bad != "") print "    not ok:" bad }' "$f"
done
