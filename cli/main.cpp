/*
 * Hands the arguments and the standard streams to the dispatcher and returns its exit code.
 */
#include <iostream>

#include "cli/Commands.h"

int main(int argc, char** argv) {
  return fiscal::cli::Executar(argc, argv, std::cin, std::cout, std::cerr);
}
