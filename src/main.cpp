/*
 * Entry point: hands the whole process to run, which never returns.
 */
#include "src/host.hpp"

int main() { lumenstart::run(); }
