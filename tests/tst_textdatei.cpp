// Reading and saving text files: the format, byte for byte, and the errors.

#include "dateien.h"
#include "textdatei/textdatei.h"
#include "textmodell/fehler.h"
#include "zeilenhilfe.h"

#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using Zeilenliste = QList<QByteArray>;

namespace {

// The message of the Fehler that f throws, or "" when it throws none.
template <class F>
QString fehlerVon(F f)
{
    try {
        f();
    } catch (const textmodell::Fehler& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

class TestTextdatei : public QObject {
    Q_OBJECT

private slots:
    void oeffnenUndSpeichern_data();
    void oeffnenUndSpeichern();
    void leereListeGibtLeereDatei();
    void speichernErsetztDieGanzeDatei();
    void oeffnenFehlgeschlagen_data();
    void oeffnenFehlgeschlagen();
    void erstellenFehlgeschlagen_data();
    void erstellenFehlgeschlagen();
    void zuGrossFuerDenSpeicher();

private:
    QTemporaryDir ordner_;
};

void TestTextdatei::oeffnenUndSpeichern_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<Zeilenliste>("zeilen");
    QTest::addColumn<QByteArray>("gespeichert");

    QTest::newRow("LF without final line end") << "lf-ohne-ende.txt" << Zeilenliste{"a", "b"} << QByteArray("a\r\nb\r\n");
    QTest::newRow("CR LF CR LF") << "crlf-crlf.txt" << Zeilenliste{"a", ""} << QByteArray("a\r\n\r\n");
    QTest::newRow("lone CRs") << "nur-cr.txt" << Zeilenliste{"eins", "zwei", "drei"} << QByteArray("eins\r\nzwei\r\ndrei\r\n");
    QTest::newRow("LF CR is two line ends") << "lf-cr.txt" << Zeilenliste{"a", "", "b"} << QByteArray("a\r\n\r\nb\r\n");
    QTest::newRow("BOM stays in line 1") << "bom.txt" << Zeilenliste{"\xEF\xBB\xBFHallo Welt"} << QByteArray("\xEF\xBB\xBFHallo Welt\r\n");
    QTest::newRow("empty file") << "leer.txt" << Zeilenliste{} << QByteArray();
    QTest::newRow("Latin-1 and UTF-8 bytes survive") << "latin1-und-utf8.txt" << Zeilenliste{"K\xE4se", "sch\xC3\xB6n"}
                                                     << QByteArray("K\xE4se\r\nsch\xC3\xB6n\r\n");
    QTest::newRow("NUL bytes survive") << "nul.txt" << Zeilenliste{QByteArray("a\0b", 3), QByteArray(1, '\0')}
                                       << QByteArray("a\0b\r\n\0\r\n", 8);
    QTest::newRow("mixed") << "gemischt.txt" << Zeilenliste{"Hallo Welt", "", "Ende gut"} << QByteArray("Hallo Welt\r\n\r\nEnde gut\r\n");
}

void TestTextdatei::oeffnenUndSpeichern()
{
    QFETCH(QString, fixture);
    QFETCH(Zeilenliste, zeilen);
    QFETCH(QByteArray, gespeichert);

    const textmodell::Zeilenansicht liste = textdatei::laden(QStringLiteral(FIXTURES "/") + fixture);
    QCOMPARE(zeilenVon(liste), zeilen);

    const QString ziel = ordner_.filePath(fixture);
    textdatei::speichern(ziel, liste);
    QCOMPARE(lesen(ziel), gespeichert);

    // Saved once, the file reads back as the same lines and saves the same.
    QCOMPARE(zeilenVon(textdatei::laden(ziel)), zeilen);
}

void TestTextdatei::leereListeGibtLeereDatei()
{
    const QString ziel = ordner_.filePath("leer-gespeichert.txt");
    textdatei::speichern(ziel, textmodell::Zeilenansicht());
    QVERIFY(QFileInfo::exists(ziel));
    QCOMPARE(lesen(ziel), QByteArray());
}

void TestTextdatei::speichernErsetztDieGanzeDatei()
{
    const QString ziel = ordner_.filePath("ersetzt.txt");
    QVERIFY(schreiben(ziel, QByteArray(100000, 'x')));
    textdatei::speichern(ziel, ausZeilen({"kurz"}));
    QCOMPARE(lesen(ziel), QByteArray("kurz\r\n"));
    QCOMPARE(QDir(ordner_.path()).entryList(QDir::Files | QDir::Hidden).filter("ersetzt"), QStringList{"ersetzt.txt"});
}

void TestTextdatei::oeffnenFehlgeschlagen_data()
{
    QTest::addColumn<QString>("pfad");
    QTest::newRow("missing file") << ordner_.filePath("gibt-es-nicht.txt");
    QTest::newRow("directory") << ordner_.path();
}

void TestTextdatei::oeffnenFehlgeschlagen()
{
    QFETCH(QString, pfad);
    QCOMPARE(fehlerVon([&] { textdatei::laden(pfad); }),
             QStringLiteral("Unable to open file \"%1\"").arg(QDir::toNativeSeparators(QFileInfo(pfad).absoluteFilePath())));
}

void TestTextdatei::erstellenFehlgeschlagen_data()
{
    QTest::addColumn<QString>("pfad");
    QTest::newRow("folder missing") << ordner_.filePath("fehlt/datei.txt");
    QTest::newRow("target is a directory") << ordner_.path();
}

void TestTextdatei::erstellenFehlgeschlagen()
{
    QFETCH(QString, pfad);
    QCOMPARE(fehlerVon([&] { textdatei::speichern(pfad, ausZeilen({"a"})); }),
             QStringLiteral("Unable to create file \"%1\"").arg(QDir::toNativeSeparators(QFileInfo(pfad).absoluteFilePath())));
    QVERIFY(!QFileInfo::exists(ordner_.filePath("fehlt")));
}

// A file bigger than the memory the program may use ends in a message, not
// in a crash. Tested in a child process whose address space is capped.
void TestTextdatei::zuGrossFuerDenSpeicher()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer needs more address space than the cap allows");
#elif defined(Q_OS_UNIX)
    const QString pfad = ordner_.filePath("gross.txt");
    {
        QFile f(pfad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(qint64{512} << 20)); // sparse: costs no disk
    }
    const std::string erwartet = QStringLiteral("Not enough memory to open file \"%1\"").arg(pfad).toStdString();

    const pid_t kind = fork();
    QVERIFY(kind >= 0);
    if (kind == 0) {
        rlimit grenze{};
        getrlimit(RLIMIT_AS, &grenze);
        grenze.rlim_cur = rlim_t{256} << 20;
        setrlimit(RLIMIT_AS, &grenze);
        try {
            textdatei::laden(pfad);
        } catch (const textmodell::Fehler& e) {
            _exit(e.what() == erwartet ? 0 : 2);
        } catch (...) {
            _exit(3);
        }
        _exit(4);
    }
    int status = 0;
    QCOMPARE(waitpid(kind, &status, 0), kind);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
#else
    QSKIP("needs fork() and an address-space limit");
#endif
}

QTEST_APPLESS_MAIN(TestTextdatei)
#include "tst_textdatei.moc"
