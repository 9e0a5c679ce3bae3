/*
 * Hands control to lasuro::run and returns its result as the exit status.
 */
#include "lib/host/run.hpp"

int main() { return lasuro::run(); }
