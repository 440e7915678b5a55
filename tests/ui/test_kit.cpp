// The visual kit and the theme: what each element computes to draw, and how it takes input.
#include "controls/backdrop.h"
#include "controls/fa.h"
#include "controls/game_card.h"
#include "controls/gradient.h"
#include "controls/gradient_button.h"
#include "controls/icon_badge.h"
#include "controls/icons.h"
#include "controls/logo.h"
#include "controls/modal_dialog.h"
#include "controls/paint.h"
#include "controls/panel.h"
#include "controls/snack_bar.h"
#include "controls/switch.h"
#include "controls/text_field.h"
#include "controls/chip.h"
#include "controls/text_label.h"
#include "controls/ui.h"
#include "screens/shell.h"
#include "theme.h"
#include "toolkit.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QApplication>
#include <QFontMetricsF>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPushButton>
#include <QRawFont>
#include <QScreen>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <functional>
#include <cmath>

#include <unistd.h>

#include <gtest/gtest.h>

namespace velmor {
namespace {

TEST(FaDigits, TurnsAsciiDigitsAndNothingElse) {
  const struct {
    // The text given to faDigits and the text expected back.
    QString in, out;
  } cases[] = {
      {QStringLiteral("12:05"), QStringLiteral("۱۲:۰۵")},
      {QStringLiteral("45 ms"), QStringLiteral("۴۵ ms")},
      {QString(), QString()},
      {QStringLiteral("بدون عدد"), QStringLiteral("بدون عدد")},
      // Arabic-Indic digits and Persian ones stay as they are.
      {QStringLiteral("٣۴5"), QStringLiteral("٣۴۵")},
      // A surrogate pair and a lone surrogate are copied; the digit beside them is turned.
      {QString::fromUtf16(u"\U0001F3AE7"), QString::fromUtf16(u"\U0001F3AE۷")},
      {QString(QChar(0xD800)) + QStringLiteral("1"), QString(QChar(0xD800)) + QStringLiteral("۱")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(faDigits(c.in), c.out) << c.in.toStdString();
    // Counted in code points, because the conversion is one for one. The game symbol and its digit
    // are three UTF-16 units but two code points, before and after.
    EXPECT_EQ(faDigits(c.in).toUcs4().size(), c.in.toUcs4().size());
  }
}

TEST(FaDigits, OneDecimalWithTheArabicSeparator) {
  // Rounded to one place, 12.34 giving 12.3; a whole number still shows its zero, so 3 reads as
  // 3.0.
  EXPECT_EQ(faDecimal1(12.34), QStringLiteral("۱۲٫۳"));
  EXPECT_EQ(faDecimal1(3), QStringLiteral("۳٫۰"));
  EXPECT_EQ(faDecimal1(0), QStringLiteral("۰٫۰"));
}

TEST(Theme, PingBandsAtTheirEdges) {
  // Both sides of each limit: up to 70 is good, 71 to 120 is a warning, and from 121 on it is bad.
  EXPECT_EQ(theme::pingColor(70, theme::muted), theme::color(theme::good));
  EXPECT_EQ(theme::pingColor(71, theme::muted), theme::color(theme::warn));
  EXPECT_EQ(theme::pingColor(120, theme::muted), theme::color(theme::warn));
  EXPECT_EQ(theme::pingColor(121, theme::muted), theme::color(theme::bad));
  // With no ping the colour is the one the caller passes. Two different ones are tried, so a fixed
  // fallback would fail.
  EXPECT_EQ(theme::pingColor(std::nullopt, theme::muted), theme::color(theme::muted));
  EXPECT_EQ(theme::pingColor(std::nullopt, theme::dim), theme::color(theme::dim));
}

TEST(Theme, TextScaleIsClampedToTheRange) {
  EXPECT_DOUBLE_EQ(theme::clampTextScale(2.0), 1.2);
  EXPECT_DOUBLE_EQ(theme::clampTextScale(0.5), 0.9);
  EXPECT_DOUBLE_EQ(theme::clampTextScale(1.1), 1.1);
  // NaN needs a case of its own: every comparison with it is false, so a plain clamp would hand it
  // straight back.
  EXPECT_DOUBLE_EQ(theme::clampTextScale(std::nan("")), 1.0);
  // The scale is shared by everything that asks the theme for a font, so it is kept here and put
  // back at the end.
  const qreal before = theme::textScale();
  theme::setTextScale(2.0);
  // The setter clamps too: 2.0 becomes 1.2, and 20 times 1.2 is 24 pixels. In the same way 0.5
  // becomes 0.9 and gives 18.
  EXPECT_EQ(theme::display(20).font().pixelSize(), 24);
  theme::setTextScale(0.5);
  EXPECT_EQ(theme::display(20).font().pixelSize(), 18);
  // Otherwise later tests in this process would measure their text at 0.9.
  theme::setTextScale(before);
}

TEST(Theme, TheDesktopsTextScaleIsTheSystemFontAgainstThePlatformsDefault) {
  struct Case {
    const char* family;
    qreal points;
    // The expected result, the point size divided by the default of that family: 11.25 over 9 is
    // 1.25. A family with no known default gives 1.0 whatever its size, as the last case shows
    // with 14 points.
    qreal scale;
  };
  for (const Case& c : {Case{"Sans Serif", 9, 1.0}, Case{"Sans Serif", 12, 12.0 / 9}, Case{"Segoe UI", 9, 1.0},
                        Case{"Segoe UI", 11.25, 1.25}, Case{"Noto Sans", 10, 1.0}, Case{"Cantarell", 11, 1.0},
                        Case{"Some Chosen Face", 14, 1.0}}) {
    QFont system{QString::fromLatin1(c.family)};
    // The fractional setter is needed for the case of 11.25 points.
    system.setPointSizeF(c.points);
    // The 12 point case expects about 1.33, above the 1.2 that clampTextScale allows, so this
    // function reports the raw ratio and leaves the clamping to others.
    EXPECT_DOUBLE_EQ(theme::desktopTextScale(system), c.scale)
        << c.family << ' ' << c.points;
  }
  // The platform these tests run on (offscreen) reports its default, which is no scale at all.
  EXPECT_DOUBLE_EQ(theme::desktopTextScale(QFontDatabase::systemFont(QFontDatabase::GeneralFont)), 1.0);
}

TEST(Theme, BrandGradientRunsFromTopRightToBottomLeft) {
  const QLinearGradient g = theme::brandGradient(QRectF(10, 20, 100, 50));
  // The rectangle runs from x 10 to 110 and from y 20 to 70, so its top right is (110, 20) and its
  // bottom left (10, 70).
  EXPECT_EQ(g.start(), QPointF(110, 20));
  EXPECT_EQ(g.finalStop(), QPointF(10, 70));
  ASSERT_EQ(g.stops().size(), 3);
  EXPECT_EQ(g.stops()[0].second, theme::color(theme::cyan));
  // The middle stop is checked with its position; the outer two by colour alone.
  EXPECT_EQ(g.stops()[1], (QGradientStop{0.5, theme::color(theme::violet)}));
  EXPECT_EQ(g.stops()[2].second, theme::color(theme::pink));
}

TEST(Fonts, TheTwoFamiliesAndTheIconGlyphsAreTheBundledOnes) {
  // QFontInfo tells which font is really used, not which was asked for, so a family that failed to
  // load shows up here as its substitute.
  EXPECT_EQ(QFontInfo(theme::display(20).font()).family(), QStringLiteral("Markazi Text"));
  QFont brand(QString::fromLatin1(theme::brandFamily));
  EXPECT_EQ(QFontInfo(brand).family(), QStringLiteral("Readex Pro"));
  // Every icon is a glyph its font really has.
  for (int i = 0; i <= int(Icon::forward); ++i) {
    // The loop counts from 0 to Icon::forward, so the values must have no gaps and forward must
    // stay the last. An icon added after it would go unchecked.
    const Icon icon = Icon(i);
    const QRawFont raw = QRawFont::fromFont(iconFont(icon, 24));
    // A matching family rules out a substitute font that happens to have a glyph at the same
    // codepoint.
    EXPECT_EQ(raw.familyName(), iconGlyph(icon).family) << iconGlyph(icon).name.toStdString();
    EXPECT_TRUE(raw.supportsCharacter(iconGlyph(icon).codepoint)) << iconGlyph(icon).name.toStdString();
  }
}

TEST(BrandShader, KeepsTheShapeAndTakesTheGradientOverItsOwnBounds) {
  // Three upright bands: ten columns opaque, ten at half alpha and twenty empty. The mask has to
  // keep each band's alpha and replace only the colour.
  QImage shape(40, 40, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined contents, so the empty band must be cleared explicitly.
  shape.fill(Qt::transparent);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 20; ++x) shape.setPixelColor(x, y, QColor(255, 255, 255, x < 10 ? 255 : 128));
  const QImage out = brandMasked(shape);
  EXPECT_EQ(out.pixelColor(2, 2).alpha(), 255);
  // Rounding in the premultiplied format can shift the alpha by a step or so.
  EXPECT_NEAR(out.pixelColor(15, 20).alpha(), 128, 2);
  EXPECT_EQ(out.pixelColor(30, 20).alpha(), 0);
  // The bottom-left corner is the gradient's end: pink.
  const QColor corner = out.pixelColor(0, 39);
  const QColor pink = theme::color(theme::pink);
  // The tolerance is there because the centre of the corner pixel lies a little short of the
  // gradient's last point.
  EXPECT_NEAR(corner.red(), pink.red(), 12);
  EXPECT_NEAR(corner.green(), pink.green(), 12);
  EXPECT_NEAR(corner.blue(), pink.blue(), 12);
  // A gradient icon is the glyph's shape in those colours.
  const QImage icon = GradientIcon(Icon::power, 24).rendered(1.0);
  const QImage plain = iconImage(Icon::power, 24, Qt::white, 1.0);
  int opaque = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) {
      EXPECT_NEAR(icon.pixelColor(x, y).alpha(), plain.pixelColor(x, y).alpha(), 1);
      if (plain.pixelColor(x, y).alpha() == 255) ++opaque;
    }
  // Two blank images would agree everywhere too; this makes sure a glyph was drawn at all.
  EXPECT_GT(opaque, 20);
}

TEST(Logo, GeometryAtSize100) {
  // At size 100 each length reads as a percentage of the side: a radius of 32, a letter of 50 and
  // a shadow pushed down by 14.
  const LogoLook glow = logoLook(100, true);
  EXPECT_EQ(glow.square, QRectF(0, 0, 100, 100));
  EXPECT_DOUBLE_EQ(glow.radius, 32);
  EXPECT_DOUBLE_EQ(glow.letterStyle.size, 50);
  EXPECT_EQ(glow.letterStyle.weight, 700);
  EXPECT_EQ(glow.letter, QStringLiteral("V"));
  EXPECT_DOUBLE_EQ(glow.shadowBlur, 70);
  EXPECT_DOUBLE_EQ(glow.shadowOffset, 14);
  EXPECT_NEAR(glow.shadowColor.alphaF(), 0.55, 0.01);
  const LogoLook plain = logoLook(100, false);
  // Without the glow the shadow is both tighter, 45 against 70, and fainter, 0.35 against 0.55.
  EXPECT_DOUBLE_EQ(plain.shadowBlur, 45);
  EXPECT_NEAR(plain.shadowColor.alphaF(), 0.35, 0.01);
}

TEST(Wordmark, TwoLeftToRightLinesAlignedToTheEndSide) {
  const WordmarkLook centred = wordmarkLook(20, true, Qt::RightToLeft);
  ASSERT_EQ(centred.lines.size(), 2);
  EXPECT_EQ(centred.lines[0].text, QStringLiteral("VELMOR"));
  EXPECT_EQ(centred.lines[1].text, QStringLiteral("GAMING"));
  EXPECT_DOUBLE_EQ(centred.lines[1].style.size, 0.58 * 20);
  EXPECT_DOUBLE_EQ(centred.lines[0].style.letterSpacing, 4);
  // The first line is 1.1 times 20, or 22, high. The second has a size of 11.6 and takes 1.3 times
  // that, 15.08, which makes 37.08 together.
  EXPECT_DOUBLE_EQ(centred.size.height(), 1.1 * 20 + 1.3 * 0.58 * 20);
  // The lines differ in width, so centring is tested by their middles and not by their edges.
  EXPECT_NEAR(centred.lines[0].rect.center().x(), centred.lines[1].rect.center().x(), 0.01);
  // Not centred in a right-to-left surrounding: both lines start at the left edge.
  const WordmarkLook end = wordmarkLook(20, false, Qt::RightToLeft);
  EXPECT_DOUBLE_EQ(end.lines[0].rect.left(), 0);
  EXPECT_DOUBLE_EQ(end.lines[1].rect.left(), 0);
}

TEST(Backdrop, GlowsStandAgainstThePhysicalEdges) {
  const QList<Glow> glows = backdropGlows(QSizeF(1280, 720));
  ASSERT_EQ(glows.size(), 3);
  // The box is 460 wide and reaches 150 past the right edge, so it starts at 970; it also begins
  // 170 above the top. The function takes no layout direction, so nothing here is mirrored for
  // right-to-left.
  EXPECT_EQ(glows[0].box, QRectF(1280 + 150 - 460, -170, 460, 460));
  EXPECT_EQ(glows[1].box, QRectF(-200, 220, 380, 380));
  // 440 high and 180 past the bottom, so it starts at 460.
  EXPECT_EQ(glows[2].box, QRectF(-160, 720 + 180 - 440, 440, 440));
  EXPECT_DOUBLE_EQ(glows[0].opacity, 0.30);
  EXPECT_DOUBLE_EQ(glows[1].opacity, 0.10);
  EXPECT_DOUBLE_EQ(glows[2].opacity, 0.16);
}

TEST(GradientButton, BusyAndDisabledStatesIgnoreTaps) {
  int presses = 0;
  GradientButton button(QStringLiteral("ورود"));
  button.resize(300, 58);
  button.show();

  // No action, not busy: disabled, half opacity.
  EXPECT_FALSE(button.look().enabled);
  EXPECT_DOUBLE_EQ(button.look().opacity, 0.5);
  EXPECT_FALSE(button.look().spinner);
  QTest::mouseClick(&button, Qt::LeftButton);

  // Busy without action: fully opaque, spinner, taps ignored.
  button.setBusy(true);
  EXPECT_DOUBLE_EQ(button.look().opacity, 1.0);
  EXPECT_TRUE(button.look().spinner);
  // Busy also disables the widget itself, although it is drawn at full opacity.
  EXPECT_FALSE(button.isEnabled());
  EXPECT_EQ(button.opacityAnimation().duration(), 150);
  ASSERT_TRUE(QTest::qWaitFor([&] { return qFuzzyCompare(button.currentOpacity(), 1.0); }, 2000));

  // The action arrives while the button is busy, and being busy still wins.
  button.setOnPressed([&] { ++presses; });
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(presses, 0);

  button.setBusy(false);
  EXPECT_TRUE(button.look().enabled);
  QTest::mouseClick(&button, Qt::LeftButton);
  // Exactly one: the click made while busy was dropped, not kept for later.
  EXPECT_EQ(presses, 1);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&button);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::Button);
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("ورود"));
}


