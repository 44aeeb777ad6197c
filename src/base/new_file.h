// Files born with the permission bits they keep: a new file that stands in
// for another (a page or log replaced whole, a backup of an archive) is
// never readable, for any moment, by anyone the file it stands in for
// does not let read, so that no one keeps a descriptor to a private log
// opened in the moment before its bits are set.
#pragma once

#include <sys/stat.h>

#include <string>

namespace loquax {

// Creates the file at path, which must not exist yet (O_CREAT | O_EXCL
// with flags, which name the access), and returns its descriptor. With
// like, the file it stands in for, the new file gets like's owner and
// group where that is allowed, then like's mode bits; until then it grants
// no one but its owner what like does not grant. Without like it is born
// 0666 less the umask, as any new file. -1 with errno set when it cannot
// be created.
int create_new_file(const std::string& path, int flags, const struct stat* like);

// Renames from to to where no file is at to, as the new file of a run that
// must not replace another's; false with errno set (EEXIST where a file
// is).
bool rename_new(const std::string& from, const std::string& to);

}  // namespace loquax
