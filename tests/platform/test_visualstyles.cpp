// SPDX-License-Identifier: GPL-3.0-or-later
// The visual-style service on QStyle, the "in use" test and the recording double.

#include "platform/VisualStyles.h"
#include "support/QtTestApp.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <gtest/gtest.h>

using namespace tallora;

namespace {

// Exercises the QStyle-backed theme service by installing a Qt style, opening a theme handle,
// drawing into a small QImage, and checking result codes, captured style options or pixels. The
// application style is state shared by the tests, so those that depend on it install the style
// they need first. The library tests swap the process-wide service through ReplaceVisualStyles and
// check what the "in use" answer makes of it. The last test drives the recording double directly,
// without installing it. Creating and setting styles needs a QApplication, which is why one is
// arranged here, at namespace scope.
const auto* const kEnv = test::AddQtTestApp<QApplication>({.name = "test_visualstyles"});

// Remembers the option of every push-button bevel it is asked to draw.
class BevelSpy : public QProxyStyle {
public:
    // The proxy takes ownership of the fusion style, which does the real drawing behind the spy.
    BevelSpy() : QProxyStyle(QStyleFactory::create("fusion")) {}
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (element == CE_PushButtonBevel) {
            // The cast yields null for an option that is not a button option. Then -1 is stored,
            // which no combination of feature flags in the table equals, so the comparison fails
            // instead of reading through null.
            auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            // The three vectors grow together, so one index describes the same bevel in all of
            // them.
            states.push_back(option->state);
            features.push_back(button ? int(button->features) : -1);
            rects.push_back(option->rect);
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    // drawControl is const in QStyle, so the record has to be mutable to be written from it.
    mutable std::vector<QStyle::State> states;
    mutable std::vector<int> features;
    mutable std::vector<QRect> rects;
};

TEST(QStyleService, ThemedUnlessTheStyleIsClassicWindows)
{
    // One service object lives through both style changes, so its answer has to follow the current
    // application style and cannot be fixed at construction.
    TQStyleVisualStyles service;
    for (auto [style, themed] : {std::pair{"fusion", true}, std::pair{"windows", false}}) {
        QApplication::setStyle(QStyleFactory::create(style));
        EXPECT_EQ(service.IsAppThemed(), themed) << style;
        EXPECT_TRUE(service.IsThemeActive()) << style;
    }
    // The name test ignores case and compares the whole name: "windowsvista" starts with the
    // classic name but does not match.
    EXPECT_TRUE(IsClassicQtStyleName("Windows"));
    EXPECT_FALSE(IsClassicQtStyleName("windowsvista"));
}

TEST(QStyleService, OpensThemeDataForTheButtonClassOnly)
{
    TQStyleVisualStyles service;
    struct Case {
        std::u16string classes;
        bool opens;
    };
    // The class list is split at semicolons, blanks around an entry and case do not matter, and
    // one match is enough: "EDIT; Button" opens through its second entry. "BUTTONS" shows that a
    // mere prefix does not match.
    for (const Case& c : {Case{u"BUTTON", true}, Case{u"button", true}, Case{u"EDIT; Button", true},
                          Case{u"EDIT", false}, Case{u"", false}, Case{u"BUTTONS", false}}) {
        HTHEME h = service.OpenThemeData(nullptr, c.classes);
        EXPECT_EQ(h != 0, c.opens);
        if (h) {
            EXPECT_EQ(service.CloseThemeData(h), S_OK);
        }
    }
    // Two opens of the same class must give separate handles, each with its own close. Were they
    // shared, closing a would also invalidate b.
    HTHEME a = service.OpenThemeData(nullptr, u"BUTTON");
    HTHEME b = service.OpenThemeData(nullptr, u"BUTTON");
    EXPECT_NE(a, b);
    EXPECT_EQ(service.OpenHandleCount(), 2);
    EXPECT_EQ(service.CloseThemeData(a), S_OK);
    // A second close of the same handle is refused, and the close of b just after shows that it
    // did no damage to the handle still open.
    EXPECT_EQ(service.CloseThemeData(a), E_HANDLE);
    EXPECT_EQ(service.CloseThemeData(b), S_OK);
    EXPECT_EQ(service.OpenHandleCount(), 0);
}

TEST(QStyleService, PushButtonStatesMapToButtonOptions)
{
    // The raw pointer stays usable until another style is set, because setStyle deletes the style
    // it replaces.
    auto* spy = new BevelSpy;
    QApplication::setStyle(spy); // the application owns it
    TQStyleVisualStyles service;
    HTHEME h = service.OpenThemeData(nullptr, u"BUTTON");

    struct Case {
        int state;
        bool enabled;
        bool sunken;
        bool hover;
        int features;
    };
    // State 0 must draw like PBS_NORMAL. PBS_DEFAULTED differs from normal in the feature flag
    // alone, while the hot, pressed and disabled states differ in the style state alone.
    const Case cases[] = {
        {0, true, false, false, QStyleOptionButton::None},
        {PBS_NORMAL, true, false, false, QStyleOptionButton::None},
        {PBS_HOT, true, false, true, QStyleOptionButton::None},
        {PBS_PRESSED, true, true, false, QStyleOptionButton::None},
        {PBS_DISABLED, false, false, false, QStyleOptionButton::None},
        {PBS_DEFAULTED, true, false, false, QStyleOptionButton::DefaultButton},
    };
    QImage img(40, 30, QImage::Format_RGB32);
    QPainter p(&img);
    for (const Case& c : cases) {
        // Emptying the record before each draw makes index 0 belong to the current case, and the
        // size check below then proves exactly one bevel per call.
        spy->states.clear();
        spy->features.clear();
        spy->rects.clear();
        // Rect takes left, top, right and bottom with the last two exclusive, QRect takes a width
        // and height: 32 - 2 = 30 and 28 - 3 = 25, the size expected below.
        ASSERT_EQ(service.DrawThemeBackground(h, p, BP_PUSHBUTTON, c.state, Rect(2, 3, 32, 28), nullptr), S_OK);
        ASSERT_EQ(spy->states.size(), 1u) << "state " << c.state;
        QStyle::State s = spy->states[0];
        EXPECT_EQ(bool(s & QStyle::State_Enabled), c.enabled) << "state " << c.state;
        EXPECT_EQ(bool(s & QStyle::State_Sunken), c.sunken) << "state " << c.state;
        // Raised is the exact opposite of sunken, so a disabled button still counts as raised.
        EXPECT_EQ(bool(s & QStyle::State_Raised), !c.sunken) << "state " << c.state;
        EXPECT_EQ(bool(s & QStyle::State_MouseOver), c.hover) << "state " << c.state;
        EXPECT_FALSE(s & QStyle::State_HasFocus) << "state " << c.state;
        EXPECT_EQ(spy->features[0], c.features) << "state " << c.state;
        EXPECT_EQ(spy->rects[0], QRect(2, 3, 30, 25));
    }
    p.end();
    service.CloseThemeData(h);
    // This deletes the spy, so it must not be touched from here on.
    QApplication::setStyle(QStyleFactory::create("fusion"));
}

TEST(QStyleService, BadHandlesAndPartsDrawNothing)
{
    QApplication::setStyle(QStyleFactory::create("fusion"));
    TQStyleVisualStyles service;
    HTHEME h = service.OpenThemeData(nullptr, u"BUTTON");
    QImage img(20, 20, QImage::Format_RGB32);
    img.fill(qRgb(1, 2, 3));
    // The copy shares its pixels with img only until a painter writes to img, which detaches it,
    // so before keeps the plain ground.
    const QImage before = img;
    QPainter p(&img);
    EXPECT_EQ(service.DrawThemeBackground(0, p, BP_PUSHBUTTON, PBS_NORMAL, Rect(0, 0, 20, 20), nullptr), E_HANDLE);
    // Just one handle is open, so h + 1 stands for a number the service never gave out.
    EXPECT_EQ(service.DrawThemeBackground(h + 1, p, BP_PUSHBUTTON, PBS_NORMAL, Rect(0, 0, 20, 20), nullptr), E_HANDLE);
    // With a good handle and an unsupported part the code is E_INVALIDARG, which tells a bad part
    // from a bad handle.
    EXPECT_EQ(service.DrawThemeBackground(h, p, 2, PBS_NORMAL, Rect(0, 0, 20, 20), nullptr), E_INVALIDARG);
    p.end();
    EXPECT_EQ(img, before);
    service.CloseThemeData(h);
    QPainter p2(&img);
    // A handle that was once valid is refused after its close just as an unknown one is.
    EXPECT_EQ(service.DrawThemeBackground(h, p2, BP_PUSHBUTTON, PBS_NORMAL, Rect(0, 0, 20, 20), nullptr), E_HANDLE);
}

TEST(QStyleService, DrawsAFaceInsideTheRectangleAndTheClip)
{
    QApplication::setStyle(QStyleFactory::create("fusion"));
    TQStyleVisualStyles service;
    HTHEME h = service.OpenThemeData(nullptr, u"BUTTON");
    const QRgb ground = qRgb(1, 2, 3);
    // Each call paints on a new image, so the clipped drawing cannot inherit pixels from the whole
    // one.
    auto draw = [&](const TRect* clip) {
        QImage img(40, 30, QImage::Format_RGB32);
        img.fill(ground);
        QPainter p(&img);
        EXPECT_EQ(service.DrawThemeBackground(h, p, BP_PUSHBUTTON, PBS_NORMAL, Rect(5, 5, 35, 25), clip), S_OK);
        return img;
    };
    // An RGB32 image reads back with alpha 0xFF, so the ground is compared with those bits set:
    // 0xFF010203.
    auto painted = [&](const QImage& img, int x, int y) { return img.pixel(x, y) != (ground | 0xFF000000u); };

    QImage whole = draw(nullptr);
    EXPECT_TRUE(painted(whole, 20, 15));
    // Right and bottom are exclusive: column 34 may be painted, column 35 may not.
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 30; ++y)
            if (x < 5 || x >= 35 || y < 5 || y >= 25) {
                ASSERT_FALSE(painted(whole, x, y)) << x << "," << y;
            }

