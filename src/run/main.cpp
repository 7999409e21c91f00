#include "run/run.h"

int main() { return closeout::runCloseout(); }
