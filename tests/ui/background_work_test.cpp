// Work done aside while the window's thread answers: RunWhileAnswering with work that
// waits for the test, and the main window removing a flood of root certificates answered
// YES, with a thread of the test sending it messages all the while.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "alert_driver.h"
#include "places/network_rows.h"
#include "support/root_certificates.h"
#include "support/sandbox.h"
#include "support/ui_driver.h"
#include "test_form.h"
#include "ui/background_work.h"
#include "win/unique.h"

namespace quillfence::test {
namespace {

// Bounds a wait for something that must happen; no speed is judged here.
constexpr DWORD kComes = 10000;
// How long the window may take to answer a sent message: far longer than any message of
// its own takes, far shorter than an undo of a flood on its thread.
constexpr DWORD kAnswerBound = 2000;

UniqueWindow PlainWindow() {
  return UniqueWindow(::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                        ::GetModuleHandleW(nullptr), nullptr));
}

// The work runs on another thread and waits until a message sent to a window of this
// thread has been answered: only a thread that handles its messages answers it.
TEST(RunWhileAnswering, TheThreadsWindowsAnswerWhileTheWorkRuns) {
  UniqueWindow window = PlainWindow();
  ASSERT_TRUE(window);
  UniqueHandle answered(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  DWORD workThread = 0;
  bool sentAnswered = false;
  RunWhileAnswering([&] {
    workThread = ::GetCurrentThreadId();
    std::thread sender([&] {
      DWORD_PTR result = 0;
      sentAnswered =
          ::SendMessageTimeoutW(window.get(), WM_NULL, 0, 0, SMTO_NORMAL, kComes, &result) != 0;
      ::SetEvent(answered.get());
    });
    ::WaitForSingleObject(answered.get(), 2 * kComes);
    sender.join();
  });
  EXPECT_NE(workThread, ::GetCurrentThreadId());
  EXPECT_TRUE(sentAnswered);
}

// A quit that comes during the work waits for the work and is posted again for the
// program's own loop; an exception of the work comes out to the caller.
TEST(RunWhileAnswering, FinishesTheWorkBeforeAQuitAndHandsOnItsException) {
  const DWORD thread = ::GetCurrentThreadId();
  bool finished = false;
  RunWhileAnswering([&] {
    ::PostThreadMessageW(thread, WM_QUIT, 7, 0);
    ::Sleep(200);
    finished = true;
  });
  EXPECT_TRUE(finished);
  MSG msg;
  ASSERT_TRUE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 7u);

  EXPECT_THROW(RunWhileAnswering([] { throw std::runtime_error("work failed"); }),
               std::runtime_error);
}

// Sends the window a message every 20 ms from a thread of its own, until stopped, and
// keeps the longest answer and how many were not answered within kAnswerBound.
class Pinger {
 public:
  explicit Pinger(HWND window) : window_(window), thread_([this] { Run(); }) {}
  ~Pinger() { Stop(); }
  // Its last message may be on its way: the window's thread answers it while it waits.
  void Stop() {
    stop_ = true;
    PumpUntil([this] { return ended_.load(); }, 2 * kAnswerBound);
    if (thread_.joinable()) thread_.join();
  }
  int sent() const { return sent_; }
  int late() const { return late_; }
  DWORD longest() const { return longest_; }

 private:
  void Run() {
    while (!stop_) {
      const DWORD start = ::GetTickCount();
      DWORD_PTR result = 0;
      if (!::SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerBound, &result)) {
        ++late_;
      }
      longest_ = std::max<DWORD>(longest_, ::GetTickCount() - start);
      ++sent_;
      ::Sleep(20);
    }
    ended_ = true;
  }

  HWND window_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  std::atomic<int> sent_{0};
  std::atomic<int> late_{0};
  std::atomic<DWORD> longest_{0};
  std::thread thread_;
};

// Removed on the window's thread, 195 certificates left the window without an answer for
// about a minute, and 2,000 for hours. The ticks and change reports that come during the
// removal ask nothing more: six alerts, five of one certificate and one of the rest.
TEST(Form1Undo, TheWindowAnswersWhileAFloodOfRootCertificatesIsDeleted) {
  RegistrySandbox sandbox;
  TestForm form;
  form.Load();
  AlertAnswerer yes(true);
  const std::string removed = CertificateRow().logRemove + " (195 items)";
  Pinger pinger(form.hwnd());
  // Added while protection is off, so that the first check finds them all: a check that
  // reads the store while it is being written finds only some of them.
  form.ToggleProtection();
  ASSERT_EQ(AddRootCertificates(NumberedRoots(200)), 0);
  form.ToggleProtection();
  const bool done = PumpUntil(
      [&] {
        const std::vector<std::string> lines = form.LogLines();
        return !lines.empty() && lines.back().ends_with(removed);
      },
      6 * kComes);
  PumpFor(1000);
  pinger.Stop();
  ASSERT_TRUE(done) << "the flood was not removed";
  EXPECT_EQ(RootCertificateKeys(), 0u);
  EXPECT_EQ(yes.answered().size(), 6u);
  EXPECT_EQ(yes.mostOpen(), 1u);
  EXPECT_GT(pinger.sent(), 0);
  EXPECT_EQ(pinger.late(), 0) << "longest answer " << pinger.longest() << " ms";
}

}  // namespace
}  // namespace quillfence::test
