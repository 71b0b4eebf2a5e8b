#include <unistd.h>

#include "conversion_run.h"

// The converter takes no arguments; any that are given are ignored.
int main() { return vozavav::runConversion(STDOUT_FILENO, STDERR_FILENO); }
