// The guard left running: many ticks and many questions through the real main window and
// real alert windows, answered by clicks that a timer posts. Handles, GDI and USER objects
// and private memory stay flat. QF_SOAK=full runs 100000 ticks and 1000 questions.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <cstdio>
#include <string>

#include "rig.h"
#include "app/guard.h"
#include "support/ui_driver.h"
#include "ui/alert_window.h"
#include "ui/main_window.h"
#include "ui/success_window.h"

namespace quillfence::test {
namespace {

// Handles counted by asking for each handle value's flags: GetProcessHandleCount answers 0
// under Wine. The scan ends well past the highest handle in use.
long CountHandles() {
  long count = 0;
  DWORD flags = 0;
  std::uintptr_t lastValid = 0;
  for (std::uintptr_t value = 4; value < lastValid + 4 * 4096; value += 4) {
    if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
      ++count;
      lastValid = value;
    }
  }
  return count;
}

// GetGuiResources where it answers; otherwise the live entries of the process's GDI handle
// table, which the process environment block points to.
long CountGdiObjects(const char** method) {
  DWORD reported = ::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS);
  if (reported != 0) {
    *method = "GetGuiResources";
    return static_cast<long>(reported);
  }
  // In a 64-bit process the environment block is at gs:[0x60].
  const BYTE* peb = nullptr;
  asm("movq %%gs:0x60, %0" : "=r"(peb));
  const BYTE* table = *reinterpret_cast<const BYTE* const*>(peb + 0xF8);
  constexpr std::size_t kEntries = 0x10000;
  constexpr std::size_t kEntrySize = 24;
  MEMORY_BASIC_INFORMATION info;
  if (!table || !::VirtualQuery(table, &info, sizeof info) || info.State != MEM_COMMIT) {
    *method = "unavailable";
    return -1;
  }
  long count = 0;
  for (std::size_t i = 0; i < kEntries; ++i) {
    const BYTE* entry = table + i * kEntrySize;
    if (reinterpret_cast<std::uintptr_t>(entry) + kEntrySize >
        reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize) {
      if (!::VirtualQuery(entry, &info, sizeof info) || info.State != MEM_COMMIT) break;
    }
    if (entry[14] != 0) ++count;  // the object type
  }
  *method = "GDI handle table";
  return count;
}

BOOL CALLBACK CountChild(HWND, LPARAM counter) {
  ++*reinterpret_cast<long*>(counter);
  return TRUE;
}

BOOL CALLBACK CountTop(HWND window, LPARAM counter) {
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  if (pid != ::GetCurrentProcessId()) return TRUE;
  ++*reinterpret_cast<long*>(counter);
  ::EnumChildWindows(window, &CountChild, counter);
  return TRUE;
}

// GetGuiResources where it answers; otherwise the windows of this process, top-level,
// child and message-only.
long CountUserObjects(const char** method) {
  DWORD reported = ::GetGuiResources(::GetCurrentProcess(), GR_USEROBJECTS);
  if (reported != 0) {
    *method = "GetGuiResources";
    return static_cast<long>(reported);
  }
  long count = 0;
  ::EnumWindows(&CountTop, reinterpret_cast<LPARAM>(&count));
  for (HWND w = ::FindWindowExA(HWND_MESSAGE, nullptr, nullptr, nullptr); w;
       w = ::FindWindowExA(HWND_MESSAGE, w, nullptr, nullptr)) {
    CountTop(w, reinterpret_cast<LPARAM>(&count));
  }
  *method = "windows of the process";
  return count;
}

struct Figures {
  long handles;
  long gdi;
  long user;
  std::size_t privateBytes;
  const char* gdiMethod;
  const char* userMethod;
  const char* memoryMethod;
};

Figures Measure() {
  // The same windows at every measurement: the success notice closes itself after 2 s.
  PumpUntil([] { return SuccessWindow::Current() == nullptr; }, 5000);
  Figures f{};
  f.handles = CountHandles();
  f.gdi = CountGdiObjects(&f.gdiMethod);
  f.user = CountUserObjects(&f.userMethod);
  PROCESS_MEMORY_COUNTERS_EX memory{};
  memory.cb = sizeof memory;
  ::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                         sizeof memory);
  f.privateBytes = memory.PrivateUsage;
  f.memoryMethod = "GetProcessMemoryInfo";
  if (f.privateBytes == 0) {
    // Wine reports no private usage: add up the committed private regions instead.
    f.memoryMethod = "committed private regions";
    MEMORY_BASIC_INFORMATION info;
    for (const BYTE* at = nullptr; ::VirtualQuery(at, &info, sizeof info) == sizeof info;
         at = static_cast<const BYTE*>(info.BaseAddress) + info.RegionSize) {
      if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) f.privateBytes += info.RegionSize;
      if (info.RegionSize == 0) break;
    }
  }
  return f;
}

