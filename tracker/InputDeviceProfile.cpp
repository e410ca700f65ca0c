#include "InputDeviceProfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads one line as the module always has: bytes up to and including the next LF, at most
// maxLineRead of them. The last two bytes read are dropped whatever they are (a line shorter
// than that yields an empty command). Null at the end of the file.
char* readCommand(std::FILE* file) {
  char line[InputDeviceProfile::maxLineRead];
  int length = 0;
  while (length < InputDeviceProfile::maxLineRead) {
    const int c = std::fgetc(file);
    if (c == EOF) break;
    line[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (length == 0) return nullptr;
  const int kept = length > 2 ? length - 2 : 0;
  char* text = new char[kept + 1];
  std::memcpy(text, line, static_cast<std::size_t>(kept));
  text[kept] = '\0';
  return text;
}

}  // namespace

InputDeviceProfile::InputDeviceProfile() : s1(nullptr), s2(nullptr), s3(nullptr) {}

InputDeviceProfile::~InputDeviceProfile() {
  delete[] s1;
  delete[] s2;
  delete[] s3;
}

void InputDeviceProfile::load(const char* fileName) {
  for (char** text : {&s1, &s2, &s3}) {
    delete[] *text;
    *text = nullptr;
  }
  openError = 0;
  if (fileName == nullptr) return;
  // Binary mode: the line ends are part of what is read and dropped, never translated.
  File file(std::fopen(fileName, "rb"));
  if (!file) {
    openError = errno != 0 ? errno : ENOENT;
    return;
  }
  for (char** text : {&s1, &s2, &s3}) {
    *text = readCommand(file.get());
    if (*text == nullptr) return;
  }
}
