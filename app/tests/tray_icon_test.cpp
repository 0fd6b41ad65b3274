// The tray wrapper keeps the player's texts exactly, and gives the desktop
// line feeds where the player marks line breaks with carriage returns.
#include <gtest/gtest.h>

#include <QSystemTrayIcon>

#include "tray_icon.h"

namespace {

TEST(TrayIcon, HintKeepsItsTextAndShowsCarriageReturnsAsLineBreaks) {
  const struct {
    const char16_t* hint;
    const char16_t* shown;
  } cases[] = {
      {u"Jazz FM\r Artist - Song", u"Jazz FM\n Artist - Song"},
      {u"Jazz FM\r\rconnecting...", u"Jazz FM\n\nconnecting..."},
      {u"\r\n...::( Banner )::...", u"...::( Banner )::..."},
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
