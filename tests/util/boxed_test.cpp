/*
 * Tests Boxed as a holder that acts like std::optional. It covers the empty state, copies that own
 * their own value, moves, assignment from an optional or nullopt, stream output, and a held JSON
 * null that still counts as full.
 */
#include "util/boxed.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "util/json.hpp"

namespace zelto {
namespace {

TEST(Boxed, BehavesAsAnOptionalWithItsOwnCopy) {
  Boxed<std::string> empty;
  EXPECT_FALSE(empty);
  EXPECT_EQ(empty, std::nullopt);
  EXPECT_EQ(empty.value_or("none"), "none");
  EXPECT_THROW(empty.value(), std::bad_optional_access);
  EXPECT_EQ(std::optional<std::string>(empty), std::nullopt);

  Boxed<std::string> a = std::string("first");
  Boxed<std::string> b = a;  // a copy of the value, not of the box
  *b += " changed";
  EXPECT_EQ(a, "first");
  EXPECT_EQ(b, "first changed");
  EXPECT_FALSE(a == b);
  b = a;
  EXPECT_EQ(a, b);

  Boxed<std::string> moved = std::move(b);
  EXPECT_EQ(moved, std::string("first"));
  // Assigning nullopt empties the box, and it then compares equal to a default-built one.
  moved = std::nullopt;
  EXPECT_EQ(moved, empty);

  const std::optional<std::string> from{"optional"};
  Boxed<std::string> c = from;
  EXPECT_EQ(c, from);
  c = std::optional<std::string>();
  EXPECT_FALSE(c.has_value());

  std::ostringstream out;
  // An empty Boxed prints as "(nothing)"; a full one prints its value.
  out << a << " " << empty;
  EXPECT_EQ(out.str(), "first (nothing)");
}

TEST(Boxed, HoldsJsonNullApartFromNothing) {
  // A Boxed holding Json null is full, so "no value" and "a null value" stay distinct.
  Boxed<Json> data = Json(nullptr);
  ASSERT_TRUE(data);
  EXPECT_TRUE(data->is_null());
  EXPECT_FALSE(data == std::nullopt);
  data = Json::array({1, 2});
  EXPECT_EQ((*data)[1], 2);
}

}  // namespace
}  // namespace zelto
