// The cancel tree: triggers go down, never up; deadlines count for the
// token's subtree; a move leaves the old parent's cancel and deadline behind.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "audio_engine.h"
#include "cancel.h"

namespace engine {
namespace {

using namespace std::chrono_literals;
constexpr auto kHang = 10s;
using Clock = CancelToken::Clock;

TEST(CancelToken, WaitForWakesOnCancelFromAnotherThread) {
  CancelToken token;
  EXPECT_FALSE(token.WaitFor(10));
  EXPECT_FALSE(token.Cancelled());
  auto waiter = std::async(std::launch::async, [&] { return token.WaitFor(600000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  token.Cancel();
  ASSERT_EQ(waiter.wait_for(kHang), std::future_status::ready);
  EXPECT_TRUE(waiter.get());
  EXPECT_TRUE(token.Cancelled());
  EXPECT_TRUE(token.WaitFor(0));
}

TEST(CancelTree, CancelReachesEveryDescendantAndNothingAbove) {
  auto root = std::make_shared<CancelToken>();
  auto tag = std::make_shared<CancelToken>(root);
  auto open = std::make_shared<CancelToken>(tag);
  auto net = std::make_shared<CancelToken>(open);
  auto other = std::make_shared<CancelToken>(root);
  std::atomic<int> woken{0};
  net->SetWake([&] { ++woken; });

  tag->Cancel();
  EXPECT_FALSE(root->Cancelled());
  EXPECT_FALSE(other->Cancelled());
  for (const auto* t : {tag.get(), open.get(), net.get()}) {
    EXPECT_TRUE(t->Cancelled());
    EXPECT_EQ(t->Reason(), ENGINE_ERROR_CANCELLED);
  }
  EXPECT_EQ(woken.load(), 1);
  open->Cancel(ENGINE_ERROR_TIMEOUT);  // a second trigger changes nothing
  EXPECT_EQ(net->Reason(), ENGINE_ERROR_CANCELLED);
  EXPECT_EQ(woken.load(), 1);

  // Made under a triggered parent, or moved under one: triggered at once.
  EXPECT_TRUE(CancelToken(tag).Cancelled());
  other->SetParent(tag);
  EXPECT_TRUE(other->Cancelled());
  // A hook set on a triggered token runs at once.
  bool late = false;
  other->SetWake([&] { late = true; });
  EXPECT_TRUE(late);
  other->SetWake(nullptr);
  net->SetWake(nullptr);
}

TEST(CancelTree, DeadlineCountsForTheSubtreeUntilItMovesAway) {
  auto root = std::make_shared<CancelToken>();
  auto open = std::make_shared<CancelToken>(root);
  auto life = std::make_shared<CancelToken>(open);
  auto net = std::make_shared<CancelToken>(life);
  open->SetDeadline(Clock::now() - 1ms);
  EXPECT_FALSE(root->Cancelled());
  EXPECT_TRUE(net->Cancelled());
  EXPECT_EQ(net->Reason(), ENGINE_ERROR_TIMEOUT);
  EXPECT_TRUE(net->WaitFor(600000));

  // The open is done: its deadline no longer counts for the stream, a
  // cancel of the new parent does.
  life->SetParent(root);
  EXPECT_FALSE(net->Cancelled());
  EXPECT_EQ(net->Reason(), ENGINE_OK);
  EXPECT_EQ(net->Deadline(), Clock::time_point::max());
  root->Cancel();
  EXPECT_TRUE(net->Cancelled());
  EXPECT_TRUE(open->Cancelled());
}

TEST(CancelTree, WaitEndsAtAnAncestorsDeadline) {
  auto open = std::make_shared<CancelToken>();
  auto net = std::make_shared<CancelToken>(open);
  auto waiter = std::async(std::launch::async, [&] { return net->WaitFor(600000); });
  std::this_thread::sleep_for(20ms);
  open->SetDeadline(Clock::now() + 50ms);  // set while the child already waits
  ASSERT_EQ(waiter.wait_for(kHang), std::future_status::ready);
  EXPECT_TRUE(waiter.get());
  EXPECT_EQ(net->Reason(), ENGINE_ERROR_TIMEOUT);
}

}  // namespace
}  // namespace engine
