/*
 * Tests BinaryMessengerImpl against FakeEngineApi, whose messenger handle it borrows. Each test
 * delivers messages through the fake, keeps the answer callables that the handler receives, and
 * then checks what the fake saw: the responses filed per message id, messenger reference counts,
 * the call log and the lines written to standard error. The fixture declares fake_ before
 * messenger_, so the handle exists when it is borrowed. Several tests copy, answer or destroy
 * callables on other threads, to check that references and the at-most-once answer hold under
 * concurrency.
 */
#include "ui/binary_messenger_impl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ui/testing/cerr_capture.h"
#include "ui/testing/fake_engine_api.h"

namespace ui {
namespace {

using testing::CerrCapture;
using testing::FakeEngineApi;
using testing::FakeResponse;

constexpr char kChannel[] = "der.odurirod.eva";
// The whole line, newline included, that a second answer through one callable must produce while
// the engine runs.
constexpr char kDuplicateLine[] =
    "Error: Response can be set only once. Ignoring duplicate response.\n";

// A messenger on the fake engine whose handler on kChannel keeps every
// answer callable it is given, with the message bytes.
class MessengerTest : public ::testing::Test {
 protected:
  // The handler registered here is the one whose engine user data ChannelRegistration later
  // expects to see kept across a replacement.
  MessengerTest() : messenger_(fake_.messenger()) {
    messenger_.SetChannelHandler(
        kChannel, [this](const uint8_t* message, size_t size, ReplyFn reply) {
          // Copies the bytes out of the message, and keeps the callable so that each test decides
          // when, where and how often to answer.
          received_.emplace_back(message, message + size);
          replies_.push_back(std::move(reply));
        });
  }

  FakeEngineApi fake_;
  BinaryMessengerImpl messenger_;
  std::vector<std::vector<uint8_t>> received_;
  std::vector<ReplyFn> replies_;
};

// Gives the first response's bytes, or an empty vector when there is none, so that a comparison
// fails on content rather than on an out-of-range index.
std::vector<uint8_t> ResponseBytes(const std::vector<FakeResponse>& responses) {
  return responses.empty() ? std::vector<uint8_t>{} : responses.front().bytes;
}

TEST_F(MessengerTest, DeliversMessageAndSendsTheAnswer) {
  // Deliver returns the id under which the fake files the answers to this message.
  const int id = fake_.Deliver(kChannel, {0x07, 0x01, 0x78});
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0], (std::vector<uint8_t>{0x07, 0x01, 0x78}));
  // The message is not answered yet, and the kept callable holds the single messenger reference.
  EXPECT_TRUE(fake_.ResponsesTo(id).empty());
  EXPECT_EQ(fake_.messenger_references(), 1);

  const uint8_t answer[] = {0x00, 0x00};
  replies_[0](answer, sizeof(answer));
  ASSERT_EQ(fake_.ResponsesTo(id).size(), 1u);
  EXPECT_EQ(ResponseBytes(fake_.ResponsesTo(id)),
            (std::vector<uint8_t>{0x00, 0x00}));

  // Destroying the only copy of the callable releases its reference, bringing the count back to
  // zero.
  replies_.clear();
  EXPECT_EQ(fake_.messenger_references(), 0);
  EXPECT_TRUE(fake_.Errors().empty());
}

TEST_F(MessengerTest, EmptyAnswerIsSentAsNullPointer) {
  const int id = fake_.Deliver(kChannel, {});
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_TRUE(received_[0].empty());
  // A null pointer with size zero must reach the engine as null data, not as an empty buffer.
  replies_[0](nullptr, 0);
  const std::vector<FakeResponse> responses = fake_.ResponsesTo(id);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_TRUE(responses[0].null_data);
  EXPECT_TRUE(responses[0].bytes.empty());
}

TEST_F(MessengerTest, SecondAnswerIsIgnoredWithOneLine) {
  const int id = fake_.Deliver(kChannel, {0x00});
  const uint8_t first[] = {0x01};
  const uint8_t second[] = {0x02};
  // The capture starts here, so only the duplicate's line is compared.
  CerrCapture cerr;
  replies_[0](first, 1);
  replies_[0](second, 1);
  EXPECT_EQ(cerr.text(), kDuplicateLine);
  EXPECT_EQ(ResponseBytes(fake_.ResponsesTo(id)), (std::vector<uint8_t>{1}));
  EXPECT_EQ(fake_.ResponsesTo(id).size(), 1u);
  EXPECT_TRUE(fake_.Errors().empty());
}

