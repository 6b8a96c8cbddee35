#pragma once
// Scripted answers that, for a look by hand, also show each information,
// warning and critical box as the user would see it and save the screen: with
// VERDANTA_SHOT_DIR set (run under a real display, e.g. Xvfb), every such box
// is saved as <dir>/<n>-<first words>-<width>x<height>.png. Without it, it is
// ScriptedPrompts.
// Thread contract: GUI thread only, as ScriptedPrompts.

#include "prompts.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

class ShotPrompts : public ScriptedPrompts
{
public:
    QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton) override
    {
        shoot(QMessageBox::Information, title, text, buttons);
        return ScriptedPrompts::information(parent, title, text, buttons, defaultButton);
    }
    QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        shoot(QMessageBox::Warning, title, text, buttons);
        return ScriptedPrompts::warning(parent, title, text, buttons, defaultButton);
    }
    QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override
    {
        shoot(QMessageBox::Critical, title, text, buttons);
        return ScriptedPrompts::critical(parent, title, text, buttons, defaultButton);
    }

    // The whole screen now, under `name` (by hand only).
    static void shootScreen(const QString &name)
    {
        const QString folder = qEnvironmentVariable("VERDANTA_SHOT_DIR");
        QScreen *screen = QGuiApplication::primaryScreen();
        if (folder.isEmpty() || !screen)
            return;
        QTest::qWait(300); // let the window system map and paint (by hand only)
        const QSize size = screen->size();
        screen->grabWindow(0).save(
            QStringLiteral("%1/%2-%3x%4.png").arg(folder, name).arg(size.width()).arg(size.height()));
    }

private:
    void shoot(QMessageBox::Icon icon, const QString &title, const QString &text, QMessageBox::StandardButtons buttons)
    {
        if (qEnvironmentVariableIsEmpty("VERDANTA_SHOT_DIR"))
            return;
        QMessageBox box(icon, title, text, buttons);
        box.show();
        QString words = text.section(QLatin1Char('\n'), 0, 0).left(40);
        words.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
        shootScreen(QStringLiteral("%1-%2").arg(++shots).arg(words));
        box.hide();
    }

    int shots = 0;
};
