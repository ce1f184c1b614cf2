/*
 * Checks the parameter keys registered by the program against the catalogue from paramKeyCatalogue
 * and the documented table in paramkeys.tsv. The catalogue is read once in initTestCase, and its
 * rows point at the registered prototypes, through which the tests reach types, defaults and
 * captions. Documented and catalogued keys are compared in both directions, so neither list can
 * hold a key the other lacks. The last test stores the keys in a database and gives them option
 * ids; it must stay last, because an earlier test expects each catalogue key to be pending with id
 * -1.
 */
#include "events/veltoevent.h"
#include "model/paramkeys.h"
#include "modelschema.h"
#include "testdb.h"
#include "testfiles.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {
// The value type of a registered prototype, found from the object itself.
QString prototypeType(IDBParam *p)
{
    if (dynamic_cast<DBParamByType<int> *>(p))
        return QStringLiteral("int");
    if (dynamic_cast<DBParamByType<QString> *>(p))
        return QStringLiteral("QString");
    if (dynamic_cast<DBParamByType<bool> *>(p))
        return QStringLiteral("bool");
    if (dynamic_cast<DBParamByType<VeltoEvent> *>(p))
        return QStringLiteral("VeltoEvent");
    if (dynamic_cast<DBParamByType<unsigned int> *>(p))
        return QStringLiteral("unsigned int");
    if (dynamic_cast<DBParamByType<double> *>(p))
        return QStringLiteral("double");
    if (dynamic_cast<DBParamByType<long long> *>(p))
        return QStringLiteral("long long");
    if (dynamic_cast<DBParamByType<QDateTime> *>(p))
        return QStringLiteral("QDateTime");
    // A value type without a branch above gives an empty name, which then fails the comparison
    // with the catalogue's type. A new value type needs its own branch here.
    return QString();
}

// Returns a pointer into the caller's list, valid while that list is neither changed nor
// destroyed, or null for an unknown key. The tests pass the catalogue member, which stays
// unchanged after initTestCase.
const ParamKeyInfo *findRow(const QList<ParamKeyInfo> &rows, const QString &key)
{
    for (const ParamKeyInfo &row : rows) {
        if (row.key == key)
            return &row;
    }
    return nullptr;
}

// One row of the documented key catalogue (tests/model/paramkeys.tsv).
struct DocumentedKey
{
    QString key;
    QString type;
    // A leading asterisk means that only the end of the default is fixed; the text after it is the
    // required ending.
    QString defaultText;
    // May be empty, which accepts whatever caption is registered as long as there is one.
    QString caption;
};

// Reads the documented catalogue: tab-separated key, type, default and caption; "#" lines
// and blank lines are skipped. False, with the reason, for a file that cannot be read, a row
// without its four fields or a key listed twice.
bool loadDocumentedKeys(QList<DocumentedKey> &rows, QString &error)
{
    // The source directory macro has to be a string literal, because it is joined with the rest of
    // the path at compile time.
    const QString path = QStringLiteral(VELTONIMAR_SOURCE_DIR "/tests/model/paramkeys.tsv");
    const QByteArray data = readFile(path);
    // An empty file counts as unreadable too, so it cannot pass for a table without keys.
    if (data.isEmpty()) {
        error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    QSet<QString> seen;
    const QStringList lines = QString::fromUtf8(data).split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        // split keeps empty fields, so a key, a type and two more tabs make four fields with an
        // empty default and caption, which is allowed. Fields are not trimmed: a space at the end
        // of a caption is part of the expected text.
        if (fields.size() != 4 || fields.at(0).isEmpty() || fields.at(1).isEmpty()) {
            // Counts from one and includes the skipped lines, so the number matches the line in
            // the file. Rows read before the error stay in the list.
            error = QStringLiteral("line %1: expected key, type, default and caption").arg(i + 1);
            return false;
        }
        if (seen.contains(fields.at(0))) {
            error = QStringLiteral("line %1: %2 listed twice").arg(i + 1).arg(fields.at(0));
            return false;
        }
        seen.insert(fields.at(0));
        rows.append({fields.at(0), fields.at(1), fields.at(2), fields.at(3)});
    }
    return true;
}
} // namespace

class TestParamKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void catalogueHasEveryKeyOnceWithItsType();
    void everyKeyIsRegisteredBeforeMainWithItsCaptionAndDefault();
    void everyDocumentedKeyHasItsTypeDefaultAndCaption_data();
    void everyDocumentedKeyHasItsTypeDefaultAndCaption();
    void catalogueHoldsNoUndocumentedKey();
    void eventKeysCarryTheirDefaultSetup_data();
    void eventKeysCarryTheirDefaultSetup();
    void fontColoursHaveCaptionsOfTheirOwn();
    void passwordAndTokenKeysAreMarkedSecret();
    void rangeGraphStartIsRegisteredLikeTheOtherRangeKeys();
    void parametersConstructedByDefaultTakeTheCatalogueDefault();

    // Runs last: it gives every key its option id.
    void loadingGivesEveryKeyARowEvenAfterAKeyWithoutCaption();

private:
    // The rows hold pointers to the prototypes and to their option ids, so an id given later by
    // setOptionId shows through this list without reading the catalogue again.
    QList<ParamKeyInfo> catalogue;
};

void TestParamKeys::initTestCase()
{
    catalogue = paramKeyCatalogue();
}

void TestParamKeys::catalogueHasEveryKeyOnceWithItsType()
{
    QSet<QString> keys;
    // Letters, one dot, then a letter followed by letters or digits: "poll.lostEvent" passes,
    // while "poll.2nd" and "a.b.c" do not.
    const QRegularExpression form(QStringLiteral("^[A-Za-z]+\\.[A-Za-z][A-Za-z0-9]*$"));
    int longestKey = 0;
    int longestCaption = 0;
    for (const ParamKeyInfo &row : qAsConst(catalogue)) {
        QVERIFY2(form.match(row.key).hasMatch(), qPrintable(row.key));
        QVERIFY2(!keys.contains(row.key), qPrintable(row.key));
        keys.insert(row.key);
        QVERIFY2(!row.caption.trimmed().isEmpty(), qPrintable(row.key));
        QCOMPARE(row.caption, row.caption.trimmed());
        QVERIFY2(row.prototype, qPrintable(row.key));
        QCOMPARE(prototypeType(row.prototype), row.typeName);
        longestKey = qMax(longestKey, row.key.size());
        longestCaption = qMax(longestCaption, row.caption.size());
    }
    // Within the columns of table optionsname (100 and 200 characters).
    QCOMPARE(longestKey, 44);
    // These two checks pin exact lengths, not upper limits. A new longest key or caption makes
    // them fail, and the number is to be changed only after comparing it with the column width.
    QCOMPARE(longestCaption, 58);
}

void TestParamKeys::everyKeyIsRegisteredBeforeMainWithItsCaptionAndDefault()
{
    // Taken while the catalogue keys still have no ids; loading empties this list.
    const QList<IDBParam::Registration> pending = IDBParam::pendingRegistrations();
    for (const ParamKeyInfo &row : qAsConst(catalogue)) {
        int entries = 0;
        for (const IDBParam::Registration &r : pending) {
            if (r.key != row.key)
                continue;
            ++entries;
            QCOMPARE(r.caption, row.caption);
            QCOMPARE(r.prototype, row.prototype);
        }
        // Zero entries would mean that the key was never registered, two that it was registered
        // twice.
        QVERIFY2(entries == 1, qPrintable(row.key));
        QCOMPARE(row.prototype->getName(), row.key);
        QCOMPARE(row.prototype->getCaption(), row.caption);
        QCOMPARE(row.prototype->toString(), row.defaultText);
        QVERIFY(row.prototype->owner == nullptr);
        QCOMPARE(row.prototype->optionId(), -1);
        // Compares addresses, not values: the prototype and the catalogue row must share one
        // variable, otherwise an id set for the key would reach only one of them.
        QCOMPARE(&row.prototype->optionId(), row.optionId);
    }
}

void TestParamKeys::everyDocumentedKeyHasItsTypeDefaultAndCaption_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("defaultText");
    QTest::addColumn<QString>("caption");
    QList<DocumentedKey> documented;
    QString error;
    QVERIFY2(loadDocumentedKeys(documented, error), qPrintable(error));
    for (const DocumentedKey &row : qAsConst(documented)) {
        // Each key becomes a data row under its own name, so a failure names the key and the
        // remaining keys are still checked.
        QTest::newRow(qPrintable(row.key)) << row.key << row.type << row.defaultText << row.caption;
    }
}

