#pragma once

#include "app/iveltoapplication.h"

#include <QCoreApplication>
#include <QString>
#include <QtTest>

// Mains in the QTEST_MAIN style for tests that reach the program's application object and its
// registry. The program's application object stands in for the QApplication that QTEST_MAIN
// builds, with the same attributes; the test object lives inside its lifetime.
//
// As with QTEST_MAIN, a test class may declare `static void initMain()`: it runs before the
// application object exists (environment variables, application and organisation names that
// the settings store takes its file name from).
//
// VELTONIMAR_TEST_MAIN(TestClass)
//     installs the application object with setApplication for the run and uninstalls it once
//     the test object is gone.
// VELTONIMAR_TEST_MAIN_UNINSTALLED(TestClass)
//     leaves the installing to the code under test (the program's start-up does it itself);
//     whatever was installed is uninstalled once the test object is gone.

#define VELTONIMAR_TEST_MAIN_IMPL(TestObject, install)                                             \
    QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                             \
    IVeltoApplication application(argc, argv);                                                     \
    application.setAttribute(Qt::AA_Use96Dpi, true);                                               \
    QTEST_DISABLE_KEYPAD_NAVIGATION                                                                \
    if (install)                                                                                   \
        setApplication(&application);                                                              \
    int result = 0;                                                                                \
    {                                                                                              \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        result = QTest::qExec(&tc, argc, argv);                                                    \
    }                                                                                              \
    setApplication(nullptr);                                                                       \
    return result;

#define VELTONIMAR_TEST_MAIN(TestObject)                                                           \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        VELTONIMAR_TEST_MAIN_IMPL(TestObject, true)                                                \
    }

#define VELTONIMAR_TEST_MAIN_UNINSTALLED(TestObject)                                               \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        VELTONIMAR_TEST_MAIN_IMPL(TestObject, false)                                               \
    }

// Gives the test a settings store of its own: the store takes its file name from these names at
// its first use, so a test that sets them in initMain() keeps its settings apart from every
// other program and test.
inline void useTestSettingsName(const QString &testName)
{
    QCoreApplication::setOrganizationName(QStringLiteral("VeltonimarTests"));
    QCoreApplication::setApplicationName(testName);
}
