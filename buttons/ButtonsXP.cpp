// SPDX-License-Identifier: GPL-3.0-or-later
#include "buttons/ButtonsXP.h"

#include "platform/ClassicDraw.h"
#include "platform/SysColor.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QHash>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <vector>

// Resources of a static library are registered by name, outside any namespace.
static void RegisterButtonResources()
{
    Q_INIT_RESOURCE(glyphs);
}

namespace tallora {

// Safe to repeat from any thread: the once flag lets the registration run a single time, and a
// caller arriving meanwhile waits until it is done.
void InitButtonResources()
{
    static std::once_flag once;
    std::call_once(once, RegisterButtonResources);
}

// --- the kind table ---

namespace {

// Indexed directly by the kind's number, so the rows must stay in the order of TBitBtnXPKind.
// bkRetry is 8, for instance, and row 8 holds caption 65338 and mrRetry. The role columns are both
// what SetKind hands out and what Kind() later compares against.
const TKindInfo kKinds[11] = {
    {0, nullptr, mrNone, false, false},           // bkCustom (roles stay)
    {65331, "BBOKX", mrOk, true, false},          // bkOK
    {65332, "BBCANCELX", mrCancel, false, true},  // bkCancel
    {65335, "BBHELPX", mrNone, false, false},     // bkHelp
    {65333, "BBYESX", mrYes, true, false},        // bkYes
    {65334, "BBNOX", mrNo, false, true},          // bkNo
    {65336, "BBCLOSEX", mrNone, false, false},    // bkClose
    {65339, "BBABORTX", mrAbort, false, false},   // bkAbort
    {65338, "BBRETRYX", mrRetry, false, false},   // bkRetry
    {65337, "BBIGNOREX", mrIgnore, false, false}, // bkIgnore
    {65340, "BBALLX", mrAll, false, false},       // bkAll
};

// The string table: "number<TAB>text" lines; "#" begins a comment line.
const QHash<int, QString>& StringTable()
{
    // Built on the first call and then kept. If the file cannot be opened, the empty table is what
    // stays, and every lookup then yields an empty string.
    static const QHash<int, QString> table = [] {
        InitButtonResources();
        QHash<int, QString> t;
        QFile file(QStringLiteral(":/kindcaptions.txt"));
        if (!file.open(QIODevice::ReadOnly))
            return t;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (QByteArray line : lines) {
            // Splitting at the line feed leaves the carriage return of a CRLF ending on the line;
            // uncut, it would become part of the caption.
            if (line.endsWith('\r'))
                line.chop(1);
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            const int tab = line.indexOf('\t');
            // Skips lines with no tab (-1) and lines with nothing before it (0). For a line of
            // "65331", a tab and a text, tab is 5, the number is the first five characters and the
            // text starts at index 6.
            if (tab <= 0)
                continue;
            bool ok = false;
            const int id = line.left(tab).toInt(&ok);
            // A number that occurs twice keeps the text of its later line. A line whose number
            // does not parse is dropped.
            if (ok)
                t.insert(id, QString::fromUtf8(line.mid(tab + 1)));
        }
        return t;
    }();
    return table;
}

// Turns a table name into a resource path: "BBOKX" is read from ":/glyphs/BBOKX.dib".
void LoadBitmapResource(TBitmap& bitmap, const char* name)
{
    InitButtonResources();
    bitmap.LoadFromFile(QStringLiteral(":/glyphs/") + QLatin1String(name) + QStringLiteral(".dib"));
}

// A depth and not a flag, so that the end of an inner loading scope does not end the outer one.
// Each thread counts its own scopes.
thread_local int loadingDepth = 0;

std::function<void(int)>& HelpHandler()
{
    static std::function<void(int)> handler;
    return handler;
}

// --- the active button of each window ---

// Follows the focus changes of the application and tells the buttons of the window
// concerned which one of them Enter presses: the push button that has the focus,
// or else the one with the default role.
class TActiveButtonTracker : public QObject {
public:
    static TActiveButtonTracker& Instance()
    {
        // Created on first use and never deleted, so even a button destroyed very late in the
        // program can still unregister.
        static TActiveButtonTracker* tracker = new TActiveButtonTracker;
        return *tracker;
    }

