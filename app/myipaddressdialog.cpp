/*
 * Fills four number boxes with the sensor's stored address, shows the dialog, then starts a
 * network search and lists what it finds. Each list that arrives replaces systemList and rebuilds
 * the entries, and an entry keeps the index of its record, so the two must change together.
 * Choosing an entry only copies its address into the boxes. Confirming reads the boxes alone,
 * stores their values for this sensor number and accepts, so typed and found addresses take the
 * same path.
 */
#include "myipaddressdialog.h"
#include "settingskeys.h"
#include "usersettings.h"
#include "ui_myipaddressdialog.h"

#include "mdns.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QEvent>
#include <QHostAddress>
#include <QLabel>
#include <QNetworkInterface>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>
#include <tuple>

namespace {

// The address's four numbers, each of its own key per sensor.
const platform::Setting *const kOctets[4] = {&platform::setting::SensorAddress1, &platform::setting::SensorAddress2,
                                             &platform::setting::SensorAddress3, &platform::setting::SensorAddress4};
// An entry holds the index of its record in systemList, because sorting and skipped records make
// its row in the widget differ from that index.
enum { RecordRole = Qt::UserRole + 1 };

} // namespace

myIpAddressDialog::myIpAddressDialog(QWidget *parent, bool connectMode, uint8_t sensorNumber_,
                                     BrandingVariant brandingVariant_)
    : QDialog(parent), ui(new Ui::myIpAddressDialog), sensorNumber(sensorNumber_),
      brandingVariant(brandingVariant_)
{
    // setupUi also connects slots such as on_ok_clicked by name, so renaming a slot or its widget
    // cuts the connection without a compile error.
    ui->setupUi(this);
    hide();
    setWindowTitle(QStringLiteral("Connect to System"));

    QSpinBox *boxes[4] = {ui->ip1, ui->ip2, ui->ip3, ui->ip4};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int v = platform::readSetting(*kOctets[i], sensorNumber).toInt(&ok);
        // A missing or non-numeric setting leaves the box at the value the form gave it.
        if (ok)
            boxes[i]->setValue(v);
    }

    const bool tessarine = brandingVariant == brandingTessarine;
    setWindowIcon(tessarine ? QIcon(QStringLiteral(":/icons/Connect_Tessarine.png"))
                            : branding::applicationIcon());
    const QString picture = connectMode
        ? (tessarine ? QStringLiteral(":/icons/Connect_Tessarine.png") : QStringLiteral(":/icons/Connect.ico"))
        : (tessarine ? QStringLiteral(":/icons/Disconnect_Tessarine.png") : QStringLiteral(":/icons/Disconnect.ico"));
    // The view does not take ownership of its scene, so the dialog is the scene's parent; the
    // scene owns the picture and the picture its shadow.
    scene = new QGraphicsScene(this);
    auto *item = scene->addPixmap(QPixmap(picture).scaled(60, 60, Qt::KeepAspectRatio,
                                                          Qt::SmoothTransformation));
    auto *shadow = new QGraphicsDropShadowEffect;
    shadow->setBlurRadius(10);
    item->setGraphicsEffect(shadow);
    ui->graphicsView->setScene(scene);

    adjustSize();
    setFixedSize(size());
    ui->listWidgetDevices->clear();
    // An entry chosen by the arrow keys fills the address as a click does
    // (Return then connects to it). Tab into the list makes an entry current
    // without choosing it, and leaves the address alone.
    connect(ui->listWidgetDevices, &QListWidget::itemSelectionChanged, this,
            &myIpAddressDialog::fillFromChosenEntry);

    QWidget *viewport = ui->listWidgetDevices->viewport();
    searchStatus = new QLabel(viewport);
    searchStatus->setObjectName(QStringLiteral("labelSearchStatus"));
    searchStatus->setWordWrap(true);
    searchStatus->setAlignment(Qt::AlignCenter);
    searchStatus->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette grey = searchStatus->palette();
    grey.setColor(QPalette::WindowText, grey.color(QPalette::Disabled, QPalette::Text));
    searchStatus->setPalette(grey);
    searchStatus->hide();
    searchStatus->setGeometry(viewport->rect().adjusted(6, 6, -6, -6));
    viewport->installEventFilter(this);
    updateSearchStatus();

    // Modality takes effect only when set before the dialog is shown.
    setModal(true);
    show();

    // The search starts once the dialog is up; its first list answers the
    // request below when the first cycle has ended.
    discovery = new mDNS;
    // A queued signal carries its argument as a registered type found by this name; unregistered,
    // the list could not be delivered.
    qRegisterMetaType<QList<systemInfo>>("QList<systemInfo>");
    connect(this, &myIpAddressDialog::signalGetList, discovery, &mDNS::slotGetList);
    connect(discovery, &mDNS::signalSendList, this, &myIpAddressDialog::updateRecords);
    emit signalGetList();
}

