// The scheme window against plain labels, on a private MariaDB: a scheme of 200 value items
// whose channels all take a new value each round, from binding the window to the first paint
// and per round until painted, against 200 plain QLabels on the same picture with the same
// texts (new ones each round, as the items get them), set and painted the same way. Both sides
// are painted as a picture of the same area: the picture with its items or labels. The labels'
// open also decodes the picture file, which the scheme did before; a second line leaves that out.
// With --screenshot FILE it instead saves a PNG of the scheme window beside the scheme's
// side-list block, both showing a picture with live value, caption and state icon items.
// Usage: bench_scheme [rounds] | bench_scheme --screenshot FILE

#include "app/iveltoapplication.h"
#include "channels/ichannel.h"
#include "db/dbconnector.h"
#include "modelschema.h"
#include "scheme/forms/schemeform.h"
#include "scheme/forms/schemegui.h"
#include "scheme/forms/schemeitemgui.h"
#include "scheme/schemeitemkinds.h"
#include "scheme/schememodel.h"
#include "testdb.h"
#include "users/user.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

QTextStream out(stdout);

QString makePicture(const QString &folder)
{
    QImage image(1000, 600, QImage::Format_RGB32);
    image.fill(QColor(235, 240, 245));
    QPainter p(&image);
    p.setPen(QPen(QColor(70, 90, 120), 6));
    p.setBrush(QColor(200, 215, 230));
    p.drawRect(60, 80, 380, 420);
    p.drawRect(560, 80, 380, 420);
    p.setPen(QPen(QColor(120, 120, 120), 12));
    p.drawLine(440, 290, 560, 290);
    p.setPen(QColor(40, 40, 40));
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 28));
    p.drawText(QRect(60, 20, 880, 50), Qt::AlignCenter, QStringLiteral("Камеры хранения 1 и 2"));
    p.end();
    const QString path = folder + QStringLiteral("/plant.png");
    return image.save(path) ? path : QString();
}

