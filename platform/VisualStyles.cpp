// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/VisualStyles.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>
#include <algorithm>
#include <mutex>

namespace tallora {

namespace {

// Draws push-button faces with the application's QStyle behind a small handle-based interface,
// offers a double that records the calls made to it, and manages which service the program gets. A
// caller fetches the service from VisualStylesLibrary, opens theme data for a class list, draws
// with the handle it received and closes that handle. The choice of service and the reference
// count live in one TLibrary guarded by its mutex. Open handles belong to the service object and
// are not covered by that mutex.
bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        // Only a to z are folded, so the comparison needs no locale; letters such as ä and Ä stay
        // different.
        if (x >= u'a' && x <= u'z')
            x = char16_t(x - u'a' + u'A');
        if (y >= u'a' && y <= u'z')
            y = char16_t(y - u'a' + u'A');
        if (x != y)
            return false;
    }
    return true;
}

// A class list names classes separated by semicolons; the first one the service knows wins.
bool ClassListHasButton(const std::u16string& classList)
{
    size_t start = 0;
    // The bound is inclusive so that an empty list or one ending in a semicolon still yields a
    // last, empty name, which matches nothing. For "Edit; button" the names are "Edit" and "
    // button"; the second matches once its blank is trimmed.
    while (start <= classList.size()) {
        size_t end = classList.find(u';', start);
        if (end == std::u16string::npos)
            end = classList.size();
        std::u16string_view name(classList.data() + start, end - start);
        while (!name.empty() && name.front() == u' ')
            name.remove_prefix(1);
        while (!name.empty() && name.back() == u' ')
            name.remove_suffix(1);
        if (EqualsIgnoringCase(name, u"BUTTON"))
            return true;
        start = end + 1;
    }
    return false;
}

// The cast yields nullptr both without an application object and with one that is not a
// QApplication, so QApplication::style() is asked only where widgets exist.
QStyle* ApplicationStyle()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::style() : nullptr;
}

// A null service is ambiguous by itself: replaced tells "deliberately none" from "not chosen yet".
// All fields are read and written with lock held.
struct TLibrary {
    std::mutex lock;
    bool loaded = false;
    int references = 0;
    IVisualStyles* service = nullptr; // nullptr until first use: then the QStyle one
    bool replaced = false;
};

TLibrary& Library()
{
    // Constructed on first use, so the functions below also work when called during static
    // initialization.
    static TLibrary library;
    return library;
}

} // namespace

bool IsClassicQtStyleName(const QString& styleName)
{
    return styleName.compare(QLatin1String("windows"), Qt::CaseInsensitive) == 0;
}

// --- the QStyle service ---

bool TQStyleVisualStyles::IsAppThemed()
{
    QStyle* style = ApplicationStyle();
    return style && !IsClassicQtStyleName(style->name());
}

// Unlike IsAppThemed this stays true under the classic style; VisualStylesInUse needs both
// answers.
bool TQStyleVisualStyles::IsThemeActive()
{
    return ApplicationStyle() != nullptr;
}

HTHEME TQStyleVisualStyles::OpenThemeData(QWidget*, const std::u16string& classList)
{
    if (!ClassListHasButton(classList))
        return 0;
    // Handles count up from 1 and are not reused, so a closed handle stays invalid and opening the
    // same list twice gives two handles, each to be closed separately.
    HTHEME handle = nextHandle_++;
    openHandles_.push_back(handle);
    return handle;
}

HRESULT TQStyleVisualStyles::DrawThemeBackground(HTHEME theme, QPainter& dc, int part, int state, const TRect& rect,
                                                 const TRect* clip)
{
    // The checks run before the painter is touched, so a failing call leaves it as it was. States
    // 0 to 5 pass the range check.
    if (theme == 0 || std::find(openHandles_.begin(), openHandles_.end(), theme) == openHandles_.end())
        return E_HANDLE;
    if (part != BP_PUSHBUTTON || state < 0 || state > PBS_DEFAULTED)
        return E_INVALIDARG;
    QStyle* style = ApplicationStyle();
    if (!style)
        return E_HANDLE;

    QWidget* widget =
        dc.device() && dc.device()->devType() == QInternal::Widget ? static_cast<QWidget*>(dc.device()) : nullptr;
    QStyleOptionButton option;
    // initFrom also fills in the rectangle and state of the widget, so it has to come before the
    // assignments below, which replace them with what the caller asked for.
    if (widget)
        option.initFrom(widget);
    else
        option.palette = QApplication::palette();
    option.rect = rect.ToQRect();
    option.features = QStyleOptionButton::None;
    option.state = QStyle::State_Enabled | QStyle::State_Raised;
    switch (state) {
    case PBS_HOT: option.state |= QStyle::State_MouseOver; break;
    // Assigned rather than added, because the face must lose State_Raised when it is sunken; the
    // disabled case likewise drops State_Enabled.
    case PBS_PRESSED: option.state = QStyle::State_Enabled | QStyle::State_Sunken; break;
    case PBS_DISABLED: option.state = QStyle::State_Raised; break;
    case PBS_DEFAULTED: option.features = QStyleOptionButton::DefaultButton; break;
    default: // PBS_NORMAL and no state
        break;
    }

    // The save and restore pair undoes the clip and any painter settings the style changes.
    // IntersectClip can narrow a clip the caller has already set, but not widen it.
    dc.save();
    if (clip)
        dc.setClipRect(clip->ToQRect(), Qt::IntersectClip);
    style->drawControl(QStyle::CE_PushButtonBevel, &option, &dc, widget);
    dc.restore();
    return S_OK;
}