myIpAddressDialog::MulticastReach myIpAddressDialog::multicastReach()
{
    MulticastReach reach;
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces()) {
        const auto flags = i.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || i.addressEntries().isEmpty())
            continue;
        if (flags & QNetworkInterface::CanMulticast)
            reach.any = true;
        else
            reach.without << i.humanReadableName();
    }
    return reach;
}

void myIpAddressDialog::updateSearchStatus()
{
    const MulticastReach reach = multicastReach();
    // With one interface that can multicast and another, vpn0, that cannot, an empty first answer
    // gives "No sensor found (no multicast on vpn0)."; if all of them can, the text stays empty
    // and the label hidden.
    QString text;
    if (!reach.any)
        text = QStringLiteral("Search not possible: no network interface can multicast.");
    else if (searchAnswered && systemList.isEmpty() && !reach.without.isEmpty())
        text = QStringLiteral("No sensor found (no multicast on %1).").arg(reach.without.join(QStringLiteral(", ")));
    searchStatus->setText(text);
    searchStatus->setVisible(!text.isEmpty() && ui->listWidgetDevices->count() == 0);
}

bool myIpAddressDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (searchStatus && watched == searchStatus->parent() && event->type() == QEvent::Resize)
        searchStatus->setGeometry(static_cast<QWidget *>(watched)->rect().adjusted(6, 6, -6, -6));
    return QDialog::eventFilter(watched, event);
}

myIpAddressDialog::~myIpAddressDialog()
{
    platform::deleteWorker(discovery); // stops the discovery thread
    delete ui;
}

void myIpAddressDialog::updateRecords(QList<systemInfo> list)
{
    systemList = list;
    // The status looks at the number of entries and at searchAnswered, so both are brought up to
    // date before it.
    fillList();
    searchAnswered = true;
    updateSearchStatus();
}

void myIpAddressDialog::markConnected(const QString &address, const QString &sensorName)
{
    connectedElsewhere.append({address, sensorName});
    fillList();
}

