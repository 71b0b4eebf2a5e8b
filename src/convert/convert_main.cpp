#include "convert_run.h"
#include "system_io.h"

// The converter takes no arguments: "--help" or "--version" alone answers,
// and any others are ignored.
int main(int argc, char** argv) {
  return vozavav::runConverter(argc, argv, vozavav::standardOutput(), vozavav::standardError());
}
