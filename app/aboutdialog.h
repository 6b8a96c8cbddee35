#pragma once
// The about box: product name, GUI version, the logo and web link of the
// firm whose look the application wears and, in the maker's look, a short
// warranty disclaimer. Built once on first use and kept by the main window.
//
// Thread contract: GUI thread only.

#include <QString>
#include <QWidget>

namespace Ui {
class AboutDialog;
}

class AboutDialog : public QWidget
{
    Q_OBJECT

public:
    // parent is not used: the box is always a top-level window.
    AboutDialog(QWidget *parent, int brandingVariant);
    ~AboutDialog() override;

    // The texts the box shows (for tests and for reuse).
    QString headingText() const { return heading; }
    QString bodyText() const { return body; }
    Ui::AboutDialog *form() const { return ui; }

    static QString logoResource(int brandingVariant);
    static QString webLink(int brandingVariant);
    static QString disclaimerText();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void on_closeButton_clicked();

private:
    Ui::AboutDialog *ui;
    QString heading;
    QString body;
};