TEST(GradientButton, AnActionTakenAndGivenBackWithinOneFrameEndsFullyOpaque) {
  GradientButton button(QStringLiteral("ورود"));
  button.setOnPressed([] {});
  // Starts from a settled, fully opaque button, so the only fades in play are the two started
  // below.
  ASSERT_TRUE(QTest::qWaitFor([&] { return qFuzzyCompare(button.currentOpacity(), 1.0); }, 2000));
  // Both before the fade down has ticked once, so the opacity still reads 1.0 when it comes back.
  button.setOnPressed(nullptr);
  button.setOnPressed([] {});
  // Waits longer than a whole fade, so one that was left running downwards would have reached its
  // end and show in the final value.
  QTest::qWait(button.opacityAnimation().duration() + 100);
  EXPECT_DOUBLE_EQ(button.currentOpacity(), 1.0);
}

TEST(GradientButton, DrawsAtItsOpacityOnceNotTwice) {
  // The effect's opacity covers the shadow and the face together; the face adds none of its own.
  // On black, a point of the face away from the label is the gradient times the opacity.
  auto faceAt = [](bool hasAction, bool busy) {
    QWidget layer;
    // The layer paints its own black background, so whatever the button lets through adds nothing
    // to the sum.
    layer.setAutoFillBackground(true);
    QPalette black = layer.palette();
    black.setColor(QPalette::Window, Qt::black);
    layer.setPalette(black);
    layer.resize(300, 58);
    // The layer owns the button and deletes it when the lambda returns.
    auto* button = new GradientButton(QStringLiteral("ورود"), &layer);
    if (hasAction) button->setOnPressed([] {});
    button->setBusy(busy);
    button->setGeometry(layer.rect());
    layer.show();
    // Waiting for the target first keeps the picture from being taken halfway through a fade.
    const qreal target = button->look().opacity;
    EXPECT_TRUE(QTest::qWaitFor([&] { return qFuzzyCompare(button->currentOpacity(), target); }, 2000));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&layer));
    // Leaves time for a repaint at the final opacity before the screen is read.
    QTest::qWait(30);
    // Taken from the screen, so the effect, the shadow and the face are measured as they were put
    // together. The point is halfway down the 58 pixel button and near its left edge, clear of the
    // centred label.
    const QColor c = layer.screen()->grabWindow(layer.winId()).toImage().pixelColor(24, 29);
    // Over black the sum of the channels falls in proportion to the opacity, so one number is
    // enough to compare states.
    return c.red() + c.green() + c.blue();
  };
  const int enabled = faceAt(true, false);
  // Busy without an action is also fully opaque, so it has to match the enabled face to within 3
  // percent.
  EXPECT_NEAR(faceAt(false, true), enabled, enabled * 0.03);
  // Half the face, and through it some of its violet shadow; twice faded, the face alone would
  // give a quarter and the whole well under a half.
  const int disabled = faceAt(false, false);
  // If the enabled face summed to 400, the disabled one would have to lie between 200 and 260.
  EXPECT_GT(disabled, enabled * 0.5);
  EXPECT_LT(disabled, enabled * 0.65);
}