HRESULT TQStyleVisualStyles::CloseThemeData(HTHEME theme)
{
    auto it = std::find(openHandles_.begin(), openHandles_.end(), theme);
    if (it == openHandles_.end())
        return E_HANDLE;
    openHandles_.erase(it);
    return S_OK;
}

// --- the recording double ---

TRecordingVisualStyles::TCall TRecordingVisualStyles::MakeCall(TCallKind kind)
{
    TCall call;
    call.Kind = kind;
    return call;
}

std::vector<TRecordingVisualStyles::TCall> TRecordingVisualStyles::DrawCalls() const
{
    std::vector<TCall> draws;
    for (const TCall& c : Calls)
        if (c.Kind == ckDraw)
            draws.push_back(c);
    return draws;
}

int TRecordingVisualStyles::CountOf(TCallKind kind) const
{
    return int(std::count_if(Calls.begin(), Calls.end(), [kind](const TCall& c) { return c.Kind == kind; }));
}

bool TRecordingVisualStyles::IsAppThemed()
{
    Calls.push_back(MakeCall(ckIsAppThemed));
    return AppThemed;
}

bool TRecordingVisualStyles::IsThemeActive()
{
    Calls.push_back(MakeCall(ckIsThemeActive));
    return ThemeActive;
}

HTHEME TRecordingVisualStyles::OpenThemeData(QWidget* window, const std::u16string& classList)
{
    TCall call = MakeCall(ckOpen);
    call.ClassList = classList;
    call.HadWindow = window != nullptr;
    call.Theme = HandleToOpen;
    Calls.push_back(call);
    return HandleToOpen;
}

// Arguments are recorded without being checked, and the answer is S_OK even for a handle that was
// never opened.
HRESULT TRecordingVisualStyles::DrawThemeBackground(HTHEME theme, QPainter& dc, int part, int state, const TRect& rect,
                                                    const TRect* clip)
{
    TCall call = MakeCall(ckDraw);
    call.Theme = theme;
    call.Part = part;
    call.State = state;
    call.Rect = rect;
    call.HadClip = clip != nullptr;
    Calls.push_back(call);
    // The callback gets the local copy, not the element in Calls, so it may itself call the double
    // and make the vector grow.
    if (OnDraw)
        OnDraw(dc, call);
    return S_OK;
}

HRESULT TRecordingVisualStyles::CloseThemeData(HTHEME theme)
{
    TCall call = MakeCall(ckClose);
    call.Theme = theme;
    Calls.push_back(call);
    return S_OK;
}

// --- the library ---

IVisualStyles* DefaultVisualStyles()
{
    static TQStyleVisualStyles service;
    return &service;
}

// A missing service still marks the library as loaded but adds no reference.
IVisualStyles* VisualStylesLibrary()
{
    TLibrary& lib = Library();
    std::lock_guard<std::mutex> guard(lib.lock);
    if (!lib.loaded) {
        // A replacement installed before the first load, even nullptr, must not be overwritten by
        // the default.
        if (!lib.replaced)
            lib.service = DefaultVisualStyles();
        lib.loaded = true;
    }
    if (!lib.service)
        return nullptr;
    ++lib.references;
    return lib.service;
}

IVisualStyles* LoadedVisualStyles()
{
    TLibrary& lib = Library();
    std::lock_guard<std::mutex> guard(lib.lock);
    return lib.loaded ? lib.service : nullptr;
}

int VisualStylesReferenceCount()
{
    TLibrary& lib = Library();
    std::lock_guard<std::mutex> guard(lib.lock);
    return lib.references;
}

// LoadedVisualStyles has released the mutex before the service is asked, so a service may call the
// functions here without deadlock.
bool VisualStylesInUse()
{
    IVisualStyles* service = LoadedVisualStyles();
    return service && service->IsAppThemed() && service->IsThemeActive();
}

IVisualStyles* ReplaceVisualStyles(IVisualStyles* service)
{
    TLibrary& lib = Library();
    std::lock_guard<std::mutex> guard(lib.lock);
    // Before anything is loaded or replaced the answer is the default service, so handing the
    // result back later restores the initial behaviour. The loaded flag and the reference count
    // stay as they are: a replacement made before the first load is not seen by LoadedVisualStyles
    // until VisualStylesLibrary runs.
    IVisualStyles* previous = lib.loaded || lib.replaced ? lib.service : DefaultVisualStyles();
    lib.service = service;
    lib.replaced = true;
    return previous;
}

} // namespace tallora
