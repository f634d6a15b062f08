#include <gtest/gtest.h>

#include "support/ui_driver.h"
#include "ui/main_window.h"

namespace quillfence::test {
namespace {

struct Row {
  const char* caption;
  bool timer;
  COLORREF lamp;
  const char* status;
};
constexpr Row kOnRow{"Stop Protection", true, 0x0000FF00,
                     "Quillfence is currently protecting your system."};
constexpr Row kOffRow{"Start Protection", false, 0x000000FF,
                      "Quillfence is currently DISABLED. Your system is receiving NO protection."};

void ExpectRow(Form1& form, const Row& row, int line) {
  EXPECT_EQ(WindowText(form.Control(kForm1Toggle)), row.caption) << "line " << line;
  EXPECT_EQ(form.timerEnabled(), row.timer) << "line " << line;
  EXPECT_EQ(form.lampColor(), row.lamp) << "line " << line;
  EXPECT_EQ(WindowText(form.Control(kForm1Status)), row.status) << "line " << line;
}

TEST(Form1, ToggleTwiceReturnsToTheOnRow) {
  Form1 form;
  ASSERT_NE(form.hwnd(), nullptr);
  ExpectRow(form, {kOnRow.caption, false, kOnRow.lamp, kOnRow.status}, __LINE__);
  form.EnableTimer1(true);
  ExpectRow(form, kOnRow, __LINE__);
  ClickControl(form.Control(kForm1Toggle));
  ExpectRow(form, kOffRow, __LINE__);
  ClickControl(form.Control(kForm1Toggle));
  ExpectRow(form, kOnRow, __LINE__);
}

// Protection turned off while start-up still runs: start-up enables the timer anyway, and
// the next press takes the "Start Protection" branch back to the On row.
TEST(Form1, ToggleAfterStartUpReenabledTheTimer) {
  Form1 form;
  ClickControl(form.Control(kForm1Toggle));
  form.EnableTimer1(true);
  EXPECT_EQ(WindowText(form.Control(kForm1Toggle)), "Start Protection");
  ClickControl(form.Control(kForm1Toggle));
  ExpectRow(form, kOnRow, __LINE__);
}

TEST(Form1, LogLinesAreTimeOfDayThenMessageInOrder) {
  Form1 form;
  form.AddLogLine(" - New BHO detected - action: keep");
  form.AddLogLine(" - New IE homepage detected - action: restore");
  std::vector<std::string> lines = form.LogLines();
  ASSERT_EQ(lines.size(), 2u);
  char time[80];
  ASSERT_GT(::GetTimeFormatA(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, time, sizeof(time)), 0);
  // The seconds may have moved on between the two calls: compare the shape.
  std::string expected = std::string(time) + " - New BHO detected - action: keep";
  EXPECT_EQ(lines[0].size(), expected.size()) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" - New BHO detected - action: keep")) << lines[0];
  EXPECT_NE(lines[0][0], ' ');
  EXPECT_TRUE(lines[1].ends_with(" - New IE homepage detected - action: restore")) << lines[1];
}

}  // namespace
}  // namespace quillfence::test