TEST(Panel, ReactsToTapsOnlyWithAnAction) {
  Panel panel;
  panel.resize(200, 80);
  panel.show();
  QTest::mousePress(&panel, Qt::LeftButton);
  EXPECT_EQ(panel.look().pressedOverlay.alpha(), 0);  // no touch feedback
  QTest::mouseRelease(&panel, Qt::LeftButton);
  // The role follows the action: without one the panel is a mere grouping to a screen reader, and
  // with one it is a button.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&panel)->role(), QAccessible::Grouping);

  int taps = 0;
  panel.setOnTap([&] { ++taps; });
  QTest::mousePress(&panel, Qt::LeftButton);
  // The overlay is there while the mouse button is held, so it is read between press and release.
  EXPECT_GT(panel.look().pressedOverlay.alpha(), 0);
  QTest::mouseRelease(&panel, Qt::LeftButton);
  EXPECT_EQ(taps, 1);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&panel);
  EXPECT_EQ(a->role(), QAccessible::Button);
  // Pressing through the accessibility interface must run the same callback as the mouse, which
  // brings the count to 2.
  a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(taps, 2);
  // The first argument alone changes the border here, from the hairline to violet at 0.6.
  EXPECT_EQ(panelLook(true, false, false).border, theme::withOpacity(theme::violet, 0.6));
  EXPECT_EQ(panelLook(false, false, false).border, theme::color(theme::hairline));
}

