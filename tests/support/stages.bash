# The stages of a test run, for tests/run, tests/run-windows and
# tests/fuzz/run (sourced from the source tree's top): each stage prints one
# line with its counts and keeps its full output in a log under build/;
# every failing test is named with the path of its own log, every skipped
# test with its reason; run_summary ends the run on the line
# "N passed, M failed" (", K skipped" when any were) and gives its exit
# status.

stage_logs=build/test-logs
passed_total=0
failed_total=0
skipped_total=0
mkdir -p "$stage_logs"

# stage_begin NAME: the start of a stage's line, ended by its counts.
stage_begin() {
  stage_started=$SECONDS
  printf '%-17s ' "$1"
}

# stage_end TEXT: the end of a stage's line, with the time the stage took.
stage_end() {
  printf '%s (%ss)\n' "$1" $((SECONDS - stage_started))
}

# stage_failure NAME LOG: a failure that is not a test's, such as a build
# that failed; counted as one failed test.
stage_failure() {
  failed_total=$((failed_total + 1))
  stage_end "failed: $1"
  printf '  see %s\n' "$2"
}

# preset_stage PRESET [BUILT]: configures, builds and tests the CMake preset
# (a test preset on the build of configure preset BUILT, when given); its
# output in build/test-logs/PRESET.log, each failing test's output in
# build/test-logs/PRESET/NAME.log.
preset_stage() {
  local preset=$1 built=${2:-$1}
  local log="$stage_logs/$preset.log" results="$stage_logs/$preset.xml" failed_logs="$stage_logs/$preset"
  rm -rf "$log" "$results" "$failed_logs"
  stage_begin "$preset"
  if ! { cmake --preset "$built" && cmake --build --preset "$built"; } </dev/null >"$log" 2>&1; then
    stage_failure "the build" "$log"
    return
  fi
  ctest --preset "$preset" --output-junit "$PWD/$results" </dev/null >>"$log" 2>&1 || true
  if [ ! -s "$results" ]; then
    stage_failure "no test results" "$log"
    return
  fi
  mkdir -p "$failed_logs"
  local counts details passed failed skipped
  details=$(junit_summary "$results" "$failed_logs")
  counts=${details%%$'\n'*}
  details=${details#"$counts"}
  details=${details#$'\n'}
  read -r passed failed skipped <<<"$counts"
  if [ $((passed + failed + skipped)) -eq 0 ]; then
    stage_failure "no test ran" "$log"
    return
  fi
  passed_total=$((passed_total + passed))
  failed_total=$((failed_total + failed))
  skipped_total=$((skipped_total + skipped))
  local text="$passed passed, $failed failed"
  [ "$skipped" -eq 0 ] || text+=", $skipped skipped"
  stage_end "$text"
  [ "$failed" -eq 0 ] || printf '  log: %s\n' "$log"
  [ -z "$details" ] || printf '%s\n' "$details"
  rmdir "$failed_logs" 2>/dev/null || true
}

# junit_summary RESULTS DIR: reads ctest's JUnit results; prints the counts
# "passed failed skipped" on the first line, then for each failing test its
# name and the log it writes into DIR, for each skipped test its name and the
# reason it gave (the line after GoogleTest's "Skipped").
junit_summary() {
  awk -v dir="$2" '
    function attribute(line, name,    found) {
      if (match(line, " " name "=\"[^\"]*\"")) {
        found = substr(line, RSTART + length(name) + 3, RLENGTH - length(name) - 4)
        return unescape(found)
      }
      return ""
    }
    function unescape(text) {
      gsub(/&lt;/, "<", text); gsub(/&gt;/, ">", text)
      gsub(/&quot;/, "\"", text); gsub(/&apos;/, "\047", text); gsub(/&amp;/, "\\&", text)
      return text
    }
    /^[ \t]*<testcase / {
      name = attribute($0, "name"); status = attribute($0, "status")
      output = ""; reason = ""; inside = 0; after_skipped = 0; next
    }
    /^[ \t]*<skipped / { skip_message = attribute($0, "message"); next }
    !inside && /^[ \t]*<system-out>/ { inside = 1; sub(/^[ \t]*<system-out>/, "") }
    inside {
      line = $0
      if (sub(/<\/system-out>$/, "", line)) inside = 0
      line = unescape(line)
      output = output line "\n"
      if (after_skipped && reason == "" && line != "") reason = line
      after_skipped = (line ~ /: Skipped$/)
      next
    }
    /^[ \t]*<\/testcase>/ {
      if (status == "fail") {
        failed++
        file = name; gsub(/[^A-Za-z0-9._-]/, "_", file); file = dir "/" file ".log"
        printf "%s", output > file; close(file)
        details = details "  failed:  " name "\n           " file "\n"
      } else if (status == "disabled" || (status == "notrun" && skip_message ~ /^SKIP_/)) {
        skipped++
        if (reason == "" && status == "disabled") reason = "disabled"
        if (reason == "") reason = "no reason given (" skip_message ")"
        details = details "  skipped: " name "\n           " reason "\n"
      } else if (status != "run") {
        # Not run for another cause, such as a missing test program: ctest
        # counts that as a failure.
        failed++
        details = details "  failed:  " name "\n           not run: " skip_message "\n"
      } else {
        passed++
      }
      skip_message = ""
    }
    END { printf "%d %d %d\n%s", passed, failed, skipped, details }
  ' "$1"
}

# fuzz_stages SECONDS: builds the fuzz targets and runs each for SECONDS over
# a copy of its committed seed corpus (so the run adds nothing to the tree);
# a target's line gives its runs, a finding fails it, and the input that
# found it is kept beside its log.
fuzz_stages() {
  local seconds=$1
  local log="$stage_logs/fuzz-build.log"
  if ! command -v clang >/dev/null 2>&1; then
    stage_begin fuzz
    stage_failure "clang not found: install the Debian package clang" "tests/debian-packages"
    return
  fi
  rm -rf "$log" "$stage_logs"/fuzz_*
  if ! { cmake --preset fuzz && cmake --build --preset fuzz; } </dev/null >"$log" 2>&1; then
    stage_begin fuzz
    stage_failure "the build" "$log"
    return
  fi
  local work target
  work=$(mktemp -d)
  for target in text_value read_line number_text whole_run tally history_reader; do
    log="$stage_logs/fuzz_$target.log"
    mkdir -p "$work/$target"
    cp tests/fuzz/corpus/$target/* "$work/$target/" 2>/dev/null || true
    stage_begin "fuzz_$target"
    # The prefix is absolute: the whole-run target works in directories of
    # its own.
    local status=0
    build/fuzz/tests/fuzz/fuzz_$target -max_total_time="$seconds" -max_len=4096 -print_final_stats=0 \
      -artifact_prefix="$PWD/$stage_logs/fuzz_$target-" "$work/$target" </dev/null >"$log" 2>&1 || status=$?
    if [ "$status" -eq 0 ]; then
      passed_total=$((passed_total + 1))
      local runs
      runs=$(sed -n 's/^Done \([0-9]*\) runs in .*/\1/p' "$log" | tail -1)
      stage_end "passed: ${runs:-?} runs, no finding"
    else
      failed_total=$((failed_total + 1))
      stage_end "failed: exit status $status"
      printf '  log: %s\n' "$log"
      local artifact
      for artifact in "$stage_logs/fuzz_$target-"*; do
        [ -e "$artifact" ] && printf '  input: %s\n' "$artifact"
      done
    fi
  done
  rm -rf "$work"
}

# run_summary: the run's last line; its status is the run's.
run_summary() {
  local text="$passed_total passed, $failed_total failed"
  [ "$skipped_total" -eq 0 ] || text+=", $skipped_total skipped"
  printf '%s\n' "$text"
  [ "$failed_total" -eq 0 ]
}
