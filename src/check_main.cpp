/*
 * Passes the arguments after the program name to runCheck and exits with its result.
 */
#include <unistd.h>

#include "check_run.h"

int main(int argc, char** argv) {
  return vozavav::runCheck(argc - 1, argv + 1, STDOUT_FILENO, STDERR_FILENO);
}