    // The clip ends at x = 20 while the button reaches to 35, so columns 20 to 34 would be painted
    // if the clip were ignored.
    const TRect clip = Rect(5, 5, 20, 25);
    QImage clipped = draw(&clip);
    EXPECT_TRUE(painted(clipped, 10, 15));
    for (int x = 20; x < 40; ++x)
        for (int y = 0; y < 30; ++y)
            ASSERT_FALSE(painted(clipped, x, y)) << x << "," << y;
    service.CloseThemeData(h);
}

TEST(Library, InUseOnlyWhenLoadedThemedAndActive)
{
    TRecordingVisualStyles fake;
    // The fake lives on the stack, so the previous service is kept here to be put back before the
    // fake goes out of scope.
    IVisualStyles* previous = ReplaceVisualStyles(&fake);
    ASSERT_EQ(VisualStylesLibrary(), &fake);
    struct Case {
        bool themed, active, inUse;
    };
    // All four combinations are tried: the answer is the conjunction of the two flags.
    for (const Case& c :
         {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}, Case{false, false, false}}) {
        fake.AppThemed = c.themed;
        fake.ThemeActive = c.active;
        EXPECT_EQ(VisualStylesInUse(), c.inUse) << c.themed << c.active;
    }

    ReplaceVisualStyles(nullptr); // a system without the service
    EXPECT_EQ(VisualStylesLibrary(), nullptr);
    EXPECT_FALSE(VisualStylesInUse());

