// Stands in for a downloaded installer in the tests: leaves the file
// "installer-ran" in its working folder, holding the number of arguments
// it was started with (1: its own name alone). Written under another name
// first, so a test never reads it half written.
#include <cstdio>

int main(int argc, char**) {
  std::FILE* out = std::fopen("installer-ran.part", "wb");
  if (!out) return 1;
  std::fprintf(out, "%d\n", argc);
  if (std::fclose(out) != 0) return 1;
  return std::rename("installer-ran.part", "installer-ran") == 0 ? 0 : 1;
}
