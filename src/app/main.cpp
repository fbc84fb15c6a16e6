// Tallywise desktop program. Start-up and shutdown are in startup/AppStartup.cpp.
#include "app/startup/AppStartup.h"

int main(int argc, char **argv) { return AppMain(argc, argv); }
