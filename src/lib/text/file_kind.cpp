/*
 * Tests the file type bits of a mode one kind after another and returns a constant German phrase;
 * a regular file reaches the last line.
 */
#include "lib/text/file_kind.hpp"

#include <sys/stat.h>

namespace lasuro::text {

std::string_view file_kind_words(mode_t mode) {
  if (S_ISDIR(mode)) return "ein Ordner";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "eine Gerätedatei";
  if (S_ISFIFO(mode)) return "eine benannte Pipe (FIFO)";
  if (S_ISSOCK(mode)) return "ein Socket";
  if (S_ISLNK(mode)) return "eine symbolische Verknüpfung";
  return "ein Eintrag unbekannter Art";
}

}  // namespace lasuro::text
