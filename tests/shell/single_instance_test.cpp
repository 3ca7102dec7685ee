#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "shell/single_instance.hpp"
#include "support/temp_home.hpp"

namespace zelto {
namespace {

TEST(BackgroundFlag, OnlyTheExactSwitchCounts) {
  struct Case {
    std::vector<const char*> argv;
    bool background;
  } cases[] = {
      {{"zelto"}, false},
      {{"zelto", "--background"}, true},
      {{"zelto", "--other", "--background"}, true},
      {{"--background"}, true},  // the program's own path counts too
      {{"zelto", "--BACKGROUND"}, false},
      {{"zelto", "--background=1"}, false},
      {{"zelto", "-background"}, false},
      {{"zelto", " --background"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(background_flag(static_cast<int>(c.argv.size()), c.argv.data()), c.background) << c.argv.back();
  }
}

TEST(SingleInstance, ASecondStartAsksTheFirstToShowItsPanel) {
  testing::TempHome home;
  auto first = SingleInstance::acquire(home.root());
  ASSERT_EQ(first.role(), SingleInstance::Role::Primary);
  ASSERT_GE(first.listen_fd(), 0);

  auto second = SingleInstance::acquire(home.root());
  EXPECT_EQ(second.role(), SingleInstance::Role::Secondary);
  EXPECT_EQ(second.listen_fd(), -1);
  EXPECT_TRUE(first.accept_show_request());
  EXPECT_FALSE(first.accept_show_request());  // nothing else is waiting
}

TEST(SingleInstance, OnlyShowIsUnderstood) {
  testing::TempHome home;
  auto first = SingleInstance::acquire(home.root());
  ASSERT_EQ(first.role(), SingleInstance::Role::Primary);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (home.root() / "instance.sock").string();
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::write(fd, "quit", 4), 4);
  EXPECT_FALSE(first.accept_show_request());
  ::close(fd);
}

TEST(SingleInstance, TheLockIsFreedWhenTheFirstEnds) {
  testing::TempHome home;
  {
    auto first = SingleInstance::acquire(home.root());
    ASSERT_EQ(first.role(), SingleInstance::Role::Primary);
  }
  // The socket file left behind is replaced by the new holder.
  auto next = SingleInstance::acquire(home.root());
  EXPECT_EQ(next.role(), SingleInstance::Role::Primary);
  auto later = SingleInstance::acquire(home.root());
  EXPECT_EQ(later.role(), SingleInstance::Role::Secondary);
  EXPECT_TRUE(next.accept_show_request());
}

}  // namespace
}  // namespace zelto