// Checks what the program registered for the key: the prototype's value type, its text and
// its caption.
void TestParamKeys::everyDocumentedKeyHasItsTypeDefaultAndCaption()
{
    QFETCH(QString, key);
    QFETCH(QString, type);
    QFETCH(QString, defaultText);
    QFETCH(QString, caption);
    const ParamKeyInfo *row = findRow(catalogue, key);
    QVERIFY2(row, qPrintable(key + QStringLiteral(" is missing from the catalogue")));
    QVERIFY2(row->prototype, qPrintable(key + QStringLiteral(" has no registered prototype")));
    QCOMPARE(row->typeName, type);
    QCOMPARE(prototypeType(row->prototype), type);

    const QString actual = row->prototype->toString();
    if (defaultText.startsWith(QLatin1Char('*'))) {
        const QString tail = defaultText.mid(1);
        QVERIFY2(
            actual.endsWith(tail) && actual.size() > tail.size(),
            qPrintable(
                QStringLiteral("%1 default \"%2\" does not end in \"%3\"").arg(key, actual, tail)));
    } else if (type == QLatin1String("VeltoEvent")) {
        // The documented text is parsed and written out again, so both sides are compared in the
        // same form even if the table spells the setup differently.
        QCOMPARE(actual, VeltoEvent(defaultText).toSetupString());
    } else {
        QCOMPARE(actual, defaultText);
    }

    if (caption.isEmpty())
        QVERIFY2(!row->prototype->getCaption().isEmpty(), qPrintable(key + " has no caption"));
    else
        QCOMPARE(row->prototype->getCaption(), caption);
}

void TestParamKeys::catalogueHoldsNoUndocumentedKey()
{
    QList<DocumentedKey> documented;
    QString error;
    QVERIFY2(loadDocumentedKeys(documented, error), qPrintable(error));
    QSet<QString> keys;
    for (const DocumentedKey &row : qAsConst(documented))
        keys.insert(row.key);
    // Collects the extra keys first, so one failure lists them together instead of stopping at the
    // first.
    QStringList extra;
    for (const ParamKeyInfo &row : qAsConst(catalogue)) {
        if (!keys.contains(row.key))
            extra.append(row.key);
    }
    QVERIFY2(extra.isEmpty(), qPrintable(QStringLiteral("not documented: ") + extra.join(", ")));
}

void TestParamKeys::eventKeysCarryTheirDefaultSetup_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("returnEnabled");
    // Compared even where the return event is disabled, because the setup keeps its text. Trailing
    // spaces, as in "Восстановление ", are part of the expected value.
    QTest::addColumn<QString>("returnMessage");
    QTest::newRow("poll.lostEvent")
        << "poll.lostEvent"
        << "Событие потери связи" << 5 << "Потеря связи" << true << "Восстановление связи";
    QTest::newRow("device.lostEvent")
        << "device.lostEvent"
        << "Событие потери связи" << 5 << "Потеря устройства" << true << "Восстановление ";
    QTest::newRow("lightDevice.bigTimeDeltaEvent")
        << "lightDevice.bigTimeDeltaEvent"
        << "Событие большой разницы времени" << 5
        << "Большая разница времени (Компьютер: %{CompDT}%, Устройство: %{DeviceDT}%)" << false
        << "Показание времени в норме";
    QTest::newRow("lightDevice.wrongScheduleEvent")
        << "lightDevice.wrongScheduleEvent"
        << "Событие ошибки графика" << 1 << "График освещения не соответствует" << false
        << "График освещения в норме";
    QTest::newRow("channel.lowPowerEvent")
        << "channel.lowPowerEvent"
        << "Событие низкого напряжения батареи" << 3 << "Требуется замена батареи" << false
        << "Напряжение батареи в норме";
    QTest::newRow("discreteChannel.passiveEvent")
        << "discreteChannel.passiveEvent"
        << "Событие ПАСИВЕН" << 0 << "Пасивен" << false << "Не пасивен";
    QTest::newRow("range.changeMinSetup")
        << "range.changeMinSetup"
        << "Событие несоответствия минимальной настройки" << 4
        << "Настройки минимального порога на устройстве не соответствуют "
           "(%{DeviceValue}%!=%{DBMinValue}%)"
        << true << "Восстановление ";
    QTest::newRow("eventLevels.lightControlBigTimeDeltaEvent")
        << "eventLevels.lightControlBigTimeDeltaEvent"
        << "Событие большой разницы времени на устройстве освещения" << 5
        << "Большая разница времени" << true << "Восстановление ";
}

