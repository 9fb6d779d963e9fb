// Shows the information dialog alone, for looking at it and for the screenshot in
// docs/: about_preview [--grab FILE] grabs the dialog into FILE and quits; without
// arguments the dialog runs until it is closed.
#include "about/AboutBoxUnit.h"
#include "platform/Application.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tallora::InstallFontSubstitutes();
    tallora::TAboutBox box;
    const QStringList args = app.arguments();
    const qsizetype grab = args.indexOf(QStringLiteral("--grab"));
    if (grab > 0 && grab + 1 < args.size()) {
        const QString file = args.at(grab + 1);
        QTimer::singleShot(500, &box, [&box, file] {
            box.grab().save(file);
            box.accept();
        });
    }
    return box.ShowModal() == tallora::TAboutBox::mrOK ? 0 : 1;
}