TEST_F(MessengerTest, AnswerAfterEngineEndedIsDroppedSilently) {
  const int id = fake_.Deliver(kChannel, {0x00});
  // Moving the callable out leaves it as the only holder of the reference.
  ReplyFn reply = std::move(replies_[0]);
  replies_.clear();
  // Ending the engine does not free the messenger while an answer callable still references it.
  fake_.EndEngine();
  EXPECT_TRUE(fake_.messenger_alive()) << "the answer keeps it referenced";

  CerrCapture cerr;
  const uint8_t answer[] = {0x00, 0x00};
  reply(answer, sizeof(answer));
  reply(answer, sizeof(answer));
  // Both answers after the end are dropped without any line, even the second one, which would
  // otherwise be reported as a duplicate.
  EXPECT_EQ(cerr.text(), "");
  EXPECT_TRUE(fake_.ResponsesTo(id).empty());
  EXPECT_EQ(fake_.lock_count(), 2);

  // Dropping the last callable releases the last reference, and only then does the messenger go
  // away.
  reply = nullptr;
  EXPECT_EQ(fake_.messenger_references(), 0);
  EXPECT_FALSE(fake_.messenger_alive());
  EXPECT_TRUE(fake_.Errors().empty());
}

TEST_F(MessengerTest, ReferenceLivesUntilTheLastCopyDies) {
  fake_.Deliver(kChannel, {0x00});
  // Both copies share the one reference: the count stays at one until the last copy dies.
  ReplyFn copy = replies_[0];
  ReplyFn other = copy;
  replies_.clear();
  EXPECT_EQ(fake_.messenger_references(), 1);
  copy = nullptr;
  EXPECT_EQ(fake_.messenger_references(), 1);
  // The last copy dies on another thread, and its release is done before join returns.
  std::thread([moved = std::move(other)]() mutable { moved = nullptr; }).join();
  EXPECT_EQ(fake_.messenger_references(), 0);
}

// An answer's first copies, made on several threads at once, still share
// its one reference with it.
TEST_F(MessengerTest, CopiesMadeAtOnceShareOneReference) {
  constexpr int kThreads = 4;
  constexpr int kMessages = 100;
  // This delivers one hundred messages, and four threads then copy every callable at once.
  for (int i = 0; i < kMessages; ++i) fake_.Deliver(kChannel, {0x00});
  std::vector<std::vector<ReplyFn>> copies(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t, &copies, &ready] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      // The threads only read replies_, so they share it without a lock.
      for (const ReplyFn& reply : replies_) copies[t].push_back(reply);
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The four hundred copies added no references: there is still one per message.
  EXPECT_EQ(fake_.messenger_references(), kMessages);
  replies_.clear();
  // Clearing all but the last thread's copies keeps every reference; clearing the last set drops
  // the count to zero.
  for (int t = 0; t + 1 < kThreads; ++t) copies[t].clear();
  EXPECT_EQ(fake_.messenger_references(), kMessages);
  copies.back().clear();
  EXPECT_EQ(fake_.messenger_references(), 0);
}

TEST_F(MessengerTest, UnansweredMessageReleasesItsReference) {
  // This handler drops the callable unanswered, so the reference is released inside the delivery
  // and nothing is answered.
  messenger_.SetChannelHandler(kChannel,
                               [](const uint8_t*, size_t, ReplyFn) {});
  const int id = fake_.Deliver(kChannel, {0x00});
  EXPECT_EQ(fake_.messenger_references(), 0);
  EXPECT_TRUE(fake_.ResponsesTo(id).empty());
}

TEST_F(MessengerTest, ChannelRegistration) {
  // The user data that the engine holds for the fixture's handler; a replacement must keep this
  // address.
  void* const registered = fake_.CallbackUserData(kChannel);
  ASSERT_NE(registered, nullptr);

  // Replacing keeps the address the engine holds; the new handler runs.
  int replaced_calls = 0;
  messenger_.SetChannelHandler(
      kChannel, [&replaced_calls](const uint8_t*, size_t, ReplyFn reply) {
        ++replaced_calls;
        reply(nullptr, 0);
      });
  EXPECT_EQ(fake_.CallbackUserData(kChannel), registered);
  fake_.Deliver(kChannel, {0x00});
  EXPECT_EQ(replaced_calls, 1);
  EXPECT_TRUE(received_.empty());

  // Empty handlers unregister, also for channels that never had one.
  messenger_.SetChannelHandler(kChannel, nullptr);
  messenger_.SetChannelHandler("did.odizorer.edizoze", nullptr);
  EXPECT_EQ(fake_.CallbackUserData(kChannel), nullptr);
  // With no callback registered, the fake refuses the delivery and returns -1.
  EXPECT_EQ(fake_.Deliver(kChannel, {0x00}), -1);
  // The expected log prints the pointer the way ostream prints void*, so it is built the same way.
  // The log holds two registrations (constructor and replacement), then a clearing for each
  // channel.
  std::ostringstream user_data;
  user_data << registered;
  EXPECT_EQ(fake_.CallsOf("UiDesktopMessengerSetCallback"),
            (std::vector<std::string>{
                std::string(kChannel) + " callback " + user_data.str(),
                std::string(kChannel) + " callback " + user_data.str(),
                std::string(kChannel) + " null null",
                "did.odizorer.edizoze null null",
            }));
}