    void Register(TBitBtnXP* button)
    {
        live_.push_back(button);
        Connect();
    }
    void Unregister(TBitBtnXP* button) { live_.erase(std::remove(live_.begin(), live_.end(), button), live_.end()); }
    // Compares addresses without touching the object, so it can be asked about a button that is
    // already being destroyed.
    bool IsLive(const QObject* button) const { return std::find(live_.begin(), live_.end(), button) != live_.end(); }

    // Accepts any widget of the window and moves up to the top-level one itself. It first picks
    // the one active push button, then tells each registered button of that window whether it is
    // the one.
    void Recompute(QWidget* window)
    {
        if (!window)
            return;
        window = window->window();
        QPushButton* active = nullptr;
        QWidget* focus = window->focusWidget();
        // The focused push button need not be a TBitBtnXP. When it is another kind of push button,
        // all the registered buttons of the window are told false, the one with the default role
        // included.
        if (auto* pushed = qobject_cast<QPushButton*>(focus); pushed && pushed->window() == window)
            active = pushed;
        // Collected before anyone is notified, because a notification repaints at once and code
        // run by that may create or destroy buttons. Walking live_ itself would then use invalid
        // iterators; the guarded pointers become null instead.
        std::vector<QPointer<TBitBtnXP>> buttons;
        for (TBitBtnXP* b : live_)
            if (b->window() == window)
                buttons.emplace_back(b);
        if (!active) {
            for (QPushButton* pb : window->findChildren<QPushButton*>()) {
                if (pb->window() != window)
                    continue;
                auto* own = qobject_cast<TBitBtnXP*>(pb);
                // A registered TBitBtnXP answers with its own default flag, other push buttons
                // with Qt's. A TBitBtnXP that has already unregistered counts as not default. If
                // several qualify, the first one found wins.
                const bool isDefault = own && IsLive(own) ? own->Default() : (!own && pb->isDefault());
                if (isDefault) {
                    active = pb;
                    break;
                }
            }
        }
        for (const QPointer<TBitBtnXP>& b : buttons)
            if (b && IsLive(b.data()))
                b->NotifyActiveButton(b.data() == active);
    }

private:
    void Connect()
    {
        // Connects once per application object. The flag is cleared when that object is destroyed,
        // so the next button made under a new application connects again.
        if (connected_ || !qApp)
            return;
        connected_ = true;
        QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            // A null widget means that the focus has left the application's windows. The buttons
            // then keep their present state.
            if (now)
                Recompute(now);
        });
        QObject::connect(qApp, &QObject::destroyed, this, [this] { connected_ = false; });
    }

    std::vector<TBitBtnXP*> live_;
    bool connected_ = false;
};

} // namespace

const TKindInfo& KindInfo(TBitBtnXPKind kind)
{
    if (unsigned(kind) > unsigned(bkAll))
        throw std::out_of_range("no such button kind");
    return kKinds[kind];
}

QString LoadStringResource(int id)
{
    return StringTable().value(id);
}

QString KindCaption(TBitBtnXPKind kind)
{
    const int id = KindInfo(kind).CaptionId;
    // Number 0 marks a kind without a caption, so the string table is not consulted for it.
    return id ? LoadStringResource(id) : QString();
}

// --- the kind bitmaps ---

TKindBitmaps::TKindBitmaps(TLoader loader) : loader_(loader ? std::move(loader) : TLoader(LoadBitmapResource)) {}

TBitmap* TKindBitmaps::Get(TBitBtnXPKind kind)
{
    if (kind < bkOK || kind > bkAll)
        throw std::out_of_range("kind bitmaps exist for the kinds OK to All only");
    std::unique_ptr<TBitmap>& entry = entries_[kind];
    if (!entry) {
        entry = std::make_unique<TBitmap>();
        loader_(*entry, kKinds[kind].BitmapName);
    }
    return entry.get();
}

bool TKindBitmaps::HasEntry(TBitBtnXPKind kind) const
{
    // An entry whose loading failed also counts, since the bitmap is stored before the loader
    // runs.
    return unsigned(kind) < entries_.size() && entries_[kind] != nullptr;
}

TKindBitmaps& KindBitmaps()
{
    static TKindBitmaps table;
    return table;
}

TBitmap* KindGlyph(TBitBtnXPKind kind)
{
    return KindBitmaps().Get(kind);
}

void SetHelpContextHandler(std::function<void(int context)> handler)
{
    // Replaces the earlier handler. An empty function turns help off again, as Click tests the
    // handler before calling it.
    HelpHandler() = std::move(handler);
}

// --- loading ---

