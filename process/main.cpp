/*
 * Runs the generator inside RunProcess.
 */
#include "generator/output.h"
#include "process/start.h"
#include "progress/progress.h"
#include "run/run.h"

int main(int argc, char** argv) {
  // The lambda must stay captureless to become a function pointer.
  RunProcess(argc, argv, [](char decimalMark) { GeneratorRun(decimalMark, StandardOutput, RunProgress); });
}
