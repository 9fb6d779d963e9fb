// SPDX-License-Identifier: GPL-3.0-or-later
// AboutBoxUnit: the information dialog "Info".
#include "about/AboutBoxUnit.h"

#include "ui_AboutBox.h"

#include "TalloraConfig.h"
#include "buttons/ButtonsXP.h"
#include "platform/Application.h"
#include "platform/ClassicDraw.h"
#include "platform/JpegImage.h"
#include "platform/WebAddress.h"

#include <QApplication>
#include <QDate>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <QtDebug>

#include <algorithm>

// The dialog's resources live in this static library; nothing else references them,
// so register them explicitly (Q_INIT_RESOURCE must be called outside a namespace).
static void InitAboutResources()
{
    Q_INIT_RESOURCE(about);
}

namespace tallora {

TAboutBox* AboutBox = nullptr;

namespace {

// The panel's colour, a light apricot.
constexpr QRgb kApricot = qRgb(240, 202, 166);

const QString kLogoResource = QStringLiteral(":/about/logo.jpg");

QFont NarrowHeadingFont()
{
    QFont font(QStringLiteral("Arial Narrow"));
    font.setPixelSize(24);
    font.setBold(true);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

} // namespace

// ---------------------------------------------------------------------------------
// TBevelPanel

TBevelPanel::TBevelPanel(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
}

void TBevelPanel::setBevels(TBevelCut outer, TBevelCut inner)
{
    bevelOuter_ = outer;
    bevelInner_ = inner;
    update();
}

void TBevelPanel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor highlight = palette().color(QPalette::Light);
    QRect ring = rect();
    auto drawRing = [&](TBevelCut cut) {
        if (cut == bvNone || ring.width() < 2 || ring.height() < 2)
            return;
        if (cut == bvLowered)
            DrawEdgeRing(painter, ring, shadow, highlight);
        else
            DrawEdgeRing(painter, ring, highlight, shadow);
        ring.adjust(1, 1, -1, -1);
    };
    drawRing(bevelOuter_);
    drawRing(bevelInner_);
}

// ---------------------------------------------------------------------------------
// TAboutBox

QString ReplaceYearPlaceholder(const QString& caption, int year)
{
    const qsizetype at = caption.indexOf(QLatin1String("XXXX"), 0, Qt::CaseSensitive);
    if (at < 0)
        return caption;
    QString result = caption;
    result.replace(at, 4, QString::number(year));
    return result;
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::AboutBox>())
{
    InitAboutResources();
    {
        // The OK button takes its caption, glyph and roles from its kind.
        TLayoutLoading loading;
        ui_->setupUi(this);
    }
    Panel1 = ui_->Panel1;
    ProgramIcon = ui_->ProgramIcon;
    ProductName = ui_->ProductName;
    Copyright = ui_->Copyright;
    Comments = ui_->Comments;
    BitBtn1 = ui_->BitBtn1;
    Label1 = ui_->Label1;
    Label2 = ui_->Label2;
    Label3 = ui_->Label3;
    BitBtnXP1 = ui_->BitBtnXP1;

    // A fixed dialog frame with the close box only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(664, 453);
    setSizeGripEnabled(false);

    // Fonts: the dialog font everywhere, the heading in the narrow bold face and
    // Label1 in bold.
    setFont(FormFont());
    ProductName->setFont(NarrowHeadingFont());
    QFont bold = FormFont();
    bold.setBold(true);
    Label1->setFont(bold);

    // The apricot panel; the labels are opaque and fill with the panel's colour. The
    // ground is fixed, so their text is too: black, whatever the colour scheme (a dark
    // scheme's light text would be unreadable on apricot).
    Panel1->setBevels(TBevelPanel::bvLowered, TBevelPanel::bvRaised);
    QPalette apricot = Panel1->palette();
    apricot.setColor(QPalette::Window, QColor(kApricot));
    for (QLabel* label : {ProductName, Copyright, Comments, Label1, Label2, Label3}) {
        QPalette text = label->palette();
        text.setColor(QPalette::Window, QColor(kApricot));
        text.setColor(QPalette::WindowText, Qt::black);
        text.setColor(QPalette::Text, Qt::black);
        label->setPalette(text);
    }
    Panel1->setPalette(apricot);

    // For screen readers: the logo is a picture without text.
    ProgramIcon->setAccessibleName(QStringLiteral("Brennvik-Logo"));
    ProgramIcon->setAccessibleDescription(QStringLiteral("Der Schriftzug Brennvik in roten Buchstaben"));
    Panel1->setAccessibleName(QStringLiteral("Über Brennvik"));

    // The build's settings: the maker's e-mail and website addresses.
    const QString website = QString::fromUtf8(TALLORA_WEBSITE);
    const QString email = QString::fromUtf8(TALLORA_EMAIL);
    BitBtnXP1->setText(website);
    Comments->setText(Comments->text().replace(QLatin1String("%EMAIL%"), email));
    Label3->setText(Label3->text().replace(QLatin1String("%WEBSITE%"), website));

    // The logo, decoded by libjpeg and shown at its own size.
    try {
        const QImage logo = ReadJpegFile(kLogoResource);
        ProgramIcon->setPixmap(QPixmap::fromImage(logo));
        ProgramIcon->resize(logo.size());
    } catch (const JpegError& e) {
        qWarning("Tallora: the logo %s cannot be shown: %s", qPrintable(kLogoResource), e.what());
    }

    // The auto-sized labels take the size of their text.
    for (QLabel* label : {ProductName, Copyright, Label1, Label2})
        label->adjustSize();

    // Buttons: Enter presses the focused button, else OK, the default button; OK
    // ends the dialog through its modal result.
    connect(BitBtnXP1, &TBitBtnXP::OnClick, this, &TAboutBox::BitBtnXP1Click);
    setTabOrder(BitBtnXP1, BitBtn1);

    FormCreate();
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::FormCreate()
{
    Copyright->setText(ReplaceYearPlaceholder(Copyright->text(), QDate::currentDate().year()));
    Copyright->adjustSize();
}

void TAboutBox::BitBtnXP1Click()
{
    OpenWebAddress(QString::fromUtf8(TALLORA_WEBSITE));
}

int TAboutBox::ShowModal()
{
    return exec() == QDialog::Accepted ? mrOK : mrCancel;
}

void TAboutBox::PlaceOnScreenCentre()
{
    QScreen* screen = nullptr;
    if (QWidget* active = QApplication::activeWindow(); active && active != this)
        screen = active->screen();
    if (!screen && parentWidget())
        screen = parentWidget()->window()->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QSize outer = frameGeometry().size();
    const int left = std::max(0, (area.width() - outer.width()) / 2);
    const int top = std::max(0, (area.height() - outer.height()) / 2);
    move(area.left() + left, area.top() + top);
}

void TAboutBox::setVisible(bool visible)
{
    if (visible && !isVisible()) {
        // A dialog created without a parent still belongs to the window that opens it:
        // transient for it, so it gets no task-bar entry and stays above it.
        if (!parentWidget()) {
            QWidget* owner = QApplication::activeWindow();
            if (owner && owner != this && owner->windowHandle()) {
                winId(); // creates the window handle
                windowHandle()->setTransientParent(owner->windowHandle());
            }
        }
        if (!shownBefore_) {
            PlaceOnScreenCentre();
            BitBtnXP1->setFocus(Qt::OtherFocusReason);
            shownBefore_ = true;
        } else if (lastFocus_) {
            lastFocus_->setFocus(Qt::OtherFocusReason);
        }
    } else if (!visible && isVisible()) {
        if (QWidget* focus = focusWidget(); focus && isAncestorOf(focus))
            lastFocus_ = focus;
    }
    QDialog::setVisible(visible);
}

void TAboutBox::keyPressEvent(QKeyEvent* event)
{
    // Escape does nothing: the dialog has no cancel button.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace tallora
