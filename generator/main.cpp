/*
 * Runs GeneratorRun through RunProcess; if that returns, the exit status is 0.
 */
#include "console/process.h"
#include "generator/run.h"

int main(int argc, char** argv) { RunProcess(argc, argv, GeneratorRun); }