TEST_F(MessengerTest, SendPaths) {
  const uint8_t message[] = {0xAB, 0x01};
  std::vector<std::vector<uint8_t>> answers;
  auto collect = [&answers](const uint8_t* reply, size_t size) {
    answers.emplace_back(reply, reply + size);
  };

  // A null reply takes the plain send path, with no reply callback.
  messenger_.Send("plain", message, sizeof(message), nullptr);
  messenger_.Send("with.reply", message, sizeof(message), collect);
  EXPECT_EQ(fake_.Calls().back(),
            "UiDesktopMessengerSendWithReply with.reply ab01");
  EXPECT_EQ(fake_.CallsOf("UiDesktopMessengerSend"),
            std::vector<std::string>{"plain ab01"});
  // The send with a reply stays pending until the fake answers it, which reaches collect through
  // ForwardReply.
  ASSERT_EQ(fake_.pending_replies(), 1u);
  EXPECT_TRUE(answers.empty());
  ASSERT_TRUE(fake_.AnswerPendingSend({0x00, 0x07}));
  EXPECT_EQ(answers, (std::vector<std::vector<uint8_t>>{{0x00, 0x07}}));

  // A refused send frees its reply at once and never calls it.
  fake_.set_refuse_sends(true);
  // held counts copies of the reply: a use count of one after Send means that its heap copy was
  // already freed.
  auto held = std::make_shared<int>(0);
  messenger_.Send(
      "refused", message, sizeof(message),
      [held, &answers](const uint8_t*, size_t) { answers.emplace_back(); });
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(fake_.pending_replies(), 0u);
  // answers still holds only the earlier answer: the refused reply was never called.
  EXPECT_EQ(answers.size(), 1u);
}

// Answers come from many threads while the engine ends: each message is
// answered at most once, nothing is sent after the end, nothing is written,
// and the messenger goes away with the last answer callable.
TEST_F(MessengerTest, AnswersFromManyThreadsWhileTheEngineEnds) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 200;
  std::vector<int> ids;
  // That makes 8 × 200 × 2 = 3200 messages. The byte wraps at 256, which is harmless because only
  // ids are checked.
  for (int i = 0; i < kThreads * kPerThread * 2; ++i) {
    ids.push_back(fake_.Deliver(kChannel, {static_cast<uint8_t>(i)}));
  }
  // The first 1600 callables are answered while the engine runs, the second 1600 while it ends.
  std::vector<ReplyFn> first_half(replies_.begin(),
                                  replies_.begin() + kThreads * kPerThread);
  std::vector<ReplyFn> second_half(replies_.begin() + kThreads * kPerThread,
                                   replies_.end());
  replies_.clear();

  CerrCapture cerr;
  auto answer_all = [](std::vector<ReplyFn>& replies, int thread,
                       std::atomic<bool>* go) {
    while (go != nullptr && !go->load()) std::this_thread::yield();
    const uint8_t answer[] = {0x00, 0x00};
    // Thread t takes every kThreads-th callable from index t, so the threads split a half without
    // overlap: thread 3 takes 3, 11, 19 and so on.
    for (int i = thread; i < static_cast<int>(replies.size()); i += kThreads) {
      ReplyFn mine = std::move(replies[i]);
      ReplyFn copy = mine;  // dies on this thread, after the answer
      mine(answer, sizeof(answer));
    }
  };

  // While the engine runs, every answer goes out exactly once.
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back(answer_all, std::ref(first_half), t, nullptr);
  }
  for (std::thread& thread : threads) thread.join();
  threads.clear();
  for (int i = 0; i < kThreads * kPerThread; ++i) {
    ASSERT_EQ(fake_.ResponsesTo(ids[i]).size(), 1u) << i;
  }

  // The engine ends while the second half is being answered.
  std::atomic<bool> go{false};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back(answer_all, std::ref(second_half), t, &go);
  }
  go = true;
  std::this_thread::yield();
  // The handler is cleared before the engine ends, so the messenger's destructor later finds no
  // registration left.
  messenger_.SetChannelHandler(kChannel, nullptr);
  fake_.EndEngine();
  for (std::thread& thread : threads) thread.join();

  for (int i = kThreads * kPerThread; i < static_cast<int>(ids.size()); ++i) {
    // Each message of the second half got one response if it was answered before the end, and none
    // if after; it never got two.
    ASSERT_LE(fake_.ResponsesTo(ids[i]).size(), 1u) << i;
  }
  EXPECT_EQ(cerr.text(), "");
  EXPECT_TRUE(fake_.Errors().empty());
  // Once all threads have joined and their callables have died, no reference is left and the
  // messenger is gone.
  EXPECT_EQ(fake_.messenger_references(), 0);
  EXPECT_FALSE(fake_.messenger_alive());
}

}  // namespace
}  // namespace ui
