// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ButtonsXP: TBitBtnXP, the program's command button. A push button that draws
// itself: with the visual-style service when visual styles are in use, else with
// the classic three-dimensional face, and a glyph beside its caption through its
// glyph painter. A kind (Kind) gives it a standard caption, glyph, modal result and
// default or cancel role in one setting.
//
// Use in a layout (.ui): a custom widget "tallora::TBitBtnXP" extending QPushButton,
// header "buttons/ButtonsXP.h". Set its properties with stdset="0" in this order:
// text (as <string notr="true">, so it is set in place and not at the end of
// setupUi), kind, glyphResource, numGlyphs, glyphLayout, margin, spacing,
// buttonStyle, modalResult, cancel, default. The form wraps its setupUi call in a
// TLayoutLoading scope, so the kind setter knows the button is being loaded and
// keeps a caption that came before the kind:
//
//     { TLayoutLoading loading; setupUi(this); }
//
// Handlers connect to OnClick (not to QAbstractButton::clicked): the Help and Close
// kinds take over the click and then run no OnClick.

#include "buttons/ButtonGlyph.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/ImageList.h"
#include "platform/VisualStyles.h"

#include <QAction>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QPainter;

namespace tallora {

// Modal results (the platform's numbers).
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrAbort = 3;
constexpr int mrRetry = 4;
constexpr int mrIgnore = 5;
constexpr int mrYes = 6;
constexpr int mrNo = 7;
constexpr int mrAll = 8;

// Item states of a draw request.
constexpr unsigned ODS_SELECTED = 0x1;
constexpr unsigned ODS_DISABLED = 0x4;
constexpr unsigned ODS_FOCUS = 0x10;

// A draw request: the surface's painter (the device context) and the item state.
struct TDrawItem {
    QPainter* hDC = nullptr;
    unsigned itemState = 0;
};

// Marks the loading of a layout for the buttons created and set up meanwhile (on
// this thread). Scopes nest.
class TLayoutLoading {
public:
    TLayoutLoading();
    ~TLayoutLoading();
    TLayoutLoading(const TLayoutLoading&) = delete;
    TLayoutLoading& operator=(const TLayoutLoading&) = delete;
    static bool Active();
};

// An action whose action list carries an image list; a button linked to it shows
// the action's image when it has no glyph of its own.
class TCustomAction : public QAction {
    Q_OBJECT
public:
    using QAction::QAction;
    TImageList* Images = nullptr; // the image list of the action's action list
    int ImageIndex = -1;
};

class TBitBtnXP : public QPushButton {
    Q_OBJECT
public:
    enum TBitBtnXPKind : std::uint8_t {
        bkCustom = 0,
        bkOK,
        bkCancel,
        bkHelp,
        bkYes,
        bkNo,
        bkClose,
        bkAbort,
        bkRetry,
        bkIgnore,
        bkAll
    };
    Q_ENUM(TBitBtnXPKind)
    enum TButtonStyle : std::uint8_t { bsAutoDetect = 0, bsWin31, bsNew };
    Q_ENUM(TButtonStyle)

private:
    Q_PROPERTY(TBitBtnXPKind kind READ Kind WRITE SetKind)
    Q_PROPERTY(QString glyphResource READ GlyphResource WRITE SetGlyphResource)
    Q_PROPERTY(int numGlyphs READ NumGlyphs WRITE SetNumGlyphs)
    Q_PROPERTY(int glyphLayout READ GlyphLayoutValue WRITE SetGlyphLayoutValue) // a TButtonLayout
    Q_PROPERTY(int margin READ Margin WRITE SetMargin)
    Q_PROPERTY(int spacing READ Spacing WRITE SetSpacing)
    Q_PROPERTY(TButtonStyle buttonStyle READ Style WRITE SetStyle)
    Q_PROPERTY(int modalResult READ ModalResult WRITE SetModalResult)
    Q_PROPERTY(bool cancel READ Cancel WRITE SetCancel)
    Q_PROPERTY(bool default READ Default WRITE SetDefault)
    Q_PROPERTY(int helpContext READ HelpContext WRITE SetHelpContext)

public:
    explicit TBitBtnXP(QWidget* parent = nullptr);
    ~TBitBtnXP() override;

    // Kind. Reading it turns it into bkCustom for good once Default, Cancel or
    // ModalResult no longer match the kind, or the glyph was set from outside.
    TBitBtnXPKind Kind() const;
    void SetKind(TBitBtnXPKind value);

    // Glyph: the painter's source bitmap itself; drawing on it or loading into it
    // changes the glyph in place. SetGlyph takes a copy and makes the glyph modified.
    TBitmap& Glyph();
    void SetGlyph(const TBitmap* bitmap);
    // The glyph from a bitmap resource (":/..."; empty: no glyph), for layouts.
    QString GlyphResource() const { return glyphResource_; }
    void SetGlyphResource(const QString& path);

    int NumGlyphs() const;
    void SetNumGlyphs(int value); // above 4 is taken as 4

    TButtonLayout Layout() const { return layout_; }
    void SetLayout(TButtonLayout value);
    int GlyphLayoutValue() const { return int(layout_); }
    void SetGlyphLayoutValue(int value);
    int Margin() const { return margin_; }
    void SetMargin(int value); // below -1 is ignored
    int Spacing() const { return spacing_; }
    void SetSpacing(int value);
    TButtonStyle Style() const { return style_; }
    void SetStyle(TButtonStyle value);

    int ModalResult() const { return modalResult_; }
    void SetModalResult(int value);
    bool Cancel() const { return cancel_; }
    void SetCancel(bool value);
    // The default role; also makes it the platform default button and lets the
    // window work out its active button again.
    bool Default() const { return default_; }
    void SetDefault(bool value);
    int HelpContext() const { return helpContext_; }
    void SetHelpContext(int value) { helpContext_ = value; }

    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }

