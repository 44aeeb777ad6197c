#include "import/import.h"

int main(int argc, char** argv) { return loquax::import::main_entry(argc, argv); }
