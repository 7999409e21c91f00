// A screen picture as the tests compare it: 25 rows with trailing blanks dropped
// (a blank cell and an empty one look the same on a terminal) and the cursor,
// counted from 1. The Console's model, a dump of it in a file and a tmux capture
// all become one of these.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "console/screen_model.h"

namespace closeout::testing {

struct Picture {
  std::vector<std::string> rows;
  int cursorRow = 0;
  int cursorColumn = 0;

  bool operator==(const Picture&) const = default;
};

Picture pictureOf(const ScreenModel& screen);

// The file holds the rows, one a line, then "cursor ROW COLUMN". It is written
// under another name and renamed, so a reader sees all of it or nothing.
void writePicture(const ScreenModel& screen, const std::filesystem::path& path);
std::optional<Picture> readPicture(const std::filesystem::path& path);

// Rows numbered, the cursor marked; for failure messages.
void PrintTo(const Picture& picture, std::ostream* os);

}  // namespace closeout::testing