void TestParamKeys::eventKeysCarryTheirDefaultSetup()
{
    QFETCH(QString, key);
    QFETCH(QString, caption);
    QFETCH(int, type);
    QFETCH(QString, message);
    QFETCH(bool, returnEnabled);
    QFETCH(QString, returnMessage);
    const ParamKeyInfo *row = findRow(catalogue, key);
    QVERIFY(row);
    QCOMPARE(row->caption, caption);
    auto *param = dynamic_cast<DBParamByType<VeltoEvent> *>(row->prototype);
    QVERIFY(param);
    QCOMPARE(param->value.getType(), type);
    // Not a data column, since all eight rows expect manual acknowledgement.
    QVERIFY(param->value.isManualAck());
    QCOMPARE(param->value.getMessage(), message);
    QCOMPARE(param->value.isDeactivateEnabled(), returnEnabled);
    QCOMPARE(param->value.getReturnMessage(), returnMessage);
}

void TestParamKeys::fontColoursHaveCaptionsOfTheirOwn()
{
    const char *states[] = {"Alarm", "Warning", "Normal", "Off", "Disconnect"};
    QSet<QString> captions;
    for (const char *state : states) {
        const ParamKeyInfo *bkg
            = findRow(catalogue, QStringLiteral("channel.color%1Bkg").arg(state));
        const ParamKeyInfo *fnt
            = findRow(catalogue, QStringLiteral("channel.color%1Fnt").arg(state));
        QVERIFY(bkg && fnt);
        // The font caption is derived from the background one: "Цвет " at its start becomes "Цвет
        // шрифта ", and the rest must be identical.
        QString expected = bkg->caption;
        expected.replace(QStringLiteral("Цвет "), QStringLiteral("Цвет шрифта "));
        QCOMPARE(fnt->caption, expected);
        captions.insert(bkg->caption);
        captions.insert(fnt->caption);
        // A value from 0xFF000000 up has FF in its top byte, which is full opacity in ARGB. Text
        // that is not a number converts to 0 and fails. The font default 4278190080 is 0xFF000000
        // itself, opaque black.
        QVERIFY(bkg->defaultText.toUInt() >= 0xFF000000u);
        QCOMPARE(fnt->defaultText, QStringLiteral("4278190080"));
    }
    // Five states with two captions each; a caption shared by two keys would make the set smaller
    // than 10.
    QCOMPARE(captions.size(), 10);
}

void TestParamKeys::passwordAndTokenKeysAreMarkedSecret()
{
    QSet<QString> secret;
    for (const ParamKeyInfo &row : qAsConst(catalogue)) {
        // The prototype, the lookup by key and the catalogue flag must agree for each key, whether
        // it is secret or not.
        QCOMPARE(row.prototype->isSecret(), row.secret);
        QCOMPARE(IDBParam::isSecretKey(row.key), row.secret);
        if (row.secret)
            secret.insert(row.key);
    }
    // The whole set is compared, so marking another key as secret or unmarking one of these
    // requires a change here.
    QCOMPARE(secret,
             QSet<QString>({"user.pass", "user.salt", "mailInformer.pass",
                            "telegramInformer.tokenApi", "smsInformer.apiID"}));
}

void TestParamKeys::rangeGraphStartIsRegisteredLikeTheOtherRangeKeys()
{
    const ParamKeyInfo *row = findRow(catalogue, QStringLiteral("range.graphStart"));
    QVERIFY(row);
    QCOMPARE(row->typeName, QStringLiteral("QDateTime"));
    QCOMPARE(row->caption, QStringLiteral("Начало графика"));
    QVERIFY(row->prototype);
    QVERIFY(!dynamic_cast<DBParamByType<QDateTime> *>(row->prototype)->value.isValid());
    int rangeKeys = 0;
    // Each match adds 1 to the sum. The dot in the prefix keeps out groups whose names merely
    // begin with "range".
    for (const IDBParam::Registration &r : IDBParam::registrations())
        rangeKeys += r.key.startsWith(QLatin1String("range."));
    QCOMPARE(rangeKeys, 20);
}

void TestParamKeys::parametersConstructedByDefaultTakeTheCatalogueDefault()
{
    Params::device_readTime readTime;
    Params::channel_colorWarningBkg warning;
    Params::graph_autoExportDeltaValue delta;
    Params::poll_lostEvent lost;
    Params::range_graphStart start;
    QCOMPARE(readTime.value, 500);
    QCOMPARE(warning.value, 4294941990u);
    QCOMPARE(delta.value, 0.3);
    QCOMPARE(lost.toString(), QStringLiteral("EM|Потеря связи|E|Восстановление связи"));
    QVERIFY(start.value.isNull());
    // Compares addresses: a parameter returns the caption string of its class and not a copy of
    // it.
    QCOMPARE(&readTime.getCaption(), &Params::device_readTime::captionText());
    QCOMPARE(readTime.getCaption(), QStringLiteral("Время между запросами, мсек"));
}

