/*
 * Tests background_flag and SingleInstance. The first acquire on a folder becomes Primary with a
 * listening descriptor, and each later acquire becomes Secondary and sends "show" to the Unix
 * socket instance.sock. The Primary's accept_request hands back each connection as a ShowRequest.
 * read_available reads whatever bytes have arrived without blocking and reports Waiting, Show or
 * Refused.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "shell/single_instance.hpp"
#include "support/temp_home.hpp"

namespace zelto {
namespace {

// A client socket connected to `path`, or -1.
int connect_to(const std::filesystem::path& path) {
  // SOCK_CLOEXEC keeps the descriptor out of child processes; strcpy needs the path to fit in
  // sun_path.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  // On failure the descriptor is closed, so callers only ever own a connected socket.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Every argv entry, argv[0] included, is compared whole and case-sensitively with "--background".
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
    // argv.back() labels the failing case in the output.
    EXPECT_EQ(background_flag(static_cast<int>(c.argv.size()), c.argv.data()), c.background) << c.argv.back();
  }
}

TEST(SingleInstance, ASecondStartAsksTheFirstToShowItsPanel) {
  testing::TempHome home;
  auto first = SingleInstance::acquire(home.root());
  ASSERT_EQ(first.role(), SingleInstance::Role::Primary);
  ASSERT_GE(first.listen_fd(), 0);

  // Acquiring as Secondary has already sent the request, so the first instance can accept it
  // straight away.
  auto second = SingleInstance::acquire(home.root());
  EXPECT_EQ(second.role(), SingleInstance::Role::Secondary);
  EXPECT_EQ(second.listen_fd(), -1);
  auto request = first.accept_request();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->read_available(), ShowRequest::State::Show);
  // accept_request does not block; with no connection pending it returns empty.
  EXPECT_FALSE(first.accept_request());  // nothing else is waiting
}

// A connection whose bytes have not come yet is not waited for: the main
// loop reads it once they arrive.
TEST(SingleInstance, ARequestIsReadAsItArrivesWithoutWaiting) {
  testing::TempHome home;
  auto first = SingleInstance::acquire(home.root());
  ASSERT_EQ(first.role(), SingleInstance::Role::Primary);
  struct Case {
    std::vector<std::string> pieces;  // written one at a time
    ShowRequest::State end;           // after the peer closes
  };
  // Split writes are joined. Too few bytes by the time the peer closes, or any byte after "show",
  // end as Refused.
  const Case cases[] = {
      {{"sh", "ow"}, ShowRequest::State::Show},
      {{"show"}, ShowRequest::State::Show},
      {{}, ShowRequest::State::Refused},
      {{"sho"}, ShowRequest::State::Refused},
      {{"show", "x"}, ShowRequest::State::Refused},
  };
  for (const auto& c : cases) {
    const int fd = connect_to(home.root() / "instance.sock");
    ASSERT_GE(fd, 0);
    auto request = first.accept_request();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->read_available(), ShowRequest::State::Waiting);  // nothing sent yet
    for (const auto& piece : c.pieces) {
      ASSERT_EQ(::write(fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
      const auto state = request->read_available();
      // Writing stops once the request is settled, but Show is not final: {"show","x"} turns
      // Refused on the extra byte.
      if (state != ShowRequest::State::Waiting && state != ShowRequest::State::Show) break;
    }
    ::close(fd);
    // After the peer closes, the state read here is the final one.
    EXPECT_EQ(request->read_available(), c.end) << ::testing::PrintToString(c.pieces);
  }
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
  // An unknown word is refused as soon as it is read, without waiting for the peer to close.
  ASSERT_EQ(::write(fd, "quit", 4), 4);
  auto request = first.accept_request();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->read_available(), ShowRequest::State::Refused);
  ::close(fd);
}

// Leaving the inner scope destroys the first instance and frees the lock, so a new acquire can
// become Primary.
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
  // The Secondary's show request reaches the new holder through the replaced socket.
  auto request = next.accept_request();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->read_available(), ShowRequest::State::Show);
}

}  // namespace
}  // namespace zelto
