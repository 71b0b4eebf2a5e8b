/*
 * Runs the dump on the arguments after the program's name and exits with its status.
 */
#include <unistd.h>

#include "dump_run.h"

int main(int argc, char** argv) {
  return vozavav::runDump(argc - 1, argv + 1, STDOUT_FILENO, STDERR_FILENO);
}
