/*
 * Hands the command line to RunKvdxi and returns its exit code.
 */
#include "host/cli.h"

int main(int argc, char** argv) { return kv::RunKvdxi(argc, argv); }
