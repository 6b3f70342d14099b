/*
 * Hands the UI tests to the shared runner with "ui-run".
 */
#include "tests/support/ViewTestsMain.hpp"

int main(int argc, char** argv) { return quorvel::testing::runViewTests(argc, argv, "ui-run"); }
