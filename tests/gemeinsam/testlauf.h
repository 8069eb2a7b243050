// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main of a test program some of whose test functions CTest runs as
// tests of their own (textfaden_fuer_sich in tests/CMakeLists.txt): the
// stagings that need root or something else a machine may lack. Where they
// could not run, CTest then reports them as skipped instead of passed.
//   TEXTFADEN_TEST_OHNE=a,b          run without arguments, the program
//                                    runs every test function but a and b
//   TEXTFADEN_TEST_UEBERSPRUNGEN=77  a run that failed nothing but skipped
//                                    something ends with 77 (CTest's
//                                    SKIP_RETURN_CODE)
// Otherwise as QTEST_GUILESS_MAIN.

#include <QCoreApplication>
#include <QMetaMethod>
#include <QStringList>
#include <QtTest>
// Qt Test keeps the number of skips to itself.
#include <QtTest/private/qtestlog_p.h>

namespace testlauf {

// What Qt Test takes for a test function: a private slot without
// parameters that is neither a data function nor init or cleanup.
inline QStringList testfunktionen(const QObject& test)
{
    static const QStringList keine{QStringLiteral("initTestCase"), QStringLiteral("cleanupTestCase"),
                                   QStringLiteral("init"), QStringLiteral("cleanup")};
    QStringList namen;
    const QMetaObject* meta = test.metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        const QString name = QString::fromLatin1(m.name());
        if (m.methodType() == QMetaMethod::Slot && m.access() == QMetaMethod::Private && m.parameterCount() == 0
            && m.returnType() == QMetaType::Void && !name.endsWith(QLatin1String("_data")) && !keine.contains(name))
            namen << name;
    }
    return namen;
}

inline int ausfuehren(QObject& test, int argc, char** argv)
{
    QStringList argumente;
    for (int i = 0; i < argc; ++i)
        argumente << QString::fromLocal8Bit(argv[i]);
    const QStringList ohne =
        QString::fromLocal8Bit(qgetenv("TEXTFADEN_TEST_OHNE")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (argc == 1 && !ohne.isEmpty()) {
        for (const QString& name : testfunktionen(test))
            if (!ohne.contains(name))
                argumente << name;
    }
    const int fehler = QTest::qExec(&test, argumente);
    bool gesetzt = false;
    const int uebersprungen = qEnvironmentVariableIntValue("TEXTFADEN_TEST_UEBERSPRUNGEN", &gesetzt);
    return gesetzt && fehler == 0 && QTestLog::skipCount() > 0 ? uebersprungen : fehler;
}

} // namespace testlauf

#define TEXTFADEN_TEST_MAIN(Klasse)                                                                                    \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        QTest::Internal::callInitMain<Klasse>();                                                                       \
        QCoreApplication app(argc, argv);                                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        Klasse test;                                                                                                   \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return testlauf::ausfuehren(test, argc, argv);                                                                 \
    }
