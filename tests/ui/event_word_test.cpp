/*
 * Runs the yes/no question and the wait for a key or click on an emulated machine and checks how
 * each of them ends. Both calls block, so a test first schedules key presses, state changes or a
 * quit request at set times, then makes the call and lets those events reach it while machine time
 * passes. Results are read from the returned answer, the screen cells and the fields of p.ui that
 * the prompts share with the input handlers. The last test posts and takes the event word
 * directly, with no prompt running.
 */
#include "ui/event_word.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pc/keyboard_bios.h"
#include "tests/ui/ui_fixture.h"
#include "ui/screen.h"

namespace {

// The high byte is the scan code and the low byte the character: 0x1579 is scan 0x15 with 'y'
// (0x79), and Shift changes only the low byte, to 0x59. Arrows have no character, so their low
// byte is 0.
constexpr uint16_t kEnter = 0x1C0D;
constexpr uint16_t kEsc = 0x011B;
constexpr uint16_t kLeft = 0x4B00;
constexpr uint16_t kRight = 0x4D00;
constexpr uint16_t kKeyY = 0x1579, kKeyShiftY = 0x1559, kKeyN = 0x316E, kKeyShiftN = 0x314E;
constexpr uint16_t kKeyQ = 0x1071, kKeyZ = 0x2C7A;

class Prompts : public UiTest {
 protected:
  void SetUp() override {
    setGraphicsScreen(p);
    watchdog();
  }

  // A quit request also makes askYesNo return No, so tests that expect No from a key or click
  // check this to tell the two apart.
  bool quitEndedIt() const { return machine.quitRequested(); }

  // The button cells as inverted (white background) or plain.
  bool yesInverted() const { return cellShows(46, 55, 'Y', kLightRed ^ 15, kWhite); }
  bool noInverted() const { return cellShows(46, 63, 'N', kLightRed ^ 15, kWhite); }

