/*
 * Hands the command line to qm::run and returns its result.
 */
#include "app/run.h"

int main(int argc, char** argv) { return qm::run(argc, argv); }
