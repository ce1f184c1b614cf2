/*
 * Wraps the hooks of a report test in the shared fixture steps: the fixture is set up before a
 * set-up hook runs and cleared only after the clean-up hook, whose objects are still alive.
 */
#include "reportfixture.h"

#include "base/settingsfile.h"
#include "testdb.h"

void ReportTestCase::initTestCase()
{
    REQUIRE_TEST_SERVER();
    const QString failed = fixture.setUp(databaseName);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    setUpCase();
}

void ReportTestCase::init()
{
    QVERIFY(fixture.begin());
    setUpTest();
}

void ReportTestCase::cleanup()
{
    tearDownTest();
    fixture.end(app());
}

void ReportTestCase::cleanupTestCase()
{
    fixture.tearDown();
}

void ReportTestCase::setInformation(const QString &enterprise, const QString &location)
{
    settingsStore()->setValue(QStringLiteral("Information/EnterpriseName"), enterprise);
    settingsStore()->setValue(QStringLiteral("Information/FacilityLocation"), location);
}

// The form has no parent, so the caller must delete it.
GraphForm *ReportTestCase::shownGraphForm()
{
    auto *form = new GraphForm;
    form->resize(1000, 720);
    form->show();
    if (QTest::qWaitForWindowExposed(form))
        return form;
    delete form;
    return nullptr;
}
