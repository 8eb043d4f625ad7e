#!/usr/bin/env bash
# Times the layout and painting of a right-to-left chapter against a Latin one
# of similar size, per character of their text: the corpus Arabic book's main
# chapter and chapters of a Latin book, each laid out whole (--full), width
# 800, font size 20, PNG output. The table gives the median of RUNS runs, the
# characters of the chapter's text and microseconds per character.
#
#   bench/rtl-vs-ltr.sh [ORINEL_RENDER] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."

render=${1:-build/port-qt/orinel-render}
runs=${2:-5}
corpus=../shared/corpus

if [ ! -x "$render" ]; then
  echo "no orinel-render at $render (build the project first, or pass its path)" >&2
  exit 1
fi
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# book chapter label
cases=(
  "epub3-idpf-regime-anticancer-arabic.epub 3 arabic"
  "epub2-pg1661-sherlock-holmes.epub 3 latin"
  "epub2-pg1661-sherlock-holmes.epub 4 latin"
  "epub2-pg11-alice.epub 3 latin"
)
printf '%-45s %7s %8s %8s %10s\n' book chapter chars seconds us/char
for c in "${cases[@]}"; do
  read -r book chapter label <<<"$c"
  chars=$("$render" --full --chapter "$chapter" --text "$corpus/$book" 2>/dev/null | wc -m)
  times=()
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s.%N)
    "$render" --full --chapter "$chapter" -o "$work/out.png" "$corpus/$book" 2>/dev/null
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  secs=$(printf '%s\n' "${times[@]}" | median)
  printf '%-45s %7s %8s %8.3f %10.2f  %s\n' "$book" "$chapter" "$chars" "$secs" \
    "$(echo "$secs * 1000000 / $chars" | bc -l)" "$label"
done
