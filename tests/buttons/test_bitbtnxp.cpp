// SPDX-License-Identifier: GPL-3.0-or-later
// TBitBtnXP: kinds and their storage rules, property setters, clicks, the
// active-button notification, and the drawing with and without visual styles.

#include "buttons/ButtonsXP.h"
#include "support/QtTestApp.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tallora;

namespace {

// Distinct colours for the roles the classic look uses.
const QRgb kFace = qRgb(212, 208, 200);
const QRgb kHighlight = qRgb(255, 255, 250);
const QRgb kShadow = qRgb(128, 120, 110);
const QRgb kFrame = qRgb(10, 20, 30); // window frame and dark shadow
// Not in the application palette set below, so a button can only get this colour from a parent
// that has it.
const QRgb kApricot = qRgb(255, 204, 153);

// This call runs during static initialisation, so the style and palette are handed over as a
// callback. Setting both here keeps the expected pixels independent of the desktop's own theme.
const auto* const kEnv = test::AddQtTestApp<QApplication>({.name = "test_bitbtnxp", .afterStart = [] {
                                                               QApplication::setStyle(QStyleFactory::create("fusion"));
                                                               QPalette pal = QApplication::palette();
                                                               pal.setColor(QPalette::Button, QColor(kFace));
                                                               pal.setColor(QPalette::Window, QColor(kFace));
                                                               pal.setColor(QPalette::Light, QColor(kHighlight));
                                                               pal.setColor(QPalette::Dark, QColor(kShadow));
                                                               pal.setColor(QPalette::Shadow, QColor(kFrame));
                                                               QApplication::setPalette(pal);
                                                           }});

// Every test runs against the recording service; themed or not as it sets.
class Button : public ::testing::Test {
protected:
    // The service that was installed before is kept so that TearDown can put it back. A button
    // local to a test body is destroyed before TearDown, so its closing call still reaches styles.
    void SetUp() override { previous_ = ReplaceVisualStyles(&styles); }
    void TearDown() override { ReplaceVisualStyles(previous_); }

    // Paints the button into an image of its size, as a draw request with the state.
    QImage Paint(TBitBtnXP& b, unsigned itemState, QRgb ground = qRgb(1, 2, 3))
    {
        QImage img(b.size(), QImage::Format_RGB32);
        // The default ground matches none of the expected colours, so a pixel the button leaves
        // unpainted shows up as a mismatch.
        img.fill(ground);
        QPainter p(&img);
        // Pressed and focused come from the request alone, so a button can be drawn in either
        // state without being shown or having the focus.
        b.PaintButton(TDrawItem{&p, itemState});
        return img;
    }