TEST(IconBadge, DefaultIsAGradientIconOnViolet) {
  const IconBadgeLook plain = iconBadgeLook(std::nullopt);
  // Only without a tint is the icon drawn in the gradient; with one it takes that flat colour.
  EXPECT_TRUE(plain.gradientIcon);
  EXPECT_EQ(plain.fill, theme::withOpacity(theme::violet, 0.13));
  EXPECT_EQ(plain.border, theme::withOpacity(theme::violet, 0.18));
  const IconBadgeLook tinted = iconBadgeLook(theme::bad);
  EXPECT_FALSE(tinted.gradientIcon);
  EXPECT_EQ(tinted.iconColor, theme::color(theme::bad));
}

TEST(GameArt, KnownAndUnknownIds) {
  EXPECT_EQ(gameArt(QStringLiteral("valorant")).glow, 0xFFFF5470u);
  EXPECT_EQ(gameArt(QStringLiteral("cs2")).end, 0xFF14100Au);
  // An id that has no art of its own gets a default set of colours, so a new game can still be
  // drawn.
  const GameArt other = gameArt(QStringLiteral("no-such-game"));
  EXPECT_EQ(other.glow, 0xFFB388FFu);
  EXPECT_EQ(other.start, 0xFF3B2A66u);
  EXPECT_EQ(other.end, 0xFF05060Au);
}