TLayoutLoading::TLayoutLoading()
{
    ++loadingDepth;
}
TLayoutLoading::~TLayoutLoading()
{
    --loadingDepth;
}
bool TLayoutLoading::Active()
{
    return loadingDepth > 0;
}

// --- the button ---

TBitBtnXP::TBitBtnXP(QWidget* parent) : QPushButton(parent)
{
    // The push button itself is made first (a C++ base); then, in this order: the
    // painter, which repaints the button on every change of its bitmap; the
    // platform's default size and tab stop; the drawing surface; the defaults.
    painter_ = std::make_unique<TButtonGlyph>();
    painter_->ChangeHandler = [this] { update(); };
    resize(75, 25);
    setFocusPolicy(Qt::StrongFocus);
    // Enter is handled here, for the focused button; Qt's dialog-default switching
    // would otherwise change the default role behind the button's back.
    setAutoDefault(false);
    buttonCanvas_ = std::make_unique<TCanvas>();
    style_ = bsAutoDetect;
    kind_ = bkCustom;
    layout_ = blGlyphLeft;
    spacing_ = 4;
    margin_ = -1;

    // Noted at construction, so a button made outside a loading scope is not treated as being
    // loaded when it is changed inside a later one.
    createdWhileLoading_ = TLayoutLoading::Active();
    // Every route to a click ends in Qt's clicked signal, the Enter key included, because
    // keyPressEvent calls click(). Click is therefore the one place that decides what happens.
    connect(this, &QAbstractButton::clicked, this, &TBitBtnXP::Click);
    TActiveButtonTracker::Instance().Register(this);

    if (IVisualStyles* service = VisualStylesLibrary(); service && VisualStylesInUse())
        themeHandle_ = service->OpenThemeData(nullptr, u"BUTTON");
}

TBitBtnXP::~TBitBtnXP()
{
    // No more notifications reach this button; then the painter (its images go),
    // the drawing surface, and the theme data.
    TActiveButtonTracker::Instance().Unregister(this);
    // Cleared before the painter goes, so that a bitmap change during its destruction cannot call
    // update() on a half-destroyed button.
    painter_->ChangeHandler = nullptr;
    painter_.reset();
    buttonCanvas_.reset();
    if (VisualStylesInUse())
        if (IVisualStyles* service = LoadedVisualStyles())
            service->CloseThemeData(themeHandle_);
}

bool TBitBtnXP::BeingLoaded() const
{
    return createdWhileLoading_ && TLayoutLoading::Active();
}

// --- kind ---

TBitBtnXPKind TBitBtnXP::Kind() const
{
    // The check happens on reading and not in the setters. With bkOK (mrOk is 1), setting the
    // modal result to 5 leaves kind_ alone until the next read finds 5 != 1 and stores bkCustom.
    // Put back to 1 before any read, the kind survives. kind_ is mutable for this reason.
    if (kind_ != bkCustom) {
        const TKindInfo& k = kKinds[kind_];
        if (default_ != k.Default || cancel_ != k.Cancel || modalResult_ != k.ModalResult || glyphModified_)
            kind_ = bkCustom;
    }
    return kind_;
}

void TBitBtnXP::SetKind(TBitBtnXPKind value)
{
    if (value == kind_)
        return;
    // Choosing bkCustom changes the stored kind alone; caption, glyph and roles stay as they are.
    if (value != bkCustom) {
        // Throws for a value above bkAll before anything has been changed.
        const TKindInfo& k = KindInfo(value);
        SetDefault(k.Default);
        SetCancel(k.Cancel);
        // A caption already present is kept only during loading. At any other time the kind's
        // standard caption replaces it.
        if (!(BeingLoaded() && !text().isEmpty()))
            setText(KindCaption(value));
        SetModalResult(k.ModalResult);
        // Goes to the painter directly and not through SetGlyph, which would mark the glyph as
        // modified and make the next read of Kind() answer bkCustom.
        painter_->AssignBitmap(KindGlyph(value));
        SetNumGlyphs(2);
        // Clears the mark left by an earlier SetGlyph, which would otherwise undo the new kind at
        // its first read.
        glyphModified_ = false;
    }
    // Stored after the roles. If Kind() is read while they are half changed, it may turn the old
    // kind into bkCustom, and this line overwrites that.
    kind_ = value;
    update();
}

bool TBitBtnXP::IsKindCustom() const
{
    return Kind() == bkCustom;
}

