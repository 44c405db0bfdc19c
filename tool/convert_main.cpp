/*
 * Hands the command line to convert_main and returns its exit status.
 */
#include "tool/convert.h"
int main(int argc, char **argv) { return convert_main(argc, argv); }
