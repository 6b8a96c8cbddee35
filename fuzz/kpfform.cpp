/*
 * Builds one form in memory whose child widgets carry fixed object names, so a lookup by name
 * finds the same set in each form made. A helper creates, names and places every child, and the
 * call order is the order in the column.
 */
#include "kpfform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace fuzz {

namespace {
// Needs the root's layout in place, as root->layout() is null before setLayout(). The root owns
// the new widget and deletes it with itself.
template <typename W> W *add(QWidget *root, const char *name)
{
    auto *w = new W(root);
    w->setObjectName(QString::fromLatin1(name));
    root->layout()->addWidget(w);
    return w;
}
} // namespace

QWidget *makeParameterForm()
{
    auto *root = new QWidget();
    root->setLayout(new QVBoxLayout());
    add<QSpinBox>(root, "spinBoxMaxTracks")->setRange(0, 512);
    add<QSpinBox>(root, "spinBoxHistory")->setRange(-100, 100);
    auto *d = add<QDoubleSpinBox>(root, "doubleSpinBoxGate");
    d->setRange(-1e6, 1e6);
    // Values set later are rounded to three decimals: 0.0004 is held as 0.
    d->setDecimals(3);
    d->setValue(2.5);
    auto *c = add<QComboBox>(root, "comboBoxClassifier");
    c->addItems({QStringLiteral("rule"), QStringLiteral("network"), QStringLiteral("off")});
    add<QRadioButton>(root, "radioButtonMetric");
    add<QSlider>(root, "horizontalSliderGain")->setRange(0, 100);
    add<QLabel>(root, "labelComment")->setText(QStringLiteral("comment"));
    add<QCheckBox>(root, "checkBoxStatic")->setChecked(true);
    add<QLineEdit>(root, "lineEditName")->setText(QStringLiteral("site"));
    auto *g = add<QGroupBox>(root, "groupBoxZones");
    g->setCheckable(true);
    return root;
}

} // namespace fuzz
