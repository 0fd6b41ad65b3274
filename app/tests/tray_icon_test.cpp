// The tray wrapper keeps the player's texts exactly, and gives the desktop
// the same texts with line feeds where the player marks line breaks with
// carriage returns: nothing trimmed.
#include <gtest/gtest.h>

#include <QSystemTrayIcon>

#include "qstring_print.h"
#include "tray_icon.h"

namespace {

TEST(TrayIcon, HintKeepsItsTextAndShowsCarriageReturnsAsLineBreaks) {
  const struct {
    const char16_t* hint;
    const char16_t* shown;
  } cases[] = {
      {u"Jazz FM\r Artist - Song", u"Jazz FM\n Artist - Song"},
      {u"Jazz FM\r\rconnecting...", u"Jazz FM\n\nconnecting..."},
      {u"\r\n...::( Banner )::...", u"\n...::( Banner )::..."},
      {u" Say \"Hello\" Again", u" Say \"Hello\" Again"},  // a title as the info text shows it
      {u"Sorvela Radio Player", u"Sorvela Radio Player"},
  };
  TrayIcon tray({QIcon()}, QStringLiteral("start"));
  auto* icon = tray.findChild<QSystemTrayIcon*>();
  ASSERT_NE(icon, nullptr);
  for (const auto& c : cases) {
    tray.SetHint(QString::fromUtf16(c.hint));
    EXPECT_EQ(tray.Hint(), QString::fromUtf16(c.hint));
    EXPECT_EQ(icon->toolTip(), QString::fromUtf16(c.shown));
  }
}

}  // namespace
