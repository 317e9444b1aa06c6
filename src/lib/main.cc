#include "lib/app.h"

int main(int argc, char** argv) { lib::run(argc, argv); }
