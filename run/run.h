// The generator run: the whole work of the program.
#pragma once

// Converts arguments 1 and 2 into the item count and the keep chance (with
// `decimalMark`, the user's decimal separator, as its mark), draws
// the items and the kept subsequence, and writes the test case to
// StandardOutput as three lines:
//   first count, ' ', second count, CR LF
//   each element of the first sequence followed by ' ', CR LF
//   the same for the second sequence
// The full sequence comes first when the last draw is below 0.5, else the
// kept one. Keeps neither sequence: every count runs in the same memory.
// Raises EConvertError for a bad argument (before anything is drawn),
// EInOutError at the end of the first write statement that failed, and
// EControlC at the first look at control-C after one arrived (the end of a
// write statement, or within a stretch without writes). Leaves what the
// channel still holds for the process end.
void GeneratorRun(char decimalMark);
