/*
 * Prepares descriptors and the file size limit, then runs main_entry().
 */
#include "base/standard_descriptors.h"
#include "import/import.h"

int main(int argc, char** argv) {
  loquax::hold_standard_descriptors();
  loquax::file_size_limit_as_error();
  return loquax::import::main_entry(argc, argv);
}