    // Storage rules.
    bool IsKindCustom() const;    // Kind (through its getter) is bkCustom
    bool IsCaptionCustom() const; // the caption differs from the kind's text

    bool IsActiveButton() const { return isActiveButton_; }
    bool GlyphModified() const { return glyphModified_; }
    HTHEME ThemeHandle() const { return themeHandle_; }
    TButtonGlyph& Painter() { return *painter_; }

    // The active-button notification: whether this button is the one Enter presses.
    // A change repaints at once.
    void NotifyActiveButton(bool active);

    // The owner-draw routine.
    void PaintButton(const TDrawItem& request);

    // The click action: what a mouse click, Space, Enter or the accelerator does.
    // The Help kind shows the help topic of the first control up from the button
    // whose "helpContext" property is not 0; the Close kind closes its window.
    void Click();

    // Links an action: caption, enabled state, hint and click come from it.
    void SetAction(QAction* action);
    QAction* Action() const { return action_; }
    // Copies an image of the list into Glyph, on a fuchsia ground.
    void CopyActionImage(TImageList& images, int index);

    // The button's palette: that of Glyph.
    const QVector<QRgb>& GlyphPalette() const;

signals:
    // The click handler, run after the modal result is set.
    void OnClick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    // The reaction to a change of the linked action.
    virtual void ActionChange();

private:
    void InheritedClick();
    bool BeingLoaded() const;
    void ImageForFirstPaint();

    HTHEME themeHandle_ = 0;
    std::unique_ptr<TCanvas> buttonCanvas_;
    std::unique_ptr<TButtonGlyph> painter_;
    TButtonStyle style_ = bsAutoDetect;
    mutable TBitBtnXPKind kind_ = bkCustom;
    TButtonLayout layout_ = blGlyphLeft;
    std::int32_t spacing_ = 4;
    std::int32_t margin_ = -1;
    bool isActiveButton_ = false;
    bool glyphModified_ = false;

    // Platform push-button state kept by the button itself.
    std::int32_t modalResult_ = mrNone;
    bool cancel_ = false;
    bool default_ = false;
    std::int32_t helpContext_ = 0;
    QString glyphResource_;
    QPointer<QAction> action_;
    bool createdWhileLoading_ = false;
    bool polished_ = false;
};

using TBitBtnXPKind = TBitBtnXP::TBitBtnXPKind;
using TButtonStyle = TBitBtnXP::TButtonStyle;
constexpr TBitBtnXPKind bkCustom = TBitBtnXP::bkCustom;
constexpr TBitBtnXPKind bkOK = TBitBtnXP::bkOK;
constexpr TBitBtnXPKind bkCancel = TBitBtnXP::bkCancel;
constexpr TBitBtnXPKind bkHelp = TBitBtnXP::bkHelp;
constexpr TBitBtnXPKind bkYes = TBitBtnXP::bkYes;
constexpr TBitBtnXPKind bkNo = TBitBtnXP::bkNo;
constexpr TBitBtnXPKind bkClose = TBitBtnXP::bkClose;
constexpr TBitBtnXPKind bkAbort = TBitBtnXP::bkAbort;
constexpr TBitBtnXPKind bkRetry = TBitBtnXP::bkRetry;
constexpr TBitBtnXPKind bkIgnore = TBitBtnXP::bkIgnore;
constexpr TBitBtnXPKind bkAll = TBitBtnXP::bkAll;
constexpr TButtonStyle bsAutoDetect = TBitBtnXP::bsAutoDetect;
constexpr TButtonStyle bsWin31 = TBitBtnXP::bsWin31;
constexpr TButtonStyle bsNew = TBitBtnXP::bsNew;

// The kind table.
struct TKindInfo {
    int CaptionId;          // string resource of the caption, 0 for none
    const char* BitmapName; // bitmap resource, nullptr for none
    int ModalResult;
    bool Default;
    bool Cancel;
};
const TKindInfo& KindInfo(TBitBtnXPKind kind); // throws std::out_of_range beyond bkAll
// The kind's caption from the string table (empty for bkCustom).
QString KindCaption(TBitBtnXPKind kind);
// A string resource of the program; empty when there is none with that number.
QString LoadStringResource(int id);

// The loaded kind bitmaps, one entry per kind, each loaded on its first use.
class TKindBitmaps {
public:
    // Loads the named bitmap resource into the bitmap; throws when it cannot.
    using TLoader = std::function<void(TBitmap& bitmap, const char* resourceName)>;
    // Without a loader: the program's own bitmap resources.
    explicit TKindBitmaps(TLoader loader = {});

    // The kind's bitmap (kinds bkOK to bkAll; others throw std::out_of_range). An
    // empty entry gets a new bitmap, which is then loaded; when that fails the error
    // goes on and the entry keeps the empty bitmap, which later calls answer
    // without trying again.
    TBitmap* Get(TBitBtnXPKind kind);
    bool HasEntry(TBitBtnXPKind kind) const;

private:
    TLoader loader_;
    std::array<std::unique_ptr<TBitmap>, 11> entries_;
};

// The process-wide table, freed when the program ends.
TKindBitmaps& KindBitmaps();
TBitmap* KindGlyph(TBitBtnXPKind kind);

// What shows a help topic for a help context number (the application's help).
// Without one, a help request is ignored.
void SetHelpContextHandler(std::function<void(int context)> handler);

// Makes the button resources (glyph bitmaps, kind captions) reachable; called by
// everything here that reads them.
void InitButtonResources();

} // namespace tallora
