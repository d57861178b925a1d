#include "console/process.h"

int main(int argc, char** argv) { RunProcess(argc, argv); }