TEST(GameCard, PingChipAndTap) {
  const Game game = games().at(0);
  // 71 is the first value of the warning band, so the colour also shows that the card uses the
  // theme's limits.
  const GameCardLook l = gameCardLook(game, 71);
  EXPECT_EQ(l.bounds.size(), QSizeF(124, 156));
  EXPECT_EQ(l.pingText, QStringLiteral("۷۱"));
  EXPECT_EQ(l.pingColor, theme::color(theme::warn));
  EXPECT_EQ(l.shadeFrom, 0.35);
  // No measurement shows a dash, not a zero or an empty chip.
  EXPECT_EQ(gameCardLook(game, std::nullopt).pingText, QStringLiteral("—"));
  int taps = 0;
  GameCard card(game, 40, [&] { ++taps; });
  card.show();
  QTest::mouseClick(&card, Qt::LeftButton);
  EXPECT_EQ(taps, 1);
}

TEST(FloatingBars, NavBarAndSnackBarGeometry) {
  // A bottom inset of 30 puts the bar 44 above the window's bottom edge.
  const QRect bar = navBarGeometry(QSize(1280, 720), 30);
  // The gap of 44 is the inset of 30 and a margin of 14. The top is at 720 - 44 - 68 = 608, and 16
  // off each side leaves a width of 1248.
  EXPECT_EQ(bar, QRect(16, 720 - 44 - 68, 1280 - 32, 68));
  // A bar 50 high whose lower edge stays 96 above the window's bottom starts at 720 - 96 - 50 =
  // 574.
  EXPECT_EQ(snackBarGeometry(QSize(1280, 720), 50, 16, 96), QRect(16, 720 - 96 - 50, 1248, 50));
}

