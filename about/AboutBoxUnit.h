#pragma once
// AboutBoxUnit: the information dialog "Info".

#include <QDialog>

namespace tallora {

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    ~TAboutBox() override;
    // ... components and handlers: see the information dialog's issue.
};

// The one instance, created hidden at start-up right after the main window.
extern TAboutBox* AboutBox;

} // namespace tallora
