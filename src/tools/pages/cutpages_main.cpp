// Entry of cutpages.
#include "tools/pages/pages.h"

int main(int argc, char** argv) { return mvn::pages::runToolProcess(argc, argv, mvn::pages::cutpagesMain); }