void TestParamKeys::loadingGivesEveryKeyARowEvenAfterAKeyWithoutCaption()
{
    REQUIRE_TEST_SERVER();
    TestDatabase db(QStringLiteral("paramkeys"));
    QVERIFY2(db.create(), qPrintable(db.lastAdminError()));
    QVERIFY2(createModelSchema(db), qPrintable(db.lastAdminError()));

    // A key registered without caption, then one more key after it.
    VELTO_PARAM_CLASS(NoCaption, int, "test.noCaption", "");
    VELTO_PARAM_CLASS(AfterNoCaption, int, "test.afterNoCaption", "Ключ после ключа без подписи");
    // The key without caption is registered first, so a loop that stopped at it would leave the
    // second key without an id.
    NoCaption::registerDefault(0);
    AfterNoCaption::registerDefault(0);

    // Keys the schema already stored get their ids first, as the start-up load does.
    for (const QVariantMap &r :
         db.adminQuery(QStringLiteral("SELECT id, shortName FROM optionsname")))
        IDBParam::setOptionId(r.value("shortName").toString(), r.value("id").toInt());

    // The start-up's registration of pending keys: take the first pending key, create its
    // row with the registered caption, give it the new id; a key without caption would
    // end the loop.
    int created = 0;
    for (QString text = IDBParam::getFirstUnregisteredParam(); !text.isEmpty();
         text = IDBParam::getFirstUnregisteredParam()) {
        // The text carries the key on its first line and the caption on the next. Empty parts are
        // dropped, so an empty caption line would leave one part and fail the size check below.
        const QStringList parts
            = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")), Qt::SkipEmptyParts);
        QVERIFY2(parts.size() >= 2, qPrintable(text));
        const int id = insertOptionName(db, parts.at(0).toUtf8().constData(),
                                        parts.at(1).toUtf8().constData());
        QVERIFY2(id > 0, qPrintable(db.lastAdminError()));
        // Giving the key its id takes it off the pending list, and that is what moves the loop on
        // to the next key.
        IDBParam::setOptionId(parts.at(0), id);
        ++created;
        // With 324 keys in all, 400 is out of reach in a normal run; the limit ends the loop if
        // the same key kept coming back.
        QVERIFY(created <= 400);
    }
    QVERIFY(IDBParam::pendingRegistrations().isEmpty());
    QCOMPARE(IDBParam::getFirstUnregisteredParam(), QString());
    QCOMPARE(NoCaption::staticOptionId() > 0, true);
    QCOMPARE(AfterNoCaption::staticOptionId() > 0, true);
    // A key registered with an empty caption reports the key itself as its caption.
    QCOMPARE(IDBParam::getCaptionByOptionId(NoCaption::staticOptionId()),
             QStringLiteral("test.noCaption"));

    // One row per catalogue key, each with its caption, and the key's id is the row's.
    const QList<QVariantMap> rows
        = db.adminQuery(QStringLiteral("SELECT id, shortName, caption FROM optionsname"));
    // The 322 catalogue keys and the two declared in this test; the first number changes with each
    // key added to or removed from the catalogue.
    QCOMPARE(rows.size(), 322 + 2);
    QHash<QString, QVariantMap> byKey;
    for (const QVariantMap &r : rows)
        byKey.insert(r.value("shortName").toString(), r);
    for (const ParamKeyInfo &row : qAsConst(catalogue)) {
        QVERIFY2(byKey.contains(row.key), qPrintable(row.key));
        QCOMPARE(byKey.value(row.key).value("caption").toString(), row.caption);
        QCOMPARE(*row.optionId, byKey.value(row.key).value("id").toInt());
        QCOMPARE(IDBParam::getCaptionByOptionId(*row.optionId), row.caption);
    }
    QVERIFY(byKey.contains(QStringLiteral("range.graphStart")));
}

// Starts with a QCoreApplication only, so these tests cannot use widgets.
QTEST_GUILESS_MAIN(TestParamKeys)
#include "tst_paramkeys.moc"