bool TBitBtnXP::IsCaptionCustom() const
{
    // Goes through the getter, so asking about the caption can itself turn the kind into bkCustom.
    // The text is then compared with an empty string, and even a standard caption counts as
    // custom.
    const TBitBtnXPKind kind = Kind();
    const QString kindText = kind == bkCustom ? QString() : KindCaption(kind);
    return QString::localeAwareCompare(text(), kindText) != 0;
}

// --- glyph ---

TBitmap& TBitBtnXP::Glyph()
{
    return painter_->SourceBitmap();
}

void TBitBtnXP::SetGlyph(const TBitmap* bitmap)
{
    painter_->AssignBitmap(bitmap);
    glyphModified_ = true;
    update();
}

void TBitBtnXP::SetGlyphResource(const QString& path)
{
    if (path.isEmpty()) {
        SetGlyph(nullptr);
    } else {
        InitButtonResources();
        TBitmap bitmap;
        bitmap.LoadFromFile(path);
        SetGlyph(&bitmap);
    }
    // Recorded last, so if loading throws, the property still names the previous resource.
    glyphResource_ = path;
}

int TBitBtnXP::NumGlyphs() const
{
    return painter_->NumGlyphs();
}

void TBitBtnXP::SetNumGlyphs(int value)
{
    if (value > 4)
        value = 4;
    // Compared after the limit is applied: a request for 7 becomes 4 and does nothing when the
    // painter already has 4.
    if (value != painter_->NumGlyphs()) {
        painter_->ChangeCellCount(value);
        update();
    }
}

const QVector<QRgb>& TBitBtnXP::GlyphPalette() const
{
    return painter_->SourceBitmap().Palette();
}

// --- layout properties ---

void TBitBtnXP::SetLayout(TButtonLayout value)
{
    if (value != layout_) {
        layout_ = value;
        update();
    }
}

void TBitBtnXP::SetGlyphLayoutValue(int value)
{
    // Values outside the layout range are ignored, so the cast below always yields a real
    // TButtonLayout.
    if (value >= blGlyphLeft && value <= blGlyphBottom)
        SetLayout(TButtonLayout(value));
}

void TBitBtnXP::SetMargin(int value)
{
    if (value != margin_ && value >= -1) {
        margin_ = value;
        update();
    }
}

void TBitBtnXP::SetSpacing(int value)
{
    if (value != spacing_) {
        spacing_ = value;
        update();
    }
}

void TBitBtnXP::SetStyle(TButtonStyle value)
{
    if (value != style_) {
        style_ = value;
        update();
    }
}

// --- roles ---

void TBitBtnXP::SetModalResult(int value)
{
    modalResult_ = value;
}

void TBitBtnXP::SetCancel(bool value)
{
    cancel_ = value;
}

void TBitBtnXP::SetDefault(bool value)
{
    if (value == default_)
        return;
    // Must be set before Recompute, which reads Default() of each registered button to find the
    // active one.
    default_ = value;
    QPushButton::setDefault(value);
    TActiveButtonTracker::Instance().Recompute(window());
}

void TBitBtnXP::NotifyActiveButton(bool active)
{
    if (active != isActiveButton_) {
        isActiveButton_ = active;
        repaint();
    }
}

// --- clicks ---

void TBitBtnXP::Click()
{
    // Uses the getter, so a Help or Close button whose roles or glyph were changed is bkCustom by
    // now and clicks like an ordinary button.
    const TBitBtnXPKind kind = Kind();
    if (kind == bkHelp) {
        // The help context of a control is its "helpContext" property (a dynamic
        // one on controls that do not declare it).
        for (QWidget* w = this; w; w = w->parentWidget()) {
            // A widget without the property gives 0 and the search moves to its parent. With 0 on
            // the button, 0 on its group box and 120 on the form, the handler gets 120.
            if (const int context = w->property("helpContext").toInt(); context != 0) {
                if (HelpHandler())
                    HelpHandler()(context);
                // The click ends here even when no handler is set. Only when the whole parent
                // chain has no context does the loop run out and the ordinary click follow.
                return;
            }
        }
    } else if (kind == bkClose) {
        QWidget* form = window();
        // A button that is itself the top-level window has no form to close and takes the ordinary
        // click.
        if (form && form != this) {
            form->close();
            return;
        }
    }
    InheritedClick();
}

