/*
 * Opens the C library and an absent library by name, checking that bind fills a function pointer
 * only when the symbol is found and that failure() names what is missing.
 */
#include "util/shared_library.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace zelto {
namespace {

TEST(SharedLibrary, FindsTheFunctionsOfALibraryItOpens) {
  SharedLibrary lib = SharedLibrary::open("libc.so.6");
  ASSERT_TRUE(lib.ok()) << lib.failure();
  decltype(&std::strlen) length = nullptr;
  ASSERT_TRUE(lib.bind("strlen", length));
  EXPECT_EQ(length("zelto"), 5u);
}

TEST(SharedLibrary, SaysWhatIsMissing) {
  SharedLibrary absent = SharedLibrary::open("libzelto-absent.so.9");
  EXPECT_FALSE(absent.ok());
  EXPECT_NE(absent.failure().find("libzelto-absent.so.9"), std::string::npos) << absent.failure();
  int (*f)() = nullptr;
  EXPECT_FALSE(absent.bind("anything", f));
  // A failed bind leaves the pointer null.
  EXPECT_EQ(f, nullptr);

  SharedLibrary libc = SharedLibrary::open("libc.so.6");
  EXPECT_FALSE(libc.bind("zelto_no_such_function", f));
  // A failed bind also turns a library that opened into not ok, with failure() naming the symbol.
  EXPECT_FALSE(libc.ok());
  EXPECT_EQ(libc.failure(), "libc.so.6 has no zelto_no_such_function");
}

}  // namespace
}  // namespace zelto
