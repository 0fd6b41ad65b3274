// Stands in for a downloaded installer in the tests: leaves the file
// "installer-ran" in its working folder, holding the number of arguments
// it was started with (1: its own name alone) and, on POSIX, a second line
// with the number of open descriptors beyond the standard streams. Written
// under another name first, so a test never reads it half written.
#include <cstdio>
#ifndef _WIN32
#include <fcntl.h>
#endif

int main(int argc, char**) {
#ifndef _WIN32
  // Counted before the marker is opened.
  int inherited = 0;
  for (int fd = 3; fd < 1024; ++fd)
    if (fcntl(fd, F_GETFD) != -1) ++inherited;
#endif
  std::FILE* out = std::fopen("installer-ran.part", "wb");
  if (!out) return 1;
  std::fprintf(out, "%d\n", argc);
#ifndef _WIN32
  std::fprintf(out, "%d\n", inherited);
#endif
  if (std::fclose(out) != 0) return 1;
  return std::rename("installer-ran.part", "installer-ran") == 0 ? 0 : 1;
}