void myIpAddressDialog::fillList()
{
    // Clearing also drops the selection; the boxes keep their address, since fillFromChosenEntry
    // ignores an empty selection.
    ui->listWidgetDevices->clear();
    // A discovery cycle answers in the order the sensors replied: the list
    // keeps one order, by address (IPv4 by value, anything else after it),
    // so that an entry does not move between two cycles.
    auto key = [this](int i) {
        QHostAddress a;
        const QString text = QString::fromLatin1(systemList[i].ipv4Address);
        const bool v4 = a.setAddress(text) && a.protocol() == QAbstractSocket::IPv4Protocol;
        return std::make_tuple(v4 ? 0 : 1, v4 ? a.toIPv4Address() : 0u, text,
                               QString::fromUtf8(systemList[i].name));
    };
    // Indexes are sorted, not the records, so RecordRole still points into systemList.
    QList<int> order;
    for (int i = 0; i < systemList.size(); ++i)
        order << i;
    std::stable_sort(order.begin(), order.end(), [&key](int a, int b) { return key(a) < key(b); });
    for (int i : order) {
        const QString name = QString::fromUtf8(systemList[i].name);
        const QStringList parts = name.split(QLatin1Char(' '));
        if (parts.size() < 2)
            continue;
        const QString address = QString::fromLatin1(systemList[i].ipv4Address);
        QString text = parts.first() + QStringLiteral(" (") + address + QStringLiteral(")");
        auto *entry = new QListWidgetItem;
        for (const auto &connected : connectedElsewhere) {
            if (!address.isEmpty() && connected.first == address) {
                text += QStringLiteral(" - connected as ") + connected.second;
                // Without the enabled flag both fillFromChosenEntry and the double click refuse
                // the entry.
                entry->setFlags(entry->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
            }
        }
        entry->setText(text);
        entry->setData(RecordRole, i);
        ui->listWidgetDevices->addItem(entry);
    }
    fitListWidth();
}

void myIpAddressDialog::fitListWidth()
{
    // An entry reads whole: a long name or "- connected as Sensor 1"
    // widens the dialog (up to the screen) instead of being cut.
    QListWidget *list = ui->listWidgetDevices;
    int widest = 0;
    for (int i = 0; i < list->count(); ++i)
        widest = qMax(widest, list->sizeHintForIndex(list->model()->index(i, 0)).width());
    // The scroll bar's width is reserved even while it is hidden, so an entry still fits when the
    // bar appears.
    const int need = widest + 2 * list->frameWidth() + list->verticalScrollBar()->sizeHint().width()
                     + 2 * list->spacing() + 4;
    // With 320 needed and a list 250 wide, a dialog 400 wide goes to 470. A list already wide
    // enough is left as it is, so the dialog only grows here.
    const int more = need - list->width();
    if (more <= 0)
        return;
    int wanted = width() + more;
    QScreen *screen = QGuiApplication::screenAt(geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        wanted = qMin(wanted, screen->availableGeometry().width());
    if (wanted > width())
        setFixedWidth(wanted);
}

void myIpAddressDialog::on_listWidgetDevices_clicked(QModelIndex)
{
    // Also when the entry was chosen already: the boxes may have been
    // edited since.
    fillFromChosenEntry();
}

void myIpAddressDialog::fillFromChosenEntry()
{
    const QList<QListWidgetItem *> selected = ui->listWidgetDevices->selectedItems();
    if (selected.isEmpty())
        return;
    if (!(selected.first()->flags() & Qt::ItemIsEnabled))
        return;
    const int row = selected.first()->data(RecordRole).toInt();
    if (row < 0 || row >= systemList.size())
        return;
    // Only a well-formed IPv4 address fills the boxes: the text comes from
    // the network.
    QHostAddress address;
    // setAddress also accepts IPv6 text, which has no four octets to show, hence the protocol
    // test.
    if (!address.setAddress(QString::fromLatin1(systemList[row].ipv4Address))
        || address.protocol() != QAbstractSocket::IPv4Protocol)
        return;
    const quint32 v = address.toIPv4Address();
    ui->ip1->setValue(int(v >> 24));
    ui->ip2->setValue(int((v >> 16) & 0xff));
    ui->ip3->setValue(int((v >> 8) & 0xff));
    ui->ip4->setValue(int(v & 0xff));
}

void myIpAddressDialog::on_listWidgetDevices_doubleClicked(QModelIndex index)
{
    // Without this, a double click on a marked entry would confirm whatever address the boxes
    // hold.
    if (!(index.flags() & Qt::ItemIsEnabled))
        return;
    on_listWidgetDevices_clicked(index);
    on_ok_clicked();
}

void myIpAddressDialog::on_ok_clicked()
{
    // Emptied first, so a repeated call leaves four octets and not eight.
    ipAddress.clear();
    const QSpinBox *boxes[4] = {ui->ip1, ui->ip2, ui->ip3, ui->ip4};
    QVector<platform::SettingValue> octets;
    for (int i = 0; i < 4; ++i) {
        ipAddress.append(uint8_t(boxes[i]->value()));
        octets.append({kOctets[i], uint(boxes[i]->value())});
    }
    // All four go in one call, under the keys the constructor reads for this sensor number next
    // time.
    platform::writeSettingValues(octets, sensorNumber);
    ui->label->setText(QStringLiteral("Connecting to..."));
    accept();
}

void myIpAddressDialog::on_cancel_clicked()
{
    reject();
}