void Print(const char* when, const Figures& f) {
  std::printf(
      "[ figures  ] soak %-6s handles %ld, GDI objects %ld (%s), USER objects %ld (%s), "
      "private memory %zu KiB (%s)\n",
      when, f.handles, f.gdi, f.gdiMethod, f.user, f.userMethod, f.privateBytes / 1024,
      f.memoryMethod);
}

// Clicks YES or NO on the alert as soon as one is open; tries again a little later while
// none is (the question may not be up yet).
void AnswerSoon(bool yes, int triesLeft = 200) {
  RunSoon(
      [yes, triesLeft] {
        HWND alert = ::FindWindowA(AlertWindow::kClassName, kAlertCaption);
        if (!alert) {
          if (triesLeft > 0) AnswerSoon(yes, triesLeft - 1);
          return;
        }
        ClickControl(::GetDlgItem(alert, yes ? kAlertYes : kAlertNo));
      },
      1);
}

TEST(Soak, ResourcesStayFlatOverTicksAndQuestions) {
  const bool full = FullForm();
  const int ticks = full ? 100000 : 5000;
  const int questions = full ? 1000 : 50;
  const int every = ticks / questions;
  // The first questions raise the GDI count once, by three regions the size of alert
  // labels of windows already gone, which none of our objects holds. That fits the
  // window manager's cache of display contexts: it grows to the most contexts ever in
  // use at once and each cached context keeps the visible region it last had.
  // Measured: no further rise over 180 more questions, so the baseline is taken after
  // the first ones.
  const int warmUp = ticks / 5;
  Rng rng(BaseSeed() + 9);

  RegistrySandbox sandbox;
  for (const WatchedPage& page : kWatchedPages) {
    WritePage(page.page, std::string("http://") + page.valueName[0] + ".soak.example/");
  }
  CreateKey(HKEY_LOCAL_MACHINE, BhoPath("{00000000-5555-5555-5555-000000000000}"));
  // The guard remembers the changes it undid across runs; an earlier run's memory in this
  // prefix would make some of this run's changes returns, with lines of their own.
  wchar_t local[MAX_PATH] = {};
  if (::GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH)) {
    ::DeleteFileW((std::wstring(local) + L"\\Quillfence\\returns.kept").c_str());
  }
  Guard guard;
  Form1& form = guard.form();
  ASSERT_NE(form.hwnd(), nullptr);
  form.Load();
  form.protection().EnableTimer1(false);  // ticks come from the loop below, as fast as they run

  Figures start = Measure();
  Print("start", start);
  Figures warm{};
  int asked = 0;
  std::size_t logLines = 0;
  auto begin = std::chrono::steady_clock::now();
  {
    Watchdog dog("soak", std::chrono::minutes(full ? 30 : 2));
    for (int tick = 0; tick < ticks; ++tick) {
      if (tick == warmUp) warm = Measure();
      if (tick % every == every - 1) {
        if (rng.OneIn(3)) {
          CreateKey(HKEY_LOCAL_MACHINE, BhoPath(rng.Clsid()));
          AnswerSoon(!rng.OneIn(4));  // most removed, some accepted
        } else {
          WritePage(static_cast<Page>(rng.Below(3)), "http://" + rng.Word(12) + ".example/");
          AnswerSoon(rng.OneIn(2));
        }
        ++asked;
      }
      ASSERT_TRUE(form.protection().engine().CheckSettings()) << "tick " << tick;
    }
    // A change made at the last ticks reaches the engine through the change watch, whose
    // report comes as a message to the window, as in the guard: the messages are let in
    // until every question has been answered.
    for (int extra = 0; extra < 300 && form.LogLines().size() < static_cast<std::size_t>(asked);
         ++extra) {
      ::Sleep(10);
      MSG message;
      while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
      }
      ASSERT_TRUE(form.protection().engine().CheckSettings() || form.protection().engine().busy())
          << "extra tick " << extra;
    }
    logLines = form.LogLines().size();
  }
  double seconds = MillisecondsSince(begin) / 1000;
  Figures end = Measure();
  Print("warm", warm);
  Print("end", end);
  std::printf(
      "[ figures  ] soak: %d ticks, %d questions through real alert windows, %zu log lines, "
      "%.1f s\n",
      ticks, asked, logLines, seconds);
  EXPECT_EQ(logLines, static_cast<std::size_t>(asked)) << "every question answered once";

  EXPECT_LE(end.handles - warm.handles, 2) << "handles";
  if (warm.gdi >= 0) {
    EXPECT_LE(end.gdi - warm.gdi, 2) << "GDI objects";
  }
  EXPECT_LE(end.user - warm.user, 0) << "USER objects";
  // The change log keeps one line per question and every NO about a BHO adds an accepted
  // name: a kibibyte per question covers both; a leak of a hundred bytes a tick does not
  // fit in the full form.
  const std::size_t allowed = 1024 * 1024 + 1024 * static_cast<std::size_t>(asked);
  EXPECT_LE(end.privateBytes, warm.privateBytes + allowed) << "private memory";
}

}  // namespace
}  // namespace quillfence::test
