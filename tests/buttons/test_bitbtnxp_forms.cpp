// SPDX-License-Identifier: GPL-3.0-or-later
// The command buttons of both windows are TBitBtnXP with the settings of their
// layouts: kinds, captions kept or given by the kind, glyphs and roles.

#include "about/AboutBoxUnit.h"
#include "app/MainUnit.h"
#include "buttons/ButtonsXP.h"
#include "platform/Application.h"
#include "support/QtTestApp.h"

#include "TalloraConfig.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tallora;

namespace {

const auto* const kEnv = test::AddQtTestApp<QApplication>({.name = "test_bitbtnxp_forms", .fontSubstitutes = true});

struct ButtonCase {
    const char* name;
    QSize size;
    QString caption;
    TBitBtnXPKind kind;
    QSize glyph;
    int numGlyphs;
    bool cancel;
    bool isDefault;
    int modalResult;
};

void Check(QWidget& form, const ButtonCase& c)
{
    SCOPED_TRACE(c.name);
    auto* b = form.findChild<TBitBtnXP*>(QString::fromLatin1(c.name));
    ASSERT_NE(b, nullptr) << "not a TBitBtnXP";
    EXPECT_EQ(b->size(), c.size);
    EXPECT_EQ(b->text(), c.caption);
    EXPECT_EQ(b->Kind(), c.kind);
    EXPECT_EQ(QSize(b->Glyph().Width(), b->Glyph().Height()), c.glyph);
    EXPECT_EQ(b->NumGlyphs(), c.numGlyphs);
    EXPECT_EQ(b->Cancel(), c.cancel);
    EXPECT_EQ(b->Default(), c.isDefault);
    EXPECT_EQ(b->ModalResult(), c.modalResult);
    EXPECT_EQ(b->Layout(), blGlyphLeft);
    EXPECT_EQ(b->Margin(), -1);
    EXPECT_EQ(b->Spacing(), 4);
    EXPECT_EQ(b->Style(), bsAutoDetect);
}

TEST(Forms, TheMainWindowsCommandButtons)
{
    TMainForm form;
    const ButtonCase cases[] = {
        {"BitBtnXP1", {89, 25}, QStringLiteral("Text öffnen..."), bkCustom, {0, 0}, 1, false, false, 0},
        {"BitBtnXP2", {105, 25}, QStringLiteral("Zahlen speichern..."), bkCustom, {0, 0}, 1, false, false, 0},
        {"BitBtnXP3", {121, 25}, QStringLiteral("Zahlen addieren..."), bkCustom, {0, 0}, 1, false, false, 0},
        {"AboutBtn", {75, 25}, QStringLiteral("Über"), bkCustom, {32, 16}, 2, false, false, 0},
        {"QuitBtn", {78, 25}, QStringLiteral("Beenden"), bkCancel, {36, 18}, 2, true, false, mrCancel},
    };
    for (const ButtonCase& c : cases)
        Check(form, c);
    // The caption that came before the kind in the layout stays, and is stored as custom.
    EXPECT_TRUE(form.QuitBtn->IsCaptionCustom());
    EXPECT_FALSE(form.QuitBtn->IsKindCustom());
    // The bulb's bottom-left pixel makes its ground transparent.
    EXPECT_EQ(form.AboutBtn->Glyph().TransparentColor(), clOlive);
}

TEST(Forms, TheInformationDialogsButtons)
{
    TAboutBox box;
    const ButtonCase cases[] = {
        {"BitBtnXP1", {169, 25}, QString::fromUtf8(TALLORA_WEBSITE), bkCustom, {32, 16}, 2, false, false, 0},
        {"BitBtn1", {181, 37}, QStringLiteral("OK"), bkOK, {36, 18}, 2, false, true, mrOk},
    };
    for (const ButtonCase& c : cases)
        Check(box, c);
    EXPECT_EQ(box.BitBtnXP1->Glyph().TransparentColor(), clPurple);
    EXPECT_FALSE(box.BitBtn1->IsCaptionCustom());

    // OK ends the modal dialog with its modal result, once.
    int finished = 0;
    QObject::connect(&box, &QDialog::finished, [&] { ++finished; });
    QTimer::singleShot(0, &box, [&box] { box.BitBtn1->click(); });
    EXPECT_EQ(box.ShowModal(), TAboutBox::mrOK);
    EXPECT_EQ(finished, 1);
}

} // namespace
