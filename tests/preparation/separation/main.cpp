/*
 * Hands the command line to runModelTests and exits with its result.
 */
#include "tests/support/ModelTestsMain.hpp"

int main(int argc, char** argv) { return quorvel::testing::runModelTests(argc, argv, "separation-home"); }
