/*
 * Hands control to ProgramMain and returns its result as exit status.
 */
#include "uci/program.h"

int main() { return ProgramMain(); }