    // GoogleTest builds a new fixture for each test, so the recorded calls and settings never
    // carry over.
    TRecordingVisualStyles styles;

private:
    IVisualStyles* previous_ = nullptr;
};

// click() runs the handlers before it returns, so the count is final without an event loop. A
// result of 0 means the button dealt with the click itself, as bkClose does with a form and bkHelp
// with a help context.
int Clicks(TBitBtnXP& b)
{
    int n = 0;
    QObject::connect(&b, &TBitBtnXP::OnClick, [&n] { ++n; });
    b.click();
    return n;
}

// --- kinds ---

struct KindCase {
    TBitBtnXPKind kind;
    const char* caption;
    int modalResult;
    bool isDefault;
    bool cancel;
    int glyphHeight;
};

// Deriving from Button gives the parameterised tests the recording service too.
class KindAtRunTime : public Button, public ::testing::WithParamInterface<KindCase> {};

TEST_P(KindAtRunTime, BringsCaptionRolesModalResultAndGlyph)
{
    const KindCase& c = GetParam();
    TBitBtnXP b;
    b.setText(QStringLiteral("Zahlen addieren..."));
    // Both roles start as the opposite of what the kind brings, so a SetKind that leaves one alone
    // fails. For bkYes, Cancel is true and Default false before the call, and the other way round
    // after it.
    b.SetCancel(!c.cancel);
    b.SetDefault(!c.isDefault);
    b.SetKind(c.kind);
    EXPECT_EQ(b.text(), QString::fromLatin1(c.caption));
    EXPECT_EQ(b.Default(), c.isDefault);
    EXPECT_EQ(b.Cancel(), c.cancel);
    EXPECT_EQ(b.ModalResult(), c.modalResult);
    EXPECT_EQ(b.NumGlyphs(), 2);
    // Two images of 18 pixels side by side.
    EXPECT_EQ(b.Glyph().Width(), 36);
    EXPECT_EQ(b.Glyph().Height(), c.glyphHeight);
    EXPECT_EQ(b.Glyph().Pixel(0, c.glyphHeight - 1), KindGlyph(c.kind)->Pixel(0, c.glyphHeight - 1));
    EXPECT_FALSE(b.GlyphModified());
    EXPECT_EQ(b.Kind(), c.kind);
    EXPECT_FALSE(b.IsCaptionCustom());
}

// bkCustom is left out: choosing it keeps caption, roles and glyph as they are, so it has nothing
// to bring. The modal results are written as plain numbers, so a changed constant fails here.
INSTANTIATE_TEST_SUITE_P(
    Kinds, KindAtRunTime,
    ::testing::Values(KindCase{bkOK, "OK", 1, true, false, 18}, KindCase{bkCancel, "Cancel", 2, false, true, 18},
                      KindCase{bkHelp, "&Help", 0, false, false, 18}, KindCase{bkYes, "&Yes", 6, true, false, 18},
                      KindCase{bkNo, "&No", 7, false, true, 18}, KindCase{bkClose, "&Close", 0, false, false, 18},
                      KindCase{bkAbort, "Abort", 3, false, false, 18}, KindCase{bkRetry, "&Retry", 4, false, false, 18},
                      KindCase{bkIgnore, "&Ignore", 5, false, false, 18},
                      KindCase{bkAll, "&All", 8, false, false, 19}));

// The classic drawing tests rely on this size: in a button that is not resized, (74, 24) is the
// last pixel.
TEST_F(Button, StartsWithThePlatformSizeAndTheDefaults)
{
    TBitBtnXP b;
    EXPECT_EQ(b.size(), QSize(75, 25));
    EXPECT_EQ(b.Kind(), bkCustom);
    EXPECT_EQ(b.Layout(), blGlyphLeft);
    EXPECT_EQ(b.Spacing(), 4);
    EXPECT_EQ(b.Margin(), -1);
    EXPECT_EQ(b.Style(), bsAutoDetect);
    EXPECT_EQ(b.NumGlyphs(), 1);
    EXPECT_TRUE(b.Glyph().Empty());
    EXPECT_FALSE(b.IsActiveButton());
    EXPECT_EQ(b.ModalResult(), mrNone);
    EXPECT_TRUE(b.focusPolicy() & Qt::TabFocus);
}

TEST_F(Button, TheKindSetterKeepsACaptionThatCameFirstOnlyWhileLoading)
{
    struct Case {
        bool loading;
        const char* caption;
        TBitBtnXPKind kind;
        const char* shown;
    };
    // Only a caption set earlier during loading survives the kind. An empty one is filled from the
    // kind even then, as the second case shows with "OK".
    for (const Case& c : {Case{true, "Beenden", bkCancel, "Beenden"}, Case{true, "", bkOK, "OK"},
                          Case{false, "Beenden", bkCancel, "Cancel"}, Case{false, "", bkOK, "OK"}}) {
        std::unique_ptr<TBitBtnXP> b;
        {
            // The loading state lasts as long as this object. It has to exist before the button is
            // built, and it ends with the block, before the checks.
            std::optional<TLayoutLoading> loading;
            if (c.loading)
                loading.emplace();
            b = std::make_unique<TBitBtnXP>();
            b->setText(QString::fromLatin1(c.caption));
            b->setProperty("kind", QVariant::fromValue(c.kind));
        }
        EXPECT_EQ(b->text(), QString::fromLatin1(c.shown)) << c.loading << c.caption;
        EXPECT_EQ(b->ModalResult(), KindInfo(c.kind).ModalResult);
        EXPECT_EQ(b->NumGlyphs(), 2);
        // "Beenden" differs from the bkCancel text and counts as custom; "OK" equals the bkOK text
        // and does not.
        EXPECT_EQ(b->IsCaptionCustom(), QString::fromLatin1(c.shown) != KindCaption(c.kind));
    }
    // A button made outside a layout is not being loaded, even inside another's loading.
    TBitBtnXP outside;
    outside.setText(QStringLiteral("Beenden"));
    TLayoutLoading loading;
    outside.SetKind(bkCancel);
    EXPECT_EQ(outside.text(), QStringLiteral("Cancel"));
}

// Reading Kind() has a side effect: while a role differs from the kind's own value, the read
// itself makes the kind bkCustom, and putting the role back does not undo that. bkYes has modal
// result 6. Set 1, read, set 6 again, and the kind stays custom; without the read it is still
// bkYes.
TEST_F(Button, TheKindTurnsCustomForGoodOnlyWhenReadWhileARoleDiffers)
{
    struct Case {
        const char* name;
        std::function<void(TBitBtnXP&)> change, changeBack;
        bool readBetween;
        TBitBtnXPKind expected;
    };
    // The returned closures hold v by value, because they run long after the factory call has
    // ended.
    auto mr = [](int v) { return [v](TBitBtnXP& b) { b.SetModalResult(v); }; };
    auto def = [](bool v) { return [v](TBitBtnXP& b) { b.SetDefault(v); }; };
    auto can = [](bool v) { return [v](TBitBtnXP& b) { b.SetCancel(v); }; };
    const Case cases[] = {
        {"modal result, read", mr(1), mr(6), true, bkCustom},
        {"modal result, no read", mr(1), mr(6), false, bkYes},
        {"default, read", def(false), def(true), true, bkCustom},
        {"default, no read", def(false), def(true), false, bkYes},
        {"cancel, read", can(true), can(false), true, bkCustom},
        {"cancel, no read", can(true), can(false), false, bkYes},
    };
    for (const Case& c : cases) {
        TBitBtnXP b;
        b.SetKind(bkYes);
        c.change(b);
        if (c.readBetween) {
            EXPECT_EQ(b.Kind(), bkCustom) << c.name;
        }
        c.changeBack(b);
        // The role is back at the kind's value here, so this read changes nothing and only shows
        // what the earlier one left behind.
        EXPECT_EQ(b.Kind(), c.expected) << c.name;
        EXPECT_EQ(b.IsKindCustom(), c.expected == bkCustom) << c.name;
    }
}

TEST_F(Button, SettingTheGlyphMakesTheKindCustomAndCustomKeepsEverything)
{
    TBitBtnXP b;
    b.SetKind(bkOK);
    TBitmap own(16, 16);
    // A glyph set from outside marks the button as modified, and that alone makes the kind custom.
    // The caption stays, but is now compared with the empty text of bkCustom.
    b.SetGlyph(&own);
    EXPECT_TRUE(b.GlyphModified());
    EXPECT_EQ(b.Kind(), bkCustom);
    EXPECT_EQ(b.Glyph().Width(), 16);
    EXPECT_EQ(b.text(), QStringLiteral("OK"));
    EXPECT_TRUE(b.IsCaptionCustom()); // "OK" is no longer the kind's text

    TBitBtnXP c;
    c.SetKind(bkCancel);
    c.SetKind(bkCustom);
    EXPECT_EQ(c.text(), QStringLiteral("Cancel"));
    EXPECT_EQ(c.Glyph().Width(), 36);
    EXPECT_TRUE(c.Cancel());
    EXPECT_EQ(c.ModalResult(), mrCancel);

    // A new kind clears the modification.
    b.SetKind(bkNo);
    EXPECT_FALSE(b.GlyphModified());
    EXPECT_EQ(b.Kind(), bkNo);
}

// The comparison is case sensitive and includes the mnemonic mark, so "ok" and "Help" are custom
// for bkOK and bkHelp. The text of bkCustom is empty, so there any caption but the empty one is
// custom.
TEST_F(Button, TheCaptionIsCustomUnlessItEqualsTheKindTextExactly)
{
    struct Case {
        TBitBtnXPKind kind;
        const char* caption;
        bool custom;
    };
    for (const Case& c : {Case{bkCustom, "", false}, Case{bkCustom, "Beenden", true}, Case{bkOK, "OK", false},
                          Case{bkOK, "ok", true}, Case{bkHelp, "Help", true}, Case{bkHelp, "&Help", false}}) {
        TBitBtnXP b;
        b.SetKind(c.kind);
        // The caption has to follow the kind, since SetKind would replace it.
        b.setText(QString::fromLatin1(c.caption));
        EXPECT_EQ(b.IsCaptionCustom(), c.custom) << int(c.kind) << " " << c.caption;
    }
}

TEST_F(Button, PropertySettersKeepTheirLimits)
{
    TBitBtnXP b;
    b.SetMargin(-2);
    EXPECT_EQ(b.Margin(), -1);
    // From -1 alone, ignoring -2 and raising it to -1 look the same. Starting from 3 tells them
    // apart: 3 stays, so a value below -1 is ignored.
    b.SetMargin(3);
    b.SetMargin(-2);
    EXPECT_EQ(b.Margin(), 3);
    b.SetMargin(-1);
    EXPECT_EQ(b.Margin(), -1);
    // Unlike the margin, the spacing has no lower limit at -1.
    b.SetSpacing(-5);
    EXPECT_EQ(b.Spacing(), -5);

    // The number of images is worked out from the strip when the glyph is set: 64 / 16 = 4.
    TBitmap strip(64, 16);
    b.SetGlyph(&strip);
    EXPECT_EQ(b.NumGlyphs(), 4);
    b.SetNumGlyphs(2);
    EXPECT_EQ(b.NumGlyphs(), 2);
    // The count was 2 before, so the 4 shows that 7 is cut down to the upper limit. The 0 that
    // follows leaves the count at 4.
    b.SetNumGlyphs(7);
    EXPECT_EQ(b.NumGlyphs(), 4);
    b.SetNumGlyphs(0);
    EXPECT_EQ(b.NumGlyphs(), 4);

    // Through the Qt properties, as a layout sets them.
    b.setProperty("glyphLayout", int(blGlyphTop));
    b.setProperty("buttonStyle", QVariant::fromValue(bsWin31));
    EXPECT_EQ(b.Layout(), blGlyphTop);
    EXPECT_EQ(b.Style(), bsWin31);
    b.setProperty("default", true); // the button's own role, not only the push button's
    b.setProperty("cancel", true);
    b.setProperty("modalResult", mrRetry);
    EXPECT_TRUE(b.Default());
    EXPECT_TRUE(b.isDefault());
    EXPECT_TRUE(b.Cancel());
    EXPECT_EQ(b.ModalResult(), mrRetry);
    b.setProperty("glyphResource", QStringLiteral(":/glyphs/GLOBE.dib"));
    EXPECT_EQ(b.Glyph().Width(), 32);
    EXPECT_EQ(b.NumGlyphs(), 2);
    EXPECT_THROW(b.SetGlyphResource(QStringLiteral(":/glyphs/MISSING.dib")), TBitmapError);
    // A cast can turn any number into a kind, so SetKind has to reject 11 itself; it throws.
    EXPECT_THROW(b.SetKind(TBitBtnXPKind(11)), std::out_of_range);
}

// --- clicks ---

TEST_F(Button, CloseKindClosesItsFormWithoutOnClick)
{
    QWidget form;
    auto* b = new TBitBtnXP(&form);
    b->SetKind(bkClose);
    form.show();
    ASSERT_TRUE(form.isVisible());
    // Closing the form takes the place of OnClick, so the handler does not run.
    EXPECT_EQ(Clicks(*b), 0);
    EXPECT_FALSE(form.isVisible());

    TBitBtnXP alone; // no form: an ordinary click
    alone.SetKind(bkClose);
    EXPECT_EQ(Clicks(alone), 1);
}

// The search starts at the button and climbs from parent to parent until a help context is found.
// Here inner has none and panel has 120, so the form's 7 is never reached.
TEST_F(Button, HelpKindShowsTheFirstHelpContextUpTheParentChain)
{
    std::vector<int> shown;
    SetHelpContextHandler([&](int context) { shown.push_back(context); });
    QWidget form;
    form.setProperty("helpContext", 7);
    auto* panel = new QWidget(&form);
    panel->setProperty("helpContext", 120);
    auto* inner = new QWidget(panel);
    auto* b = new TBitBtnXP(inner);
    b->SetKind(bkHelp);
    EXPECT_EQ(Clicks(*b), 0);
    EXPECT_EQ(shown, std::vector<int>{120});

    b->SetHelpContext(5); // the button itself comes first
    b->click();
    EXPECT_EQ(shown, (std::vector<int>{120, 5}));

    TBitBtnXP none; // no context anywhere: an ordinary button
    none.SetKind(bkHelp);
    EXPECT_EQ(Clicks(none), 1);
    EXPECT_EQ(shown.size(), 2u);
    // The handler outlives the button and refers to the local vector, so it has to be removed
    // before the test ends.
    SetHelpContextHandler(nullptr);
}

TEST_F(Button, AClickSetsTheModalResultOfItsDialogThenRunsOnClick)
{
    QDialog dialog;
    auto* ok = new TBitBtnXP(&dialog);
    ok->SetKind(bkOK);
    bool resultSetBeforeOnClick = false;
    // exec() resets the result to 0 when it starts, so mrOk can only be seen here if the click
    // stored it before OnClick ran.
    QObject::connect(ok, &TBitBtnXP::OnClick, [&] { resultSetBeforeOnClick = dialog.result() == mrOk; });
    // exec() blocks in its own event loop, so the click is queued beforehand and delivered once
    // that loop runs.
    QTimer::singleShot(0, ok, [ok] { QTest::mouseClick(ok, Qt::LeftButton); });
    EXPECT_EQ(dialog.exec(), mrOk);
    EXPECT_TRUE(resultSetBeforeOnClick);

    auto* all = new TBitBtnXP(&dialog);
    all->SetKind(bkAll);
    QTimer::singleShot(0, all, [all] { all->click(); });
    // The result is 8 here, so it is not limited to QDialog's own Accepted and Rejected.
    EXPECT_EQ(dialog.exec(), mrAll);
}

// Qt reports the second press of a quick pair as MouseButtonDblClick instead of MouseButtonPress.
// The button has to treat it as a press: accept it and go down, so that the following release
// gives the second click.
TEST_F(Button, ADoubleClickGivesTwoClicks)
{
    QWidget form;
    auto* b = new TBitBtnXP(&form);
    form.show();
    int clicks = 0;
    QObject::connect(b, &TBitBtnXP::OnClick, [&] { ++clicks; });
    const QPointF at(10, 10);
    auto send = [&](QEvent::Type type) {
        // The buttons argument names what is still held after the event: nothing after a release,
        // the left button otherwise.
        QMouseEvent e(type, at, b->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(b, &e);
        return e.isAccepted();
    };
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    EXPECT_TRUE(send(QEvent::MouseButtonDblClick));
    EXPECT_TRUE(b->isDown());
    send(QEvent::MouseButtonRelease);
    EXPECT_EQ(clicks, 2);
}

// A keyClick is a press and a release. If Enter acted on both, or in both the button and its base
// class, the count would exceed 3.
TEST_F(Button, EnterPressesTheFocusedButtonOnce)
{
    QWidget form;
    auto* b = new TBitBtnXP(&form);
    int clicks = 0;
    QObject::connect(b, &TBitBtnXP::OnClick, [&] { ++clicks; });
    QTest::keyClick(b, Qt::Key_Return);
    QTest::keyClick(b, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(b, Qt::Key_Space);
    EXPECT_EQ(clicks, 3);
}

// --- the active button ---

TEST_F(Button, TheActiveButtonIsTheFocusedPushButtonElseTheDefaultOne)
{
    QWidget form;
    auto* edit = new QLineEdit(&form);
    auto* first = new TBitBtnXP(&form);
    auto* second = new TBitBtnXP(&form);
    second->SetDefault(true);
    form.show();
    QApplication::setActiveWindow(&form);
    // Keyboard focus needs an active window, so the focus moves below must wait for the
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    edit->setFocus();
    // The edit field has the focus but is no push button, so the active role falls to the default
    // button.
    EXPECT_FALSE(first->IsActiveButton());
    EXPECT_TRUE(second->IsActiveButton());

    first->setFocus();
    EXPECT_TRUE(first->IsActiveButton());
    EXPECT_FALSE(second->IsActiveButton());

    edit->setFocus();
    second->SetDefault(false); // the form works out its active button again
    EXPECT_FALSE(first->IsActiveButton());
    EXPECT_FALSE(second->IsActiveButton());
    // The focus is still in the edit field, so the new default button becomes active straight
    // away.
    first->SetDefault(true);
    EXPECT_TRUE(first->IsActiveButton());
}

TEST_F(Button, TheActiveButtonNotificationRepaintsAtOnce)
{
    struct Counter : TBitBtnXP {
        int paints = 0;
        void paintEvent(QPaintEvent* e) override
        {
            ++paints;
            TBitBtnXP::paintEvent(e);
        }
    };
    QWidget form;
    // Counter has no constructor that takes a parent; setParent puts it on the form, which then
    // owns it.
    auto* b = new Counter;
    b->setParent(&form);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Pending paint events are worked off first, so that they do not count as repaints caused by
    // the notification.
    QApplication::processEvents();
    const int before = b->paints;
    // The opposite of the present state makes the first call a real change. The second call passes
    // the same value and must not repaint.
    const bool flipped = !b->IsActiveButton();
    b->NotifyActiveButton(flipped);
    EXPECT_EQ(b->paints, before + 1); // no event loop turn in between
    b->NotifyActiveButton(flipped);
    EXPECT_EQ(b->paints, before + 1);
}

// --- drawing with visual styles ---

TEST_F(Button, OpensTheThemeOnceAtConstructionAndClosesItAtDestruction)
{
    {
        TBitBtnXP b;
        EXPECT_EQ(b.ThemeHandle(), styles.HandleToOpen);
        ASSERT_EQ(styles.CountOf(TRecordingVisualStyles::ckOpen), 1);
        const auto open = std::find_if(styles.Calls.begin(), styles.Calls.end(),
                                       [](const auto& c) { return c.Kind == TRecordingVisualStyles::ckOpen; });
        EXPECT_EQ(open->ClassList, u"BUTTON");
        EXPECT_FALSE(open->HadWindow);
        // Painting in two states must reuse the handle from construction, so the number of
        // openings stays at 1.
        Paint(b, 0);
        Paint(b, ODS_SELECTED);
        EXPECT_EQ(styles.CountOf(TRecordingVisualStyles::ckOpen), 1);
        EXPECT_EQ(styles.CountOf(TRecordingVisualStyles::ckClose), 0);
    }
    // The button died at the end of the block. Its closing must be the last call recorded and
    // carry the handle that was opened.
    ASSERT_EQ(styles.CountOf(TRecordingVisualStyles::ckClose), 1);
    EXPECT_EQ(styles.Calls.back().Kind, TRecordingVisualStyles::ckClose);
    EXPECT_EQ(styles.Calls.back().Theme, styles.HandleToOpen);
}

struct StyleCase {
    const char* name;
    unsigned itemState;
    bool enabled;
    bool active;
    // The state number expected in the draw call. Disabled (4) wins over active, pressed (3) wins
    // over focused, and either focused or active alone gives 1; what is left is 0.
    int state;
};

class ThemedPaint : public Button, public ::testing::WithParamInterface<StyleCase> {};

TEST_P(ThemedPaint, DrawsOneBackgroundWithPartOneAndTheStateNumber)
{
    const StyleCase& c = GetParam();
    TBitBtnXP b;
    b.resize(80, 30);
    b.setText(QStringLiteral("Über"));
    b.setEnabled(c.enabled);
    b.NotifyActiveButton(c.active);
    // Construction has already recorded the opening of the theme; from here on the list holds only
    // what the painting does.
    styles.Calls.clear();
    // The widget's enabled flag and the disabled bit of the request are kept in step.
    Paint(b, c.itemState | (c.enabled ? 0u : ODS_DISABLED));
    const auto draws = styles.DrawCalls();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Theme, styles.HandleToOpen);
    EXPECT_EQ(draws[0].Part, 1);
    EXPECT_EQ(draws[0].State, c.state);
    EXPECT_EQ(draws[0].Rect, Rect(0, 0, 80, 30)); // no window-frame border with visual styles
    EXPECT_FALSE(draws[0].HadClip);
}

INSTANTIATE_TEST_SUITE_P(
    States, ThemedPaint,
    ::testing::Values(StyleCase{"Plain", 0, true, false, 0}, StyleCase{"Focused", ODS_FOCUS, true, false, 1},
                      StyleCase{"Active", 0, true, true, 1}, StyleCase{"Pressed", ODS_SELECTED, true, false, 3},
                      StyleCase{"PressedAndFocused", ODS_SELECTED | ODS_FOCUS, true, true, 3},
                      StyleCase{"Disabled", 0, false, false, 4}, StyleCase{"DisabledButActive", 0, false, true, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// The OnDraw callback runs at the moment the themed face is asked for, so the pixels it reads are
// what was painted before the face. Two opposite corners and the centre of the 169 x 25 button
// stand for the whole ground.
TEST_F(Button, FillsTheGroundInTheParentsColourBeforeTheFace)
{
    QWidget panel;
    QPalette apricot = panel.palette();
    apricot.setColor(QPalette::Window, QColor(kApricot));
    panel.setPalette(apricot);
    auto* b = new TBitBtnXP(&panel);
    b->resize(169, 25);
    std::vector<QRgb> seen;
    styles.OnDraw = [&](QPainter& dc, const TRecordingVisualStyles::TCall&) {
        // The cast holds because Paint always draws on a QImage and this button is never shown.
        const QImage* img = static_cast<const QImage*>(dc.device());
        seen = {img->pixel(0, 0), img->pixel(168, 24), img->pixel(84, 12)};
    };
    Paint(*b, 0);
    EXPECT_EQ(seen, (std::vector<QRgb>(3, kApricot | 0xFF000000u)));
}

// The bounding box of the pixels of one colour.
QRect Extent(const QImage& img, QRgb colour)
{
    // A null rectangle united with another gives the other, so the box grows from the first match
    // and stays empty when the colour does not occur.
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) | 0xFF000000u) == (colour | 0xFF000000u))
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST_F(Button, APressedButtonMovesGlyphAndCaptionOnePixelRightAndDown)
{
    for (bool themed : {true, false}) {
        styles.AppThemed = themed;
        TBitBtnXP b;
        TBitmap glyph(10, 10);
        // RGB() keeps red in the low byte and qRgb() keeps blue there, but both lines name the
        // same pure blue, which no palette role set above uses. Extent therefore finds the glyph
        // alone.
        glyph.Canvas().Brush.Color = RGB(0, 0, 255);
        glyph.Canvas().FillRect(Rect(0, 0, 10, 10));
        glyph.SetPixel(0, 9, clOlive); // bottom-left: transparent
        b.SetGlyph(&glyph);
        b.setText(QStringLiteral("Ok"));
        // The transparent corner does not shrink the box, because the rest of column 0 and row 9
        // is still blue.
        const QRect up = Extent(Paint(b, 0), qRgb(0, 0, 255));
        const QRect down = Extent(Paint(b, ODS_SELECTED), qRgb(0, 0, 255));
        ASSERT_FALSE(up.isEmpty());
        EXPECT_EQ(down, up.translated(1, 1)) << "themed " << themed;
    }
}

TEST_F(Button, TheFocusRectangleLiesFourPixelsInsideWhenActiveAndFocused)
{
    TBitBtnXP b;
    b.resize(40, 20);
    styles.OnDraw = [](QPainter& dc, const TRecordingVisualStyles::TCall& call) {
        dc.fillRect(call.Rect.ToQRect(), QColor(kFace));
    };
    // Each colour bit is flipped and the alpha put back: 0xFFD4D0C8 becomes 0xFF2B2F37.
    const QRgb inverted = ~kFace | 0xFF000000u;
    struct Case {
        bool active;
        unsigned state;
        bool drawn;
    };
    // Being active and being focused are both needed; either one alone draws no rectangle.
    for (const Case& c : {Case{true, ODS_FOCUS, true}, Case{false, ODS_FOCUS, false}, Case{true, 0, false}}) {
        b.NotifyActiveButton(c.active);
        const QImage img = Paint(b, c.state);
        // In a button of 40 x 20 the corners lie at (4, 4) and (40 - 1 - 4, 20 - 1 - 4) = (35,
        // 15). Dots fall where x + y is even, so 8 and 50 are dots and (5, 4) with 9 is a gap.
        EXPECT_EQ(img.pixel(4, 4) == inverted, c.drawn) << c.active << c.state;
        EXPECT_EQ(img.pixel(35, 15) == inverted, c.drawn); // (35 + 15) even: a dot
        EXPECT_NE(img.pixel(5, 4), inverted);              // the gap between two dots
        // The sums 6 and 10 are even too, so a rectangle one pixel larger or smaller would put a
        // dot at one of these points.
        EXPECT_NE(img.pixel(3, 3), inverted);
        EXPECT_NE(img.pixel(5, 5), inverted);
    }
}

// The handle is fetched at construction only, while the question whether styles are on is asked
// again when painting. A button built with styles off therefore keeps 0 and passes it on once they
// are on.
TEST_F(Button, AHandleOfZeroIsStillUsedWhenStylesComeOnLater)
{
    styles.AppThemed = false;
    TBitBtnXP b;
    EXPECT_EQ(b.ThemeHandle(), 0u);
    EXPECT_EQ(styles.CountOf(TRecordingVisualStyles::ckOpen), 0);
    styles.AppThemed = true;
    b.setText(QStringLiteral("X"));
    Paint(b, 0);
    const auto draws = styles.DrawCalls();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Theme, 0u);
}

// --- the classic look ---

class ClassicPaint : public Button {
protected:
    void SetUp() override
    {
        // The base class installs the service first. Styles are then switched off before a test
        // builds its button.
        Button::SetUp();
        styles.AppThemed = false;
    }
    // The alpha byte is forced to 0xFF so that comparisons depend on the colour alone.
    static QRgb At(const QImage& img, int x, int y) { return img.pixel(x, y) | 0xFF000000u; }
};

TEST_F(ClassicPaint, ThePlainButtonIsTheRaisedFaceToTheEdge)
{
    TBitBtnXP b;
    const QImage img = Paint(b, 0);
    EXPECT_EQ(styles.CountOf(TRecordingVisualStyles::ckDraw), 0);
    EXPECT_EQ(At(img, 0, 0), kHighlight | 0xFF000000u);
    // The raised edge is two pixels thick at the bottom right: dark shadow outside at (74, 24),
    // shadow next to it at (73, 23).
    EXPECT_EQ(At(img, 74, 24), kFrame | 0xFF000000u);
    EXPECT_EQ(At(img, 73, 23), kShadow | 0xFF000000u);
    EXPECT_EQ(At(img, 37, 12), kFace | 0xFF000000u);
}

TEST_F(ClassicPaint, TheActiveOrFocusedButtonGetsAWindowFrameBorderAroundTheFace)
{
    // Either condition alone is enough for the border, so each is tried without the other.
    for (auto [active, state] : {std::pair{true, 0u}, std::pair{false, ODS_FOCUS}}) {
        TBitBtnXP b;
        b.NotifyActiveButton(active);
        const QImage img = Paint(b, state);
        for (auto [x, y] : {std::pair{0, 0}, std::pair{74, 0}, std::pair{0, 24}, std::pair{74, 24}, std::pair{37, 0},
                            std::pair{0, 12}})
            EXPECT_EQ(At(img, x, y), kFrame | 0xFF000000u) << x << "," << y;
        EXPECT_EQ(At(img, 1, 1), kHighlight | 0xFF000000u); // the raised face, one pixel in
        // The border moves the whole edge in by one pixel: what the plain button has at (74, 24)
        // and (73, 23) is now at (73, 23) and (72, 22).
        EXPECT_EQ(At(img, 73, 23), kFrame | 0xFF000000u);   // its dark-shadow corner
        EXPECT_EQ(At(img, 72, 22), kShadow | 0xFF000000u);
    }
}

TEST_F(ClassicPaint, APressedButtonIsAFlatFaceWithAShadowOutlineInsideTheBorder)
{
    TBitBtnXP b;
    b.NotifyActiveButton(true);
    const QImage img = Paint(b, ODS_SELECTED | ODS_FOCUS);
    EXPECT_EQ(At(img, 0, 0), kFrame | 0xFF000000u);
    // With the one-pixel border the outline runs from (1, 1) to (73, 23), in the same colour on
    // all four sides, so the raised light and dark edges are gone.
    for (auto [x, y] : {std::pair{1, 1}, std::pair{73, 1}, std::pair{1, 23}, std::pair{73, 23}, std::pair{37, 1}})
        EXPECT_EQ(At(img, x, y), kShadow | 0xFF000000u) << x << "," << y;
    for (auto [x, y] : {std::pair{2, 2}, std::pair{72, 22}, std::pair{37, 12}})
        EXPECT_EQ(At(img, x, y), kFace | 0xFF000000u) << x << "," << y;

    TBitBtnXP plain; // neither active nor focused: the outline at the very edge
    const QImage flat = Paint(plain, ODS_SELECTED);
    EXPECT_EQ(At(flat, 0, 0), kShadow | 0xFF000000u);
    EXPECT_EQ(At(flat, 74, 24), kShadow | 0xFF000000u);
    EXPECT_EQ(At(flat, 1, 1), kFace | 0xFF000000u);
}

TEST_F(Button, WithoutTheServiceTheClassicLookIsDrawn)
{
    // The service goes before the button is built, so the constructor has nothing to open a theme
    // with. TearDown puts the earlier service back as usual.
    ReplaceVisualStyles(nullptr);
    TBitBtnXP b;
    EXPECT_EQ(b.ThemeHandle(), 0u);
    const QImage img = Paint(b, 0);
    EXPECT_EQ(img.pixel(0, 0) | 0xFF000000u, kHighlight | 0xFF000000u);
    EXPECT_TRUE(styles.Calls.empty());
}

// --- action images ---

TEST_F(Button, CopyActionImageDrawsTheImageOnFuchsiaAndKeepsTheKind)
{
    TImageList images(16, 16);
    TBitmap picture(16, 16);
    picture.Canvas().Brush.Color = clRed;
    picture.Canvas().FillRect(Rect(0, 0, 16, 16));
    picture.SetPixel(0, 15, clWhite); // the mask colour: this corner stays free
    images.AddMasked(picture, clWhite);

    TBitBtnXP b;
    b.SetKind(bkOK);
    // Empties the bitmap in place instead of through SetGlyph, so the button does not count as
    // modified and has room for the action's image.
    b.Glyph().Assign(nullptr);
    b.CopyActionImage(images, 0);
    EXPECT_EQ(b.Glyph().Width(), 16);
    EXPECT_EQ(b.Glyph().Height(), 16);
    // The masked corner lets the fuchsia ground through. Being the bottom-left pixel, it also
    // gives the glyph its transparent colour.
    EXPECT_EQ(b.Glyph().Pixel(0, 15), clFuchsia);
    EXPECT_EQ(b.Glyph().Pixel(5, 5), clRed);
    EXPECT_EQ(b.Glyph().TransparentColor(), clFuchsia);
    // Copying an action's image does not count as a change of glyph, unlike SetGlyph.
    EXPECT_FALSE(b.GlyphModified());

    struct Case {
        int index;
        bool ownGlyph;
        bool copied;
    };
    // The list holds one image, so index 0 is valid, 1 is past the end and -1 names none. In the
    // last case the index is valid, but the button's own glyph is kept.
    for (const Case& c : {Case{0, false, true}, Case{1, false, false}, Case{-1, false, false}, Case{0, true, false}}) {
        TCustomAction action(QStringLiteral("Öffnen"));
        action.Images = &images;
        action.ImageIndex = c.index;
        TBitBtnXP linked;
        TBitmap own(8, 8);
        if (c.ownGlyph)
            linked.SetGlyph(&own);
        linked.SetAction(&action);
        EXPECT_EQ(linked.text(), QStringLiteral("Öffnen"));
        // The width tells the outcomes apart: 16 for the copied image, 8 for the button's own
        // glyph, 0 for no glyph. The caption above is taken from the action in each case.
        EXPECT_EQ(linked.Glyph().Width(), c.copied ? 16 : c.ownGlyph ? 8 : 0) << c.index << c.ownGlyph;
        linked.SetAction(nullptr);
    }
}

} // namespace
