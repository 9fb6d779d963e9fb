// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one Qt application object of a test program, as a GoogleTest environment: made
// before the first test, destroyed after the last.
//
//   const auto* const kApp = tallora::test::AddQtTestApp<QGuiApplication>(
//       {.name = "test_canvas_text"});
//
// The application class is the template argument (QApplication unless named). The
// application is made, then the font substitutes are installed (if asked), then
// afterStart runs: the place for a style or a palette the tests rely on.

#include "platform/Application.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tallora::test {

struct QtTestAppOptions {
    const char* name = "tallora-test"; // argv[0], and so the application name
    bool fontSubstitutes = false;      // InstallFontSubstitutes() once the app exists
    void (*afterStart)() = nullptr;
};

template <class App = QApplication> class QtTestApp : public ::testing::Environment {
public:
    explicit QtTestApp(QtTestAppOptions options = {})
        : options_(options), name_(options.name), argv_{name_.data(), nullptr}
    {}
    QtTestApp(const QtTestApp&) = delete;
    QtTestApp& operator=(const QtTestApp&) = delete;

    void SetUp() override
    {
        // The application keeps argc and argv by reference: both live in this object,
        // which outlives it.
        app_ = std::make_unique<App>(argc_, argv_);
        if (options_.fontSubstitutes)
            InstallFontSubstitutes();
        if (options_.afterStart)
            options_.afterStart();
    }
    void TearDown() override { app_.reset(); }

private:
    QtTestAppOptions options_;
    std::string name_;
    int argc_ = 1;
    char* argv_[2];
    std::unique_ptr<App> app_;
};

// Registers the application environment; GoogleTest owns it from here on.
template <class App = QApplication>::testing::Environment* AddQtTestApp(QtTestAppOptions options = {})
{
    return ::testing::AddGlobalTestEnvironment(new QtTestApp<App>(options));
}

} // namespace tallora::test
