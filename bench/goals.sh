# shellcheck shell=bash
# Sourced by the bench scripts: how a measured ratio is held to its goal.

# missed RATIO GOAL: whether RATIO is above GOAL, or missing (a run that
# measured nothing meets no goal).
missed() {
  [ -z "$1" ] || awk -v r="$1" -v g="$2" 'BEGIN { exit !(r > g) }'
}

# ratio A B: A / B, or nothing when either was not measured.
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { if (a != "" && b + 0 > 0) printf "%.4f", a / b }'
}