void TBitBtnXP::InheritedClick()
{
    // Ending the dialog runs code connected to it, which may delete this button. The guard is
    // tested before any member is used again.
    QPointer<TBitBtnXP> guard(this);
    if (modalResult_ != mrNone)
        if (auto* dialog = qobject_cast<QDialog*>(window()); dialog && dialog->isModal())
            dialog->done(modalResult_);
    if (!guard)
        return;
    // A connected OnClick handler takes precedence over the linked action, which is triggered only
    // when nobody listens to the signal.
    if (action_ && !isSignalConnected(QMetaMethod::fromSignal(&TBitBtnXP::OnClick)))
        action_->trigger();
    else
        emit OnClick();
}

void TBitBtnXP::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A second press, with the same button, flags and position; the double click
    // itself goes no further.
    QMouseEvent press(QEvent::MouseButtonPress, event->position(), event->scenePosition(), event->globalPosition(),
                      event->button(), event->buttons(), event->modifiers(), event->pointingDevice());
    // The press puts the button down again, so the release that follows counts as a click and two
    // quick clicks give two click actions.
    mousePressEvent(&press);
    event->accept();
}

void TBitBtnXP::keyPressEvent(QKeyEvent* event)
{
    // Enter on the numeric keypad carries the keypad modifier, so it is masked out. Enter with
    // Shift, Ctrl or Alt still goes to the base class.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
        click();
        // Accepted even when the button ignored the click, so the key does not travel on to the
        // dialog and press its default button.
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

// --- actions ---

void TBitBtnXP::SetAction(QAction* action)
{
    if (action_ == action)
        return;
    // Without this the old action's changes would go on overwriting the caption and state. The
    // pointer is already null if that action has been destroyed.
    if (action_)
        disconnect(action_, nullptr, this, nullptr);
    action_ = action;
    if (action)
        connect(action, &QAction::changed, this, &TBitBtnXP::ActionChange);
    // Takes over the action's present state at once instead of waiting for its next change.
    // Unlinking with null leaves caption, state and hint as they were.
    if (action)
        ActionChange();
}

void TBitBtnXP::ActionChange()
{
    if (!action_)
        return;
    setText(action_->text());
    setEnabled(action_->isEnabled());
    setToolTip(action_->toolTip());
    if (auto* custom = qobject_cast<TCustomAction*>(action_.data())) {
        if (custom->Images && custom->ImageIndex >= 0 && custom->ImageIndex < custom->Images->Count() &&
            Glyph().Empty())
            CopyActionImage(*custom->Images, custom->ImageIndex);
    }
}

void TBitBtnXP::CopyActionImage(TImageList& images, int index)
{
    // Draws into the glyph in place and leaves glyphModified_ unset, so an action's image does not
    // by itself turn a standard kind into bkCustom.
    TBitmap& glyph = Glyph();
    glyph.SetSize(images.Width(), images.Height());
    TCanvas& canvas = glyph.Canvas();
    canvas.Brush.Color = clFuchsia;
    canvas.Brush.Style = bsSolid;
    // The ground is filled before the image is drawn, so whatever the image leaves unpainted stays
    // fuchsia.
    canvas.FillRect(Rect(0, 0, images.Width(), images.Height()));
    images.Draw(canvas, 0, 0, index);
}

// --- painting ---

void TBitBtnXP::ImageForFirstPaint()
{
    painter_->ImageForState(isEnabled() ? gsUp : gsDisabled);
}

bool TBitBtnXP::event(QEvent* e)
{
    if (e->type() == QEvent::Polish && !polished_) {
        // Set before the base class runs, so the first image is prepared only once even if another
        // polish event arrives meanwhile.
        polished_ = true;
        const bool handled = QPushButton::event(e);
        try {
            ImageForFirstPaint();
        } catch (const std::exception& error) {
            // No image yet; the first paint makes it (or reports again).
            qWarning("TBitBtnXP %s: no glyph image: %s", qPrintable(objectName()), error.what());
        }
        return handled;
    }
    return QPushButton::event(e);
}

void TBitBtnXP::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::EnabledChange)
        update();
}

void TBitBtnXP::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    TDrawItem request;
    request.hDC = &painter;
    if (isDown())
        request.itemState |= ODS_SELECTED;
    if (!isEnabled())
        request.itemState |= ODS_DISABLED;
    if (hasFocus())
        request.itemState |= ODS_FOCUS;
    // An error must not leave a paint event (Qt cannot carry it through its event
    // loop): this paint ends, and the next one tries again.
    try {
        PaintButton(request);
    } catch (const std::exception& error) {
        qWarning("TBitBtnXP %s: cannot paint: %s", qPrintable(objectName()), error.what());
    }
}