TEST(ModalDialog, TapOutsideAndEscapeGiveNoAnswerAndButtonsTheirIndex) {
  QWidget window;
  window.resize(800, 600);
  auto* behind = new QPushButton(QStringLiteral("behind"), &window);
  behind->setGeometry(10, 10, 100, 30);
  window.show();
  // Collects the answers of all three dialogs in order, so one that answered twice or not at all
  // shows up in the final comparison.
  std::vector<std::optional<int>> answers;
  auto done = [&](std::optional<int> a) { answers.push_back(a); };
  const QList<ModalDialog::Action> actions{{QStringLiteral("نه"), theme::muted, 500}, {QStringLiteral("بله"), theme::bad, 700}};

  ModalDialog* d = ModalDialog::open(&window, QStringLiteral("t"), QStringLiteral("x"), actions, done);
  // The dialog covers the whole window and its card sits inside, so a point in the corner is
  // outside the card.
  QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(5, 5));
  d = ModalDialog::open(&window, QStringLiteral("t"), QStringLiteral("x"), actions, done);
  QTest::mouseClick(d->card(), Qt::LeftButton);  // inside: stays open
  EXPECT_TRUE(d->isVisible());
  QTest::keyClick(d, Qt::Key_Escape);
  d = ModalDialog::open(&window, QStringLiteral("t"), QStringLiteral("x"), actions, done);
  ASSERT_EQ(d->buttons().size(), 2);
  // Tab goes round the dialog's buttons and never reaches what lies behind.
  QApplication::setActiveWindow(&window);
  QTest::keyClick(d, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), d->buttons()[0]);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), d->buttons()[1]);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), d->buttons()[0]);
  EXPECT_EQ(d->buttons()[1]->text(), QStringLiteral("بله"));
  QTest::mouseClick(d->buttons()[1], Qt::LeftButton);
  // The click outside, Escape and the second button; the click inside the card adds no entry.
  EXPECT_EQ(answers, (std::vector<std::optional<int>>{std::nullopt, std::nullopt, 1}));
}

