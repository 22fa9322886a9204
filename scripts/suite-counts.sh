# Counting helpers of scripts/run-tests, sourced by it (and by its own test).
# Each suite leaves "<passed> <failed>" in $results/<suite>.count.

record() {  # record <suite> <passed> <failed>
  echo "$2 $3" >"$results/$1.count"
  echo "== $1: $2 passed, $3 failed"
}

run_counted() {  # run_counted <suite> <command...>: the command's last line is "N passed, M failed"
  local suite=$1; shift
  echo "== $suite"
  "$@" 2>&1 | tee "$results/$suite.log"
  local status=${PIPESTATUS[0]}
  local line
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$results/$suite.log" | tail -n 1)
  if [ -z "$line" ]; then
    record "$suite" 0 1
  else
    local p f
    p=${line%% passed*}; f=${line#*, }; f=${f%% failed}
    [ "$status" -eq 0 ] || [ "$f" -gt 0 ] || f=1
    record "$suite" "$p" "$f"
  fi
}

run_file_suite() {  # run_file_suite <suite> <file> <command...>: a missing file fails the suite
  local suite=$1 file=$2; shift 2
  if [ ! -e "$file" ]; then
    echo "== $suite: $file is missing"
    record "$suite" 0 1
    return
  fi
  run_counted "$suite" "$@"
}
