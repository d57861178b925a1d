#include "process/process.h"
#include "run/run.h"

int main(int argc, char** argv) { RunProcess(argc, argv, GeneratorRun); }
