// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// AboutBoxUnit: the information dialog "Info".

#include "buttons/ButtonsXP.h"

#include <QDialog>
#include <QFrame>
#include <QPointer>
#include <QString>

#include <memory>

class QLabel;
namespace Ui {
class AboutBox;
}

namespace tallora {

// A panel with a one-pixel outer and a one-pixel inner bevel. The bevel colours are
// the palette's button shadow and highlight, resolved when painting; the face is the
// panel's Window colour.
class TBevelPanel : public QFrame {
    Q_OBJECT
public:
    enum TBevelCut { bvNone, bvLowered, bvRaised };

    explicit TBevelPanel(QWidget* parent = nullptr);

    TBevelCut bevelOuter() const { return bevelOuter_; }
    TBevelCut bevelInner() const { return bevelInner_; }
    void setBevels(TBevelCut outer, TBevelCut inner);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TBevelCut bevelOuter_ = bvRaised;
    TBevelCut bevelInner_ = bvNone;
};

// The copyright caption with the first "XXXX" (case-sensitive) replaced by the year in
// decimal digits; a caption without "XXXX" comes back unchanged.
QString ReplaceYearPlaceholder(const QString& caption, int year);

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    // The modal results of ShowModal.
    static constexpr int mrOK = 1;
    static constexpr int mrCancel = 2;

    // Parent it to the main window: the dialog then has no task-bar entry of its own.
    explicit TAboutBox(QWidget* parent = nullptr);
    ~TAboutBox() override;

    // Shows the dialog modally and returns mrOK (the OK button) or mrCancel (the close
    // box, Alt+F4). exec() gives the same as QDialog::Accepted / QDialog::Rejected.
    int ShowModal();

    // The components, in the order of the layout.
    TBevelPanel* Panel1;
    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Copyright;
    QLabel* Comments;
    TBitBtnXP* BitBtn1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    TBitBtnXP* BitBtnXP1;

    void setVisible(bool visible) override;

protected:
    // Escape is swallowed here; the close box and Alt+F4 still reach reject() through
    // closeEvent and give the cancel result.
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    // Opens the maker's website; the outcome is not examined and the dialog stays open.
    void BitBtnXP1Click();

private:
    // Creation handler: the current local year in place of the first "XXXX" of the
    // copyright line. Runs once, from the constructor.
    void FormCreate();
    // First showing: centred on the monitor of the active window, else the primary one.
    void PlaceOnScreenCentre();

    std::unique_ptr<Ui::AboutBox> ui_;
    bool shownBefore_ = false;
    QPointer<QWidget> lastFocus_;
};

// The one instance, created hidden at start-up right after the main window.
extern TAboutBox* AboutBox;

} // namespace tallora
