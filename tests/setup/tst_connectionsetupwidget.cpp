#include "mainwindow/ibasedialog.h"
#include "polling/ipollservice.h"
#include "setup/connectionsetupwidget.h"
#include "testapplication.h"
#include "users/user.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

namespace {

template<typename T> T *child(QWidget *parent, const char *name)
{
    return parent->findChild<T *>(QLatin1String(name));
}

void actWithDeviceRight(bool allowed)
{
    AnonimousUser::instance()->setEditDeviceRole(allowed);
    QVERIFY(AnonimousUser::instance()->login(QString()));
}

// Fills every editor of the page with values other than the connection's.
void setUpConnection(IPollService *service)
{
    service->setNameConnection(QStringLiteral("Цех 1"));
    service->setConnectionParams(QStringLiteral("/dev/ttyS0"), QStringLiteral("19200"));
    service->setActive(true);
    service->setTraceEnabled(false);
    service->setPackTimeoutMs(500);
    service->setRepeatePackCount(10);
}

void editEverything(ConnectionSetupWidget *page)
{
    child<QLineEdit>(page, "nameEdit")->setText(QStringLiteral("Цех 2"));
    child<QLineEdit>(page, "addressEdit")->setText(QStringLiteral("/dev/ttyS3"));
    child<QLineEdit>(page, "paramEdit")->setText(QStringLiteral("9600"));
    child<QCheckBox>(page, "activeCheck")->setChecked(false);
    child<QCheckBox>(page, "traceCheck")->setChecked(true);
    child<QSpinBox>(page, "packTimeoutEdit")->setValue(750);
    child<QSpinBox>(page, "repeatePackCountEdit")->setValue(4);
}

} // namespace

class TestConnectionSetupWidget : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase() { User::logout(); }

    void everyConnectionOpensTheOneEditorPage();
    void pageShowsTheConnectionAndSavesEveryEditor();
    void withoutRightPageIsDisabledAndSaveWritesNothing();
};

void TestConnectionSetupWidget::everyConnectionOpensTheOneEditorPage()
{
    ComPollService com;
    GsmPollService gsm;
    IBaseDialog *page = com.getDialog();
    QVERIFY(qobject_cast<ConnectionSetupWidget *>(page));
    QVERIFY(!page->parent());
    QCOMPARE(gsm.getDialog(), page);

    page->setEditObjects(&gsm, nullptr);
    QCOMPARE(ConnectionSetupWidget::instance()->pollService(), &gsm);
    QCOMPARE(child<QLabel>(page, "kindLabel")->text(), QStringLiteral("GSM"));
    gsm.emitDeleted();
    QVERIFY(!ConnectionSetupWidget::instance()->pollService());
}

void TestConnectionSetupWidget::pageShowsTheConnectionAndSavesEveryEditor()
{
    actWithDeviceRight(true);
    ComPollService com;
    setUpConnection(&com);
    ConnectionSetupWidget page;
    page.setPollService(&com);
    QCOMPARE(child<QLineEdit>(&page, "nameEdit")->text(), QStringLiteral("Цех 1"));
    QCOMPARE(child<QLabel>(&page, "kindLabel")->text(), QStringLiteral("COM-порт"));
    QCOMPARE(child<QLineEdit>(&page, "addressEdit")->text(), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(child<QLineEdit>(&page, "paramEdit")->text(), QStringLiteral("19200"));
    QCOMPARE(child<QSpinBox>(&page, "packTimeoutEdit")->value(), 500);
    QCOMPARE(child<QSpinBox>(&page, "repeatePackCountEdit")->value(), 10);
    QVERIFY(child<QCheckBox>(&page, "activeCheck")->isChecked());
    QVERIFY(child<QPushButton>(&page, "saveButton")->isEnabled());

    editEverything(&page);
    QTest::mouseClick(child<QPushButton>(&page, "saveButton"), Qt::LeftButton);
    QCOMPARE(com.getCaption(), QStringLiteral("Цех 2"));
    QCOMPARE(com.getAddressConnection(), QStringLiteral("/dev/ttyS3"));
    QCOMPARE(com.getParamConnection(), QStringLiteral("9600"));
    QVERIFY(!com.isActive());
    QVERIFY(com.isTraceEnabled());
    QCOMPARE(com.getPackTimeoutMs(), 750);
    QCOMPARE(com.getRepeatePackCount(), 4);
}

void TestConnectionSetupWidget::withoutRightPageIsDisabledAndSaveWritesNothing()
{
    actWithDeviceRight(true);
    ComPollService com;
    setUpConnection(&com);
    ConnectionSetupWidget page;
    page.setPollService(&com);
    QVERIFY(child<QLineEdit>(&page, "nameEdit")->isEnabled());

    // The user changes while the page is shown.
    actWithDeviceRight(false);
    QVERIFY(!child<QLineEdit>(&page, "nameEdit")->isEnabled());
    QVERIFY(!child<QPushButton>(&page, "saveButton")->isEnabled());
    editEverything(&page);
    page.save();
    QCOMPARE(com.getCaption(), QStringLiteral("Цех 1"));
    QCOMPARE(com.getAddressConnection(), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(com.getParamConnection(), QStringLiteral("19200"));
    QVERIFY(com.isActive());
    QVERIFY(!com.isTraceEnabled());
    QCOMPARE(com.getPackTimeoutMs(), 500);
    QCOMPARE(com.getRepeatePackCount(), 10);
}

VELTONIMAR_TEST_MAIN(TestConnectionSetupWidget)

#include "tst_connectionsetupwidget.moc"
