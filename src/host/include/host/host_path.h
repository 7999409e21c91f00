// Host paths as the programs make and take them apart: a directory and the name
// of an entry in it, joined by one '/' and split again at the last one. Every
// layer builds its paths here, so that the root, a directory given with a
// trailing '/' and a bare name are handled one way throughout.
#pragma once

#include <string>
#include <string_view>

namespace closeout {

// The path of the entry `name` in `directory`: "books" and "ACME.KEY" give
// "books/ACME.KEY", "/" and "x" give "/x", "books/" and "x" give "books/x"; an
// empty directory gives the name alone (in the current directory).
std::string joinPath(std::string_view directory, std::string_view name);

// A path split at its last '/': "a/b" is the entry "b" in "a", a bare name "b"
// the entry "b" in ".", "/b" the entry "b" in "/", and "a/" the empty name in "a".
struct PathParts {
  std::string_view directory;
  std::string_view name;
};
PathParts splitPath(std::string_view path);

inline std::string_view directoryOf(std::string_view path) { return splitPath(path).directory; }
inline std::string_view nameOf(std::string_view path) { return splitPath(path).name; }

}  // namespace closeout