    ReplaceVisualStyles(previous);
    EXPECT_EQ(LoadedVisualStyles(), previous);
}

TEST(Library, TheDefaultServiceFollowsTheApplicationStyle)
{
    ReplaceVisualStyles(DefaultVisualStyles());
    // The count is read after the replacement and before the library call, so the difference of 1
    // is the reference that this one call takes.
    const int refs = VisualStylesReferenceCount();
    ASSERT_EQ(VisualStylesLibrary(), DefaultVisualStyles());
    EXPECT_EQ(VisualStylesReferenceCount(), refs + 1);
    QApplication::setStyle(QStyleFactory::create("windows"));
    EXPECT_FALSE(VisualStylesInUse());
    QApplication::setStyle(QStyleFactory::create("fusion"));
    EXPECT_TRUE(VisualStylesInUse());
}

TEST(RecordingDouble, RecordsCallsInOrderAndRunsTheDrawHook)
{
    TRecordingVisualStyles fake;
    fake.HandleToOpen = 42;
    int hooked = 0;
    // The hook receives the record of the call being drawn. It is counted to show that, of the
    // three calls made below, the draw alone runs it.
    fake.OnDraw = [&](QPainter&, const TRecordingVisualStyles::TCall& call) {
        EXPECT_EQ(call.State, PBS_PRESSED);
        ++hooked;
    };
    QImage img(10, 10, QImage::Format_RGB32);
    QPainter p(&img);
    EXPECT_EQ(fake.OpenThemeData(nullptr, u"BUTTON"), 42u);
    const TRect clip = Rect(0, 0, 5, 5);
    // The clip is recorded as a flag and the rectangle by value, so the checks below need neither
    // argument to stay alive.
    fake.DrawThemeBackground(42, p, BP_PUSHBUTTON, PBS_PRESSED, Rect(1, 2, 9, 8), &clip);
    fake.CloseThemeData(42);
    ASSERT_EQ(fake.Calls.size(), 3u);
    EXPECT_EQ(fake.Calls[0].Kind, TRecordingVisualStyles::ckOpen);
    EXPECT_EQ(fake.Calls[0].ClassList, u"BUTTON");
    EXPECT_FALSE(fake.Calls[0].HadWindow);
    EXPECT_EQ(fake.Calls[1].Kind, TRecordingVisualStyles::ckDraw);
    EXPECT_EQ(fake.Calls[1].Rect, Rect(1, 2, 9, 8));
    EXPECT_TRUE(fake.Calls[1].HadClip);
    EXPECT_EQ(fake.Calls[2].Kind, TRecordingVisualStyles::ckClose);
    EXPECT_EQ(fake.Calls[2].Theme, 42u);
    EXPECT_EQ(hooked, 1);
}

} // namespace
