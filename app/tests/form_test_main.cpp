// The main of the window test binaries that keep one set of private folders
// for the whole binary: the folders are set before the application exists,
// so nothing reads or writes the user's own settings.
#include <gtest/gtest.h>

#include "application.h"
#include "form_test_support.h"

int main(int argc, char** argv) {
  formtest::UsePrivateFolders();
  SorvelaApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
