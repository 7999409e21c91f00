/*
 * Turns a screen model into a plain Picture, and carries one through a file as text.
 * writePicture() and readPicture() must keep to the same layout: kRows lines, then the cursor
 * line. Trailing blanks are already gone when the rows are written, so the reader takes each line
 * as it is.
 */
#include "support/terminal_picture.h"

#include <fstream>
#include <sstream>

#include "support/terminal_memory.h"

namespace closeout::testing {

Picture pictureOf(const ScreenModel& screen) {
  Picture picture;
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    picture.rows.push_back(trimmedRow(screen, row));
  }
  picture.cursorRow = screen.cursorRow();
  picture.cursorColumn = screen.cursorColumn();
  return picture;
}

void writePicture(const ScreenModel& screen, const std::filesystem::path& path) {
  const Picture picture = pictureOf(screen);
  std::filesystem::path partial = path;
  partial += ".partial";
  {
    // The inner block closes the stream, and so writes out its buffer, before the rename makes the
    // file visible under its final name.
    std::ofstream out(partial, std::ios::binary);
    for (const std::string& row : picture.rows) out << row << '\n';
    out << "cursor " << picture.cursorRow << ' ' << picture.cursorColumn << '\n';
  }
  std::filesystem::rename(partial, path);
}

std::optional<Picture> readPicture(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Picture picture;
  std::string line;
  // Blank rows are empty lines and still count; a file with fewer lines gives no picture.
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    if (!std::getline(in, line)) return std::nullopt;
    picture.rows.push_back(line);
  }
  if (!std::getline(in, line)) return std::nullopt;
  std::istringstream cursor(line);
  std::string word;
  cursor >> word >> picture.cursorRow >> picture.cursorColumn;
  if (word != "cursor" || !cursor) return std::nullopt;
  return picture;
}

void PrintTo(const Picture& picture, std::ostream* os) {
  *os << "cursor at row " << picture.cursorRow << ", column " << picture.cursorColumn << '\n';
  // Numbers below 10 get a leading space, so the bars line up.
  for (std::size_t i = 0; i < picture.rows.size(); ++i) {
    *os << (i + 1 < 10 ? " " : "") << i + 1 << " |" << picture.rows[i] << "|\n";
  }
}

}  // namespace closeout::testing