// Pixels of the image within a small distance of `c`.
int pixelsNear(const QImage& image, const QColor& c) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor p = image.pixelColor(x, y);
      // The distance is the sum of the three channel differences, which lets in slightly blended
      // edge pixels. Three channels off by 19 make 57 and count; off by 20 they make 60 and do
      // not. Alpha is ignored.
      if (std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) + std::abs(p.blue() - c.blue()) < 60) ++n;
    }
  return n;
}

TEST(TextField, FocusTurnsTheBorderVioletAndTheCursorIsCyan) {
  QWidget window;
  auto* field = new TextField(QStringLiteral("hint"), &window);
  // Gives the focus somewhere to go, so that losing it can be tested as well.
  auto* other = new TextField(QStringLiteral("other"), &window);
  field->setGeometry(10, 10, 300, 56);
  other->setGeometry(10, 80, 300, 56);
  window.resize(320, 150);
  window.show();
  EXPECT_EQ(field->look().border, theme::color(theme::hairline));
  EXPECT_DOUBLE_EQ(field->look().borderWidth, 1.0);
  // No cyan before the focus arrives, so any found later must come from the cursor.
  EXPECT_EQ(pixelsNear(field->grab().toImage(), theme::color(theme::cyan)), 0);
  QApplication::setActiveWindow(&window);
  field->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 2000));
  QTest::keyClicks(field, QStringLiteral("abc"));
  EXPECT_EQ(field->look().border, theme::color(theme::violet));
  EXPECT_DOUBLE_EQ(field->look().borderWidth, 1.4);
  // Just after typing the cursor shows, in cyan, about a line high.
  EXPECT_GT(pixelsNear(field->grab().toImage(), theme::color(theme::cyan)), 10);
  other->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }, 2000));
  // The typed text is still there but the cursor is gone, which ties the cyan to the focus and not
  // to the content.
  EXPECT_EQ(pixelsNear(field->grab().toImage(), theme::color(theme::cyan)), 0);
}

TEST(Switch, KnobSitsAtTheEndSideWhenOn) {
  const SwitchLook on = switchLook(true, true, Qt::RightToLeft);
  const SwitchLook off = switchLook(false, true, Qt::RightToLeft);
  // In a right-to-left layout the end side is the left one, so the knob moves to a smaller x when
  // switched on.
  EXPECT_LT(on.knob.center().x(), off.knob.center().x());
  EXPECT_EQ(on.trackColor, theme::color(theme::cyan));
  Switch s;
  s.show();
  QTest::mouseClick(&s, Qt::LeftButton);
  // The switch flips itself on a click, with no handler attached.
  EXPECT_TRUE(s.isChecked());
  EXPECT_TRUE(chipLook(true).weight > chipLook(false).weight);
}