  bool boxBlank() const {
    // These are the box's full bounds, frame included: its corners stand at row 45, column 53 and
    // row 47, column 66.
    for (int row = 45; row <= 47; ++row)
      for (int column = 53; column < 67; ++column)
        if (!cellShows(row, column, ' ', kBlack)) return false;
    return true;
  }
};

struct KeyCase {
  std::string name;
  std::vector<uint16_t> keys;  // pressed 100 ms apart
  Answer answer;
};

TEST_F(Prompts, KeysAnswerTheQuestion) {
  // Left and Right both move off the initial Yes: in the "other keys" case Q and Z do nothing,
  // Left goes to No and Enter takes it.
  const KeyCase cases[] = {
      {"Enter with the initial highlight", {kEnter}, Answer::Yes},
      {"Esc", {kEsc}, Answer::No},
      {"y", {kKeyY}, Answer::Yes},
      {"Y", {kKeyShiftY}, Answer::Yes},
      {"n", {kKeyN}, Answer::No},
      {"N", {kKeyShiftN}, Answer::No},
      {"Right then Enter", {kRight, kEnter}, Answer::No},
      {"Right, Left, Enter", {kRight, kLeft, kEnter}, Answer::Yes},
      {"other keys are ignored", {kKeyQ, kKeyZ, kLeft, kEnter}, Answer::No},
      {"Esc with No highlighted", {kLeft, kEsc}, Answer::No},
  };
  for (const auto& c : cases) {
    // The first key comes at 100 ms and the second at 200. All cases share one machine, so a key
    // or state bit left by one would disturb the next.
    for (size_t i = 0; i < c.keys.size(); ++i) keyAt(100 * (i + 1), c.keys[i]);
    EXPECT_EQ(askYesNo(p), c.answer) << c.name;
    EXPECT_FALSE(quitEndedIt()) << c.name;
    EXPECT_EQ(p.ui.yesNoState, 0) << c.name;
  }
}

TEST_F(Prompts, BoxShowsTheHighlightAndIsBlankedAfterTheAnswer) {
  // The flags start false and are checked after the call, so a callback that never ran fails the
  // test instead of passing unnoticed.
  bool yesFirst = false, noAfterRight = false, drawn = false;
  at(50, [&] {
    drawn = cellShows(45, 53, 0xDA, kLightRed) && cellShows(47, 66, 0xD9, kLightRed) &&
            cellShows(46, 53, 0xB3, kLightRed);
    yesFirst = yesInverted() && !noInverted();
    EXPECT_EQ(p.ui.yesNoState, kYesNoOpen | kYesHighlighted);
  });
  keyAt(100, kRight);
  at(150, [&] { noAfterRight = noInverted() && !yesInverted(); });
  keyAt(200, kEnter);
  p.ui.pendingKey = 0x3E3E;  // an event posted before the question

  EXPECT_EQ(askYesNo(p), Answer::No);
  EXPECT_TRUE(drawn);
  EXPECT_TRUE(yesFirst);
  EXPECT_TRUE(noAfterRight);
  EXPECT_TRUE(boxBlank());
  // The stale word neither answered the question nor outlived it to reach the next reader.
  EXPECT_EQ(p.ui.pendingKey, 0);
}

TEST_F(Prompts, FirstClickOnTheOtherButtonMovesTheHighlightSecondAnswers) {
  bool movedAfterFirst = false;
  // A click is only a bit added to the state; the open and highlight bits stay as they were.
  at(100, [&] { p.ui.yesNoState |= kNoClicked; });
  at(150,
     [&] { movedAfterFirst = p.ui.yesNoState == (kYesNoOpen | kNoHighlighted) && noInverted(); });
  // The check at 150 ms found the click bit cleared, so setting it again counts as a second click,
  // now on the highlighted button.
  at(200, [&] { p.ui.yesNoState |= kNoClicked; });
  EXPECT_EQ(askYesNo(p), Answer::No);
  EXPECT_TRUE(movedAfterFirst);
  EXPECT_FALSE(quitEndedIt());

  at(100, [&] { p.ui.yesNoState |= kYesClicked; });
  EXPECT_EQ(askYesNo(p), Answer::Yes) << "a click on the highlighted button answers at once";
}

TEST_F(Prompts, KeysTypedWhileTheBoxWaitsAreDiscarded) {
  keyAt(100, kKeyQ);
  keyAt(200, kKeyY);
  keyAt(200, kKeyZ);  // typed ahead behind the answering key
  EXPECT_EQ(askYesNo(p), Answer::Yes);
  EXPECT_EQ(peekKey(p), std::nullopt);

  // A click answers before the key that came with it is looked at.
  at(100, [&] {
    machine.keyboard().pressKey(kKeyN);
    p.ui.yesNoState |= kYesClicked;
  });
  // N alone would have answered No, so Yes shows that the click was taken first, and the empty
  // queue below shows that N was dropped.
  EXPECT_EQ(askYesNo(p), Answer::Yes);
  EXPECT_EQ(peekKey(p), std::nullopt);
}

TEST_F(Prompts, AQuitRequestAnswersNo) {
  at(100, [&] { machine.requestQuit(); });
  EXPECT_EQ(askYesNo(p), Answer::No);
  EXPECT_TRUE(boxBlank());
}

TEST_F(Prompts, WaitKeyOrClickEndsAtAKeyAndDiscardsTheKeys) {
  keyAt(10, kKeyQ);  // typed before the wait: dropped when it starts
  // Time must pass the 10 ms mark here so that Q is already queued when the wait begins.
  machine.idle();
  while (machine.clock().now() < pc::ticksFromMilliseconds(20)) machine.idle();
  keyAt(300, kKeyZ);
  keyAt(300, kEnter);
  const uint64_t start = machine.clock().now();
  waitKeyOrClick(p);
  EXPECT_FALSE(quitEndedIt());
  // Had Q been kept, the wait would have ended at once. The bound sits below 300 ms because 20 ms
  // have already gone by.
  EXPECT_GE(machine.clock().now() - start, pc::ticksFromMilliseconds(250));
  EXPECT_EQ(p.ui.clickWait, 0);
  EXPECT_EQ(peekKey(p), std::nullopt);
}

TEST_F(Prompts, WaitKeyOrClickEndsAtALeftButtonPress) {
  // What the mouse handler does at a left press anywhere on the screen.
  at(300, [&] {
    // The wait holds clickWait at 1, and clearing it is what ends the wait; no key is involved.
    EXPECT_EQ(p.ui.clickWait, 1);
    p.ui.clickWait = 0;
  });
  const uint64_t start = machine.clock().now();
  waitKeyOrClick(p);
  EXPECT_FALSE(quitEndedIt());
  EXPECT_GE(machine.clock().now() - start, pc::ticksFromMilliseconds(300));
}

TEST_F(Prompts, WaitKeyOrClickEndsAtAQuitRequest) {
  at(100, [&] { machine.requestQuit(); });
  waitKeyOrClick(p);
  EXPECT_TRUE(quitEndedIt());
  EXPECT_LT(machine.clock().now(), pc::ticksFromMilliseconds(1000));
}

TEST_F(UiTest, EventWordIsTakenOnceAndPostedAsTheHandlersDo) {
  postKey(p, 0x4800);  // Up
  EXPECT_EQ(takePendingKey(p), 0x4800);
  // Taking the word clears it, and 0 means that no event is pending.
  EXPECT_EQ(takePendingKey(p), 0);

  postMouseEvent(p, kEventHotspot, 61);
  EXPECT_EQ(p.ui.pendingKey, 61 << 8 | kEventHotspot);
  // Only the low byte is replaced: 0x3D in the high byte (61) stays, giving 0x3D0D.
  postKeyEvent(p, 13);  // a button that stands for Enter: the high byte stays
  EXPECT_EQ(takePendingKey(p), 61 << 8 | 13);

  // Ctrl+A..Ctrl+C would read as mouse events: they are not posted.
  for (uint16_t code : {0x1E01, 0x3002, 0x2E03}) {
    // Their low bytes are 1, 2 and 3, and the low byte is where a mouse event keeps its kind.
    postKey(p, code);
    EXPECT_EQ(p.ui.pendingKey, 0) << code;
  }
  postKey(p, 0x2004);  // Ctrl+D is an ordinary key
  EXPECT_EQ(takePendingKey(p), 0x2004);
}

}  // namespace