void TBitBtnXP::PaintButton(const TDrawItem& request)
{
    if (!request.hDC)
        return;
    QPainter& dc = *request.hDC;
    const bool pressed = request.itemState & ODS_SELECTED;
    const bool focused = request.itemState & ODS_FOCUS;
    // Disabled wins over pressed for the glyph, and pressed over the normal look.
    const TGlyphState state = !isEnabled() ? gsDisabled : pressed ? gsDown : gsUp;
    const TRect client = Rect(0, 0, width(), height());

    // 1.
    TCanvas& canvas = *buttonCanvas_;
    canvas.Attach(&dc);
    struct Detach {
        TCanvas& c;
        ~Detach() { c.Detach(); }
    } detach{canvas}; // 10., also when a step fails
    TRect r = client;

    // 2. The ground in the button's colour, which is its parent's.
    if (VisualStylesInUse()) {
        const TColor colour = QRgbToColor(palette().color(QPalette::Window).rgb());
        canvas.Pen = TPen{colour, 1, psSolid};
        canvas.Brush = TBrush{colour, bsSolid};
        canvas.Rectangle(r);
    }

    // 3.
    unsigned flags = DFCS_BUTTONPUSH | DFCS_ADJUSTRECT;
    if (pressed)
        flags |= DFCS_PUSHED;
    if (request.itemState & ODS_DISABLED)
        flags |= DFCS_INACTIVE;

    // 4. The window-frame border of the active or focused button, classic look only.
    if ((isActiveButton_ || focused) && !VisualStylesInUse()) {
        canvas.Pen = TPen{clWindowFrame, 1, psSolid};
        canvas.Brush.Style = bsClear;
        canvas.Rectangle(r);
        // Keeps the face inside the border just drawn: for a 75 by 25 button, r goes from
        // (0,0,75,25) to (1,1,74,24).
        InflateRect(r, -1, -1);
    }

    // 5. The face.
    if (pressed) {
        if (VisualStylesInUse()) {
            if (IVisualStyles* service = LoadedVisualStyles())
                service->DrawThemeBackground(themeHandle_, dc, BP_PUSHBUTTON, PBS_PRESSED, r, nullptr);
        } else {
            canvas.Pen = TPen{clBtnShadow, 1, psSolid};
            canvas.Brush = TBrush{clBtnFace, bsSolid};
            canvas.Rectangle(r);
        }
        InflateRect(r, -1, -1);
    } else if (!VisualStylesInUse()) {
        DrawFrameControl(dc, r, DFC_BUTTON, flags);
    } else {
        const int s = state == gsDisabled ? PBS_DISABLED : (isActiveButton_ || focused) ? PBS_NORMAL : 0;
        if (IVisualStyles* service = LoadedVisualStyles())
            service->DrawThemeBackground(themeHandle_, dc, BP_PUSHBUTTON, s, r, nullptr);
    }

    // 6.
    if (isActiveButton_) {
        // Starts again from the full client area, so the content of the active button sits in the
        // same place however far the border and face steps have cut r. At 75 by 25 that is
        // (1,1,74,24).
        r = client;
        InflateRect(r, -1, -1);
    }

    // 7.
    canvas.Font = font();
    canvas.FontColor = QRgbToColor(palette().color(QPalette::ButtonText).rgb());
    if (pressed)
        OffsetRect(r, 1, 1);

    // 8. Glyph and caption; the caption is never right-aligned.
    const unsigned textFlags = isRightToLeft() ? DT_RTLREADING : 0u;
    const QByteArray caption = EncodeSystemText(text());
    painter_->PaintContent(canvas, r, caption, layout_, margin_, spacing_, state, textFlags);

    // 9. The focus rectangle, 4 pixels inside the edge.
    if (isActiveButton_ && focused) {
        // Needs both states, so a default button without the focus has no such rectangle. It is
        // measured from the client area and not from the shifted r, so it stays put during a
        // press: (4,4,71,21) at 75 by 25.
        r = client;
        InflateRect(r, -4, -4);
        canvas.Pen = TPen{clWindowFrame, 1, psSolid};
        canvas.Brush = TBrush{clBtnFace, bsSolid};
        DrawFocusRect(dc, r);
    }
}

} // namespace tallora
