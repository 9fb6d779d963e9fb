// AboutBoxUnit: the information dialog "Info".
#include "about/AboutBoxUnit.h"

namespace tallora {

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Info"));
}

TAboutBox::~TAboutBox() = default;

} // namespace tallora