template<class Kind>
Kind *makeItem(IVeltoApplication &app, SchemeModel *scheme, IChannel *channel, double x, double y,
               double height = 0.05)
{
    auto *item = qobject_cast<Kind *>(app.createObject(Kind::staticTypeName()));
    if (!item)
        return nullptr;
    item->setChannel(channel);
    item->setCoord(x, y);
    item->setHeight(height);
    item->setParentScheme(scheme);
    return item;
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

int screenshot(IVeltoApplication &app, const QString &file, const QString &picture)
{
    auto *scheme = qobject_cast<SchemeModel *>(app.createObject(QStringLiteral("scheme")));
    scheme->setSchemeName(QStringLiteral("Камеры хранения"));
    scheme->setImageFile(picture);
    auto *t1 = dynamic_cast<IChannel *>(app.createObject(QStringLiteral("channel_temperature")));
    auto *h1 = dynamic_cast<IChannel *>(app.createObject(QStringLiteral("channel_humidity")));
    auto *door = dynamic_cast<IChannel *>(app.createObject(QStringLiteral("channel_discrete")));
    if (!t1 || !h1 || !door)
        return 1;
    t1->setName(QStringLiteral("Камера 1, t"));
    h1->setName(QStringLiteral("Камера 2, влажность"));
    door->setName(QStringLiteral("Дверь камеры 2"));
    t1->setValueRaw(412);
    h1->setValueRaw(8650);
    door->setValueRaw(1);
    makeItem<SchemeItemSensorCaptionModel>(app, scheme, t1, 0.08, 0.30);
    makeItem<SchemeItemAnalogSensorModel>(app, scheme, t1, 0.12, 0.40, 0.08);
    makeItem<SchemeItemSensorCaptionModel>(app, scheme, h1, 0.58, 0.30);
    makeItem<SchemeItemAnalogSensorModel>(app, scheme, h1, 0.62, 0.40, 0.08);
    makeItem<SchemeItemSensorCaptionModel>(app, scheme, door, 0.58, 0.62);
    makeItem<SchemeItemIconSensorModel>(app, scheme, door, 0.62, 0.70, 0.10);

    // The block as the side list shows it, and the window as the central stack does.
    SchemeIcon side(scheme);
    side.setFixedWidth(300);
    side.show();
    SchemeForm form;
    form.resize(1000, 760);
    form.show();
    form.setScheme(scheme);
    settle();
    side.updateObject();
    form.getCanvas()->updateObject();
    settle();
    // The text items refresh once they are visible: a tick of their timer.
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const QPixmap block = side.grab();
    const QPixmap page = form.grab();
    QImage both(block.width() + page.width() + 10, qMax(block.height(), page.height()),
                QImage::Format_RGB32);
    both.fill(QColor(240, 240, 240));
    QPainter p(&both);
    p.drawPixmap(0, 0, block);
    p.drawPixmap(block.width() + 10, 0, page);
    p.end();
    if (!both.save(file)) {
        out << "cannot write " << file << "\n";
        return 1;
    }
    out << "saved " << file << "\n";
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    IVeltoApplication app(argc, argv);
    setApplication(&app);
    const bool shot = argc > 2 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--screenshot");
    const int rounds = !shot && argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 20;

    QTemporaryDir programDir;
    PrivateServer server(QStringLiteral(VELTONIMAR_BENCH_DIR));
    if (!server.start()) {
        out << "cannot start the private MariaDB under " << VELTONIMAR_BENCH_DIR << "\n";
        return 1;
    }
    TestDatabase db(QStringLiteral("benchscheme"), server.credentials());
    if (!db.isValid() || !db.create() || !db.openConnector() || !createModelSchema(db)) {
        out << "cannot prepare the database: " << db.lastAdminError() << "\n";
        return 1;
    }
    DBConnector::instance()->setConnected(true);
    AnonimousUser::registerGuest();
    AdminUser::ensureAdmin(QStringLiteral("00000"));
    AdminUser::instance()->login(QStringLiteral("00000"));
    const QString picture = makePicture(programDir.path());

    if (shot)
        return screenshot(app, QString::fromLocal8Bit(argv[2]), picture);

    constexpr int count = 200;
    auto *scheme = qobject_cast<SchemeModel *>(app.createObject(QStringLiteral("scheme")));
    scheme->setImageFile(picture);
    QList<IChannel *> channels;
    for (int i = 0; i < count; ++i) {
        auto *c = dynamic_cast<IChannel *>(app.createObject(QStringLiteral("channel_temperature")));
        c->setName(QStringLiteral("Т%1").arg(i + 1));
        c->setValueRaw(2000 + i);
        channels << c;
        makeItem<SchemeItemAnalogSensorModel>(app, scheme, c, (i % 20) / 20.0, (i / 20) / 10.0);
    }

    SchemeForm *form = SchemeForm::instance();
    form->resize(1200, 900);
    form->show();
    settle();
    QElapsedTimer timer;
    timer.start();
    form->setScheme(scheme);
    form->getCanvas()->updateObject();
    for (SchemeItemGui *widget : form->getCanvas()->getItemMap())
        widget->valueChanged();
    // What the labels are compared with: the picture with its items, not the settings below.
    form->getCanvas()->getPictureLabel()->grab();
    const qint64 openNs = timer.nsecsElapsed();

    qint64 bestRound = -1;
    for (int r = 0; r < rounds; ++r) {
        timer.restart();
        for (int i = 0; i < count; ++i)
            channels.at(i)->setValueRaw(2100 + i + r);
        settle();
        form->getCanvas()->getPictureLabel()->grab();
        const qint64 ns = timer.nsecsElapsed();
        bestRound = bestRound < 0 ? ns : qMin(bestRound, ns);
    }

    // The same texts on 200 plain labels over the same picture; the scheme window is hidden
    // meanwhile, so that its items ignore the values set below.
    const QSize pictureSize = form->getCanvas()->getPictureLabel()->size();
    form->hide();
    QWidget plain;
    plain.resize(pictureSize);
    auto *background = new QLabel(&plain);
    background->resize(plain.size());
    QList<QLabel *> labels;
    timer.restart();
    // The scheme holds its picture decoded before its window opens; the labels decode it here.
    const QImage decoded(picture);
    const qint64 decodeNs = timer.nsecsElapsed();
    background->setPixmap(QPixmap::fromImage(decoded).scaled(plain.size(), Qt::KeepAspectRatio,
                                                             Qt::FastTransformation));
    for (int i = 0; i < count; ++i) {
        auto *label = new QLabel(channels.at(i)->getValueText(2), &plain);
        label->move((i % 20) * plain.width() / 20, (i / 20) * plain.height() / 10);
        labels << label;
    }
    plain.show();
    plain.grab();
    const qint64 plainOpenNs = timer.nsecsElapsed();
    // Each round the labels take the texts the items showed in the same round: new texts,
    // as new values bring them.
    QVector<QStringList> roundTexts(rounds);
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < count; ++i) {
            channels.at(i)->setValueRaw(2100 + i + r);
            roundTexts[r] << channels.at(i)->getValueText(2);
        }
    }
    qint64 plainRound = -1;
    for (int r = 0; r < rounds; ++r) {
        timer.restart();
        for (int i = 0; i < count; ++i) {
            labels.at(i)->setText(roundTexts.at(r).at(i));
            labels.at(i)->adjustSize();
        }
        settle();
        plain.grab();
        const qint64 ns = timer.nsecsElapsed();
        plainRound = plainRound < 0 ? ns : qMin(plainRound, ns);
    }
    out << QString::asprintf("%d items, best of %d rounds\n", count, rounds);
    out << QString::asprintf("open:  scheme window %8.2f ms   plain labels %8.2f ms   ratio %.2f\n",
                             openNs / 1e6, plainOpenNs / 1e6, double(openNs) / plainOpenNs);
    out << QString::asprintf(
        "open without decoding the picture: plain labels %8.2f ms   ratio %.2f\n",
        (plainOpenNs - decodeNs) / 1e6, double(openNs) / (plainOpenNs - decodeNs));
    out << QString::asprintf("round: scheme window %8.2f ms   plain labels %8.2f ms   ratio %.2f\n",
                             bestRound / 1e6, plainRound / 1e6, double(bestRound) / plainRound);
    return 0;
}
