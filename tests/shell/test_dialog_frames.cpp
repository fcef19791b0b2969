// The frame every dialog gets from the application filter: the flags, the window type and
// owner given before it is mapped, and the rectangle that keeps its frame on the screen. The
// window manager's side (openbox and metacity under Xvfb: places and the focus given back)
// is tests/desktop/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QScreen>
#include <QWindow>

#include "desktop/window_hints.h"
#include "shell/dialog_frames.h"
#include "shell/mainframe.h"

namespace {

constexpr Qt::WindowFlags kModalFrame =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

TEST(DialogFrames, FlagsOfferCaptionAndCloseOnly)
{
    struct Case {
        const char* what;
        Qt::WindowFlags given;
        Qt::WindowFlags framed;
    };
    const Case cases[] = {
        {"plain dialog", Qt::Dialog, kModalFrame},
        {"Qt's own with buttons", Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                      Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint,
         kModalFrame},
        {"message box", Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint,
         kModalFrame | Qt::MSWindowsFixedSizeDialogHint},
        // A caption of its own choice (no window menu) keeps it; only the buttons go.
        {"caption only", Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint,
         Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint},
        {"frameless", Qt::Dialog | Qt::FramelessWindowHint, Qt::Dialog | Qt::FramelessWindowHint},
        {"stays on top", Qt::Dialog | Qt::WindowStaysOnTopHint, kModalFrame | Qt::WindowStaysOnTopHint},
    };
    for (const Case& c : cases) EXPECT_EQ(ModalFrameFlags(c.given), c.framed) << c.what;
}

TEST(DialogFrames, FrameFitsTheAvailableArea)
{
    const QRect small(0, 0, 1024, 768), large(0, 0, 1280, 1024), panel(0, 30, 1280, 994);
    const QMargins openbox(1, 20, 1, 5);
    struct Case {
        const char* what;
        QRect outer;
        QSize minimum;
        QRect avail;
        QRect fitted;
    };
    const Case cases[] = {
        {"fits as it is", QRect(100, 80, 700, 500), QSize(0, 0), large, QRect(100, 80, 700, 500)},
        // 1300 x 720 inside, centred over a 1280 screen: narrower, from the left edge.
        {"wider than the screen", QRect(-12, 140, 1302, 745), QSize(400, 300), large, QRect(0, 140, 1280, 745)},
        {"wider and higher", QRect(-12, 10, 1302, 745), QSize(400, 300), small, QRect(0, 10, 1024, 745)},
        {"higher than the screen", QRect(50, -20, 900, 900), QSize(400, 300), small, QRect(50, 0, 900, 768)},
        {"sticking out right and below", QRect(900, 700, 300, 200), QSize(0, 0), small, QRect(724, 568, 300, 200)},
        {"under a panel", QRect(10, 0, 500, 300), QSize(0, 0), panel, QRect(10, 30, 500, 300)},
        {"taller than the panel leaves", QRect(10, 0, 500, 1024), QSize(0, 0), panel, QRect(10, 30, 500, 994)},
        // Content that cannot shrink: the top-left stays on the screen, with caption and close box.
        {"minimum beyond the screen", QRect(-50, -10, 1402, 925), QSize(1200, 800), small, QRect(0, 0, 1202, 825)},
    };
    for (const Case& c : cases) {
        const QRect got = FitFrameInside(c.outer, openbox, c.minimum, c.avail);
        EXPECT_EQ(got, c.fitted) << c.what << ": " << got.x() << "," << got.y() << " " << got.width() << "x"
                                 << got.height();
        EXPECT_GE(got.width() - 2, c.minimum.width()) << c.what;
        EXPECT_GE(got.height() - 25, c.minimum.height()) << c.what;
    }
}

class DialogFramesShown : public ::testing::Test {
protected:
    void SetUp() override { InstallDialogFrames(); }
    void TearDown() override { RemoveDialogFrames(); }
};

TEST_F(DialogFramesShown, EveryDialogIsFramedAndTypedBeforeItIsMapped)
{
    CMainFrame main;
    main.show();
    QDialog plain;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Varo"), QStringLiteral("通知"), QMessageBox::Ok, &main);
    QDialog frameless(nullptr, Qt::Dialog | Qt::FramelessWindowHint);
    QDialog tool(&main, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    QMainWindow other;
    struct Case {
        const char* what;
        QWidget* w;
        bool framed;
        bool namedDialog;  // typed a dialog in so many words, not by its flags
    };
    for (const Case& c : {Case{"plain", &plain, true, false}, Case{"message box", &box, true, false},
                          Case{"frameless", &frameless, true, false}, Case{"tool window", &tool, false, true},
                          Case{"main window", &other, false, false}}) {
        c.w->show();
        ASSERT_TRUE(c.w->windowHandle()) << c.what;
        const Qt::WindowFlags f = c.w->windowFlags();
        // No openbox here: a dialog stays a dialog, a tool window is named one.
        EXPECT_FALSE(c.w->testAttribute(Qt::WA_X11NetWmWindowTypeToolBar)) << c.what;
        EXPECT_EQ(c.w->testAttribute(Qt::WA_X11NetWmWindowTypeDialog), c.namedDialog) << c.what;
        // What the window system was told is what the widget holds.
        EXPECT_EQ(c.w->windowHandle()->flags(), f) << c.what;
        if (c.w != &tool) {
            EXPECT_EQ(bool(f & Qt::WindowMinimizeButtonHint), !c.framed) << c.what;
            EXPECT_EQ(bool(f & Qt::WindowMaximizeButtonHint), !c.framed) << c.what;
        }
        c.w->hide();
    }
    EXPECT_EQ(plain.windowFlags(), kModalFrame);
    EXPECT_TRUE(frameless.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(OpenboxManagesWindows());
}

TEST_F(DialogFramesShown, ADialogWithoutOwnerBelongsToTheMainWindow)
{
    CMainFrame main;
    QDialog before;
    before.show();
    // No main window on the screen yet (the start-up windows): none.
    EXPECT_EQ(before.windowHandle()->transientParent(), nullptr);
    before.hide();
    main.show();
    QDialog loose;
    QDialog owned(&main);
    QDialog nested(&owned);
    owned.show();
    for (QDialog* d : {&loose, &owned, &nested}) d->show();
    EXPECT_EQ(loose.windowHandle()->transientParent(), main.windowHandle());
    EXPECT_EQ(owned.windowHandle()->transientParent(), main.windowHandle());
    EXPECT_EQ(nested.windowHandle()->transientParent(), owned.windowHandle());
    EXPECT_EQ(main.windowHandle()->transientParent(), nullptr);
}

TEST_F(DialogFramesShown, ADialogLargerThanTheScreenIsShownWithinIt)
{
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    QDialog wide;
    wide.setMinimumSize(200, 100);
    wide.resize(avail.width() + 300, avail.height() + 200);
    wide.move(avail.x() - 150, avail.y() + 40);
    wide.show();
    QApplication::processEvents();  // the window system's report of the new place
    const QRect f = wide.frameGeometry();
    EXPECT_TRUE(avail.contains(f)) << f.x() << "," << f.y() << " " << f.width() << "x" << f.height() << " in "
                                   << avail.width() << "x" << avail.height() << " frame "
                                   << wide.windowHandle()->frameMargins().top();
    // One that fits keeps its size and place.
    QDialog small;
    small.resize(300, 200);
    small.move(avail.x() + 20, avail.y() + 30);
    small.show();
    QApplication::processEvents();
    EXPECT_EQ(small.size(), QSize(300, 200));
    EXPECT_EQ(small.pos(), QPoint(avail.x() + 20, avail.y() + 30));
}

// A window the program puts at a point keeps its size and has its frame's corner there, moved
// in where it would stick out of the available area.
TEST_F(DialogFramesShown, AWindowPutAtAPointStaysWithinTheScreen)
{
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* what;
        QPoint at;
        bool right;   // moved in to the right edge
        bool bottom;  // moved in to the bottom edge
    };
    const Case cases[] = {
        {"fits", avail.topLeft() + QPoint(40, 60), false, false},
        {"beyond the right edge", QPoint(avail.right() - 100, avail.top() + 10), true, false},
        {"beyond the bottom-right corner", avail.bottomRight() - QPoint(50, 20), true, true},
    };
    for (const Case& c : cases) {
        QDialog d;
        d.setFixedSize(300, 200);
        PlaceFrameAt(d, c.at);
        d.show();
        QApplication::processEvents();
        const QRect f = d.frameGeometry();
        EXPECT_EQ(d.size(), QSize(300, 200)) << c.what;
        EXPECT_TRUE(avail.contains(f)) << c.what << ": " << f.x() << "," << f.y() << " " << f.width() << "x" << f.height();
        EXPECT_EQ(f.x(), c.right ? avail.right() - f.width() + 1 : c.at.x()) << c.what;
        EXPECT_EQ(f.y(), c.bottom ? avail.bottom() - f.height() + 1 : c.at.y()) << c.what;
    }
}

}  // namespace
