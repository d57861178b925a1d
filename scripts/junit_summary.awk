# Reads one JUnit file that ctest wrote (--output-junit) and prints a line
# "skipped NAME: REASON" for every test that skipped itself or is disabled,
# then one line "PASSED FAILED SKIPPED" with the counts. A test that could not
# run (its program missing, say) failed. The reason of a GoogleTest skip is
# the message between its "Skipped" and "[  SKIPPED ]" lines; that of any
# other test the last line it printed.
#   awk -f scripts/junit_summary.awk FILE

# The text of an XML attribute or element with its five entities undone.
function unescape(text) {
  gsub(/&lt;/, "<", text)
  gsub(/&gt;/, ">", text)
  gsub(/&quot;/, "\"", text)
  gsub(/&apos;/, "'", text)
  gsub(/&amp;/, "\\&", text)
  return text
}

function attribute(line, key) {
  if (!match(line, key "=\"[^\"]*\"")) return ""
  return unescape(substr(line, RSTART + length(key) + 2, RLENGTH - length(key) - 3))
}

# Reads one line of a test's output.
function output_line(line) {
  line = unescape(line)
  if (line ~ /: Skipped$/) {
    in_skip_message = 1
    skip_message = ""
  } else if (in_skip_message && line ~ /^\[  SKIPPED \]/) {
    in_skip_message = 0
  } else if (in_skip_message) {
    skip_message = skip_message (skip_message == "" ? "" : " ") line
  }
  if (line ~ /[^ \t]/) last_line = line
}

function tally(  reason) {
  if (status == "run") {
    passed++
  } else if (status == "disabled" || (status == "notrun" && skipped_as ~ /^SKIP_/)) {
    skipped++
    if (status == "disabled") reason = "disabled"
    else if (skip_message != "") reason = skip_message
    else if (last_line != "") reason = last_line
    else reason = skipped_as
    print "skipped " name ": " reason
  } else {
    failed++
  }
}

/<testcase / {
  name = attribute($0, "name")
  status = attribute($0, "status")
  skipped_as = ""
  skip_message = ""
  in_skip_message = 0
  last_line = ""
}
/<skipped / { skipped_as = attribute($0, "message") }
/<system-out>/ {
  in_output = 1
  sub(/.*<system-out>/, "")
}
in_output {
  line = $0
  if (sub(/<\/system-out>.*/, "", line)) in_output = 0
  if (line != "" || in_output) output_line(line)
}
/<\/testcase>/ { tally() }
END { print passed + 0, failed + 0, skipped + 0 }
