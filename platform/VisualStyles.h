// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The visual-style service: draws parts of controls in the look of the current
// desktop style. On this platform the service is the application's QStyle; it is in
// use whenever that style is not Qt's classic "windows" style, which stands for the
// classic look with visual styles switched off.
//
// The service is reached through VisualStylesLibrary(), which loads it on first use
// and counts one reference per caller that needs it; it stays loaded until the
// program ends. Tests replace it (ReplaceVisualStyles) by a recording double or by
// nothing, which behaves like a system without the service.

#include "platform/Geometry.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class QPainter;
class QWidget;

namespace tallora {

// A handle of opened theme data; 0 is no handle.
using HTHEME = std::uintptr_t;
// Result codes of the service's calls.
using HRESULT = std::int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_HANDLE = HRESULT(0x80070006u);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);

// Parts and states of the class "BUTTON".
constexpr int BP_PUSHBUTTON = 1;
constexpr int PBS_NORMAL = 1;
constexpr int PBS_HOT = 2;
constexpr int PBS_PRESSED = 3;
constexpr int PBS_DISABLED = 4;
constexpr int PBS_DEFAULTED = 5;

class IVisualStyles {
public:
    virtual ~IVisualStyles() = default;
    // Non-zero answers mean yes.
    virtual bool IsAppThemed() = 0;
    virtual bool IsThemeActive() = 0;
    // The theme data for a class list such as u"BUTTON" (window may be nullptr);
    // 0 when the service has no data for any of the classes.
    virtual HTHEME OpenThemeData(QWidget* window, const std::u16string& classList) = 0;
    // Draws the background of a part in a state into the rectangle, on the device
    // context (the painter of the surface being painted). clip, when given, limits
    // the drawing.
    virtual HRESULT DrawThemeBackground(HTHEME theme, QPainter& dc, int part, int state, const TRect& rect,
                                        const TRect* clip) = 0;
    virtual HRESULT CloseThemeData(HTHEME theme) = 0;
};

// The service on the application's QStyle.
//
// Part BP_PUSHBUTTON is drawn as QStyle::CE_PushButtonBevel of a QStyleOptionButton:
// PBS_PRESSED is State_Sunken, PBS_DISABLED lacks State_Enabled, PBS_HOT adds
// State_MouseOver, PBS_DEFAULTED marks the option as the default button, and
// PBS_NORMAL and 0 (no state) are the plain raised, enabled face. The palette is that
// of the widget being painted (when the painter paints a widget), else the
// application's. A handle of 0 or one that is not open draws nothing (E_HANDLE).
class TQStyleVisualStyles : public IVisualStyles {
public:
    bool IsAppThemed() override;
    bool IsThemeActive() override;
    HTHEME OpenThemeData(QWidget* window, const std::u16string& classList) override;
    HRESULT DrawThemeBackground(HTHEME theme, QPainter& dc, int part, int state, const TRect& rect,
                                const TRect* clip) override;
    HRESULT CloseThemeData(HTHEME theme) override;

    int OpenHandleCount() const { return int(openHandles_.size()); }

private:
    std::vector<HTHEME> openHandles_;
    HTHEME nextHandle_ = 1;
};

// True for Qt's classic "windows" style, the style that means "no visual styles".
bool IsClassicQtStyleName(const QString& styleName);

// A test double that answers as told and records every call.
class TRecordingVisualStyles : public IVisualStyles {
public:
    enum TCallKind { ckIsAppThemed, ckIsThemeActive, ckOpen, ckDraw, ckClose };
    struct TCall {
        TCallKind Kind = ckDraw;
        HTHEME Theme = 0;
        std::u16string ClassList; // ckOpen
        bool HadWindow = false;   // ckOpen
        int Part = 0;             // ckDraw
        int State = 0;            // ckDraw
        TRect Rect;               // ckDraw
        bool HadClip = false;     // ckDraw
    };

    bool AppThemed = true;
    bool ThemeActive = true;
    // What OpenThemeData answers.
    HTHEME HandleToOpen = 0x7e57;
    // Called during each DrawThemeBackground (after recording it), e.g. to look at
    // what was painted before the call or to paint a face.
    std::function<void(QPainter& dc, const TCall& call)> OnDraw;

    std::vector<TCall> Calls;
    // The draw calls alone, in order.
    std::vector<TCall> DrawCalls() const;
    int CountOf(TCallKind kind) const;

    bool IsAppThemed() override;
    bool IsThemeActive() override;
    HTHEME OpenThemeData(QWidget* window, const std::u16string& classList) override;
    HRESULT DrawThemeBackground(HTHEME theme, QPainter& dc, int part, int state, const TRect& rect,
                                const TRect* clip) override;
    HRESULT CloseThemeData(HTHEME theme) override;

private:
    static TCall MakeCall(TCallKind kind);
};

// Loads the service on first use (under a lock), adds one reference and answers
// it; nullptr where the service is missing.
IVisualStyles* VisualStylesLibrary();
// The loaded service without adding a reference (nullptr: not loaded or missing).
IVisualStyles* LoadedVisualStyles();
// The references taken so far.
int VisualStylesReferenceCount();

// Visual styles are in use: the service is loaded and both IsAppThemed and
// IsThemeActive answer yes. Asked anew on every call.
bool VisualStylesInUse();

// Replaces the service (nullptr: behave as a system without it) and answers the
// previous one; the caller keeps ownership of the service it installs. The QStyle
// service is DefaultVisualStyles().
IVisualStyles* ReplaceVisualStyles(IVisualStyles* service);
IVisualStyles* DefaultVisualStyles();

} // namespace tallora
