#include "conversion_run.h"

// The converter takes no arguments; any that are given are ignored.
int main() { return vozavav::runConversion(vozavav::standardOutput(), vozavav::standardError()); }
