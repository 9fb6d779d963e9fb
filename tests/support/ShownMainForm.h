// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A shown, active main window for the tests that drive it through its widgets, with
// the file dialog and the error box replaced: the error box's texts go to errors, and
// each test class answers the file dialog in its own way (usually from answers).

#include "app/MainUnit.h"
#include "platform/Application.h"
#include "platform/FileDialog.h"
#include "summing/NumberText.h"

#include <gtest/gtest.h>

#include <QString>
#include <QTest>

#include <memory>
#include <vector>

namespace tallora::test {

class ShownMainForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDecimalSeparator(',');
        SetFileDialogRunner([this](FileDialogSettings& dialog, QWidget*) { return AnswerDialog(dialog); });
        SetErrorBoxPresenter([this](const QString& text, const QString&, QWidget*) { errors.push_back(text); });
        form = std::make_unique<TMainForm>();
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void TearDown() override
    {
        form.reset();
        SetFileDialogRunner({});
        SetErrorBoxPresenter({});
    }

    // The file dialog's run: true when a file was chosen (in dialog.FileName).
    virtual bool AnswerDialog(FileDialogSettings& dialog) = 0;

    std::unique_ptr<TMainForm> form;
    std::vector<QString> answers;
    std::vector<QString> errors;
};

} // namespace tallora::test