TEST(SnackBar, ALongMessageShowsAFewLinesAndAnEllipsisButIsReadWhole) {
  QWidget page;
  page.setLayoutDirection(Qt::RightToLeft);
  page.resize(1280, 720);
  auto* bar = new SnackBar(&page);
  page.show();
  // Measured from the bar's own label, so the bound follows the font and the text scale in use.
  const int line = bar->findChild<TextLabel*>()->fontMetrics().lineSpacing();
  // The most lines allowed, the padding above and below, and 4 pixels of slack.
  const int bound = theme::snack::maxLines * line + 2 * theme::snack::padV + 4;

  QString backend;
  for (int i = 0; i < 80; ++i) backend += QStringLiteral("سرور پاسخی داد که خیلی طولانیه ");
  bar->showMessage(backend, std::chrono::seconds(4));
  EXPECT_LE(bar->height(), bound);
  EXPECT_TRUE(bar->shownText().endsWith(QChar(0x2026))) << bar->shownText().right(20).toStdString();
  // The shown text carries its line breaks, and n lines have n - 1 of them.
  EXPECT_LE(bar->shownText().count(QLatin1Char('\n')), theme::snack::maxLines - 1);
  // Only the shown text is cut; text() and the accessible name keep the message whole, so a screen
  // reader gets all of it.
  EXPECT_EQ(bar->text(), backend);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(bar)->text(QAccessible::Name), backend);

  // A short one shows whole.
  const QString shortText = QStringLiteral("اتصال برقرار نشد.");
  bar->showMessage(shortText, std::chrono::seconds(4));
  EXPECT_EQ(bar->shownText(), shortText);
  // Strictly lower: the bar shrinks back after the long message and does not keep its height.
  EXPECT_LT(bar->height(), bound);
}

// Standard error, while `run` runs, as text.
QString standardErrorOf(const std::function<void()>& run) {
  // Works on descriptor 2 itself, so it catches whatever is written there, through stdio or not.
  // The run has to return normally, since the descriptor is put back only after it.
  QTemporaryFile file;
  EXPECT_TRUE(file.open());
  // Sends text that is already buffered to the real standard error, so it does not end up in the
  // file.
  std::fflush(stderr);
  const int saved = dup(2);
  dup2(file.handle(), 2);
  run();
  // The reverse of the first flush: what the run has buffered must reach the file before the
  // descriptor is switched back.
  std::fflush(stderr);
  dup2(saved, 2);
  // The descriptor is only a copy and would otherwise stay open after each call.
  close(saved);
  // After dup2 both descriptors share one file position, which now stands at the end of what was
  // written.
  file.seek(0);
  return QString::fromUtf8(file.readAll());
}

TEST(Toolkit, MissingFontsLeaveTheSystemsFontsAndOneLineNeverAFailure) {
  QTemporaryDir data;
  QDir(data.path()).mkpath(QStringLiteral("fonts"));
  // One font of the nine, and one file that is no font at all.
  ASSERT_TRUE(QFile::copy(QStringLiteral(VELMOR_DATA_DIR "/fonts/ReadexPro-Bold.ttf"), data.filePath(QStringLiteral("fonts/ReadexPro-Bold.ttf"))));
  // It bears the name of a real font, so it is found and opened, and fails only when it is loaded
  // as one.
  QFile junk(data.filePath(QStringLiteral("fonts/MarkaziText-Bold.ttf")));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a font");
  junk.close();
  // A value the function would not return, so the empty string below proves that it ran and
  // reported no failure.
  QString error = QStringLiteral("unset");
  const QString said = standardErrorOf([&] { error = prepareToolkit(data.path()); });
  EXPECT_EQ(error, QString());
  const QStringList lines = said.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // One font loads, one is junk and seven are absent, yet all of it has to fit in a single line.
  ASSERT_EQ(lines.size(), 1) << said.toStdString();
  EXPECT_TRUE(lines[0].contains(QLatin1String("MarkaziText-Bold.ttf"))) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].contains(QLatin1String("system"))) << lines[0].toStdString();
  // The font that did load must not be listed among the missing.
  EXPECT_FALSE(lines[0].contains(QLatin1String("ReadexPro-Bold.ttf"))) << lines[0].toStdString();
}

}  // namespace
}  // namespace velmor
