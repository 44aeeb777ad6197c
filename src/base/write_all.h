// Writing a whole buffer to a descriptor.
#pragma once

#include <cstddef>

namespace loquax {

// Writes the n bytes at data to fd, again after an interrupted or partial
// write; 0 when all were written, else the errno of the write that failed
// (EIO for one that wrote nothing without an error).
int write_all(int fd, const char* data, size_t n);

}  // namespace loquax
