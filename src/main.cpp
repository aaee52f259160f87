/*
 * Hands the command line to `run_app`, which ends the process itself.
 */
#include "lib.h"

int main(int argc, char** argv) { quillmere_lib::run_app(argc, argv); }
