/*
 * Checks the text catalogs: the form of the shipped files, their loading, the lookup of first and
 * second texts by id, the choice of edition from a language, and the handling of malformed or
 * missing files. The loaded catalog is state shared by the whole process and a load replaces it,
 * so the tests load what they need before they look anything up. Load errors are checked through
 * the protocol log, which is open from the first test to the last and so keeps the messages of
 * earlier tests too.
 */
#include "core/catalogids.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "core/xtextids.h"
#include "support/testhome.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTextCodec>

class TestTextCatalog : public QObject
{
    Q_OBJECT

private:
    // Writes into the test home and returns the path, or a null string on failure. A file of the
    // same name is replaced, which loadFile() relies on: its rows all use one name.
    QString writeFile(const QString& name, const QByteArray& content)
    {
        const QString path = rt750test::home().path() + QLatin1Char('/') + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QString();
        return path;
    }

    // Everything the protocol log holds so far.
    QString logText()
    {
        // The log grows over the whole run, so callers search it for text that belongs to their
        // own case, such as a path or a faulty count, and not for a general message.
        QDir prt(rt750test::home().path() + QStringLiteral("/RT750/prt"));
        QString text;
        for (const QString& name : prt.entryList(QDir::Files)) {
            QFile file(prt.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromLocal8Bit(file.readAll());
        }
        return text;
    }

private slots:
    // The log has to be open before the first load, since the tests of faulty files look for their
    // messages in it.
    void initTestCase() { startLog(); }
    void cleanupTestCase() { stopLog(); }

    void shippedFileFormat_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("German") << QStringLiteral(":pts/rt750.pts1");
        QTest::newRow("English") << QStringLiteral(":pts/rt750.pts4");
    }
    // Examines the raw bytes of the file without the loader, so a slip made while editing a
    // catalog shows up here and not as a shifted text somewhere else.
    void shippedFileFormat()
    {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray data = file.readAll();

        QVERIFY2(!data.startsWith("\xEF\xBB\xBF"), "byte-order mark");
        QVERIFY(data.endsWith("\r\n"));
        // Two header lines and two lines for each of the 212 entries make 2 + 2 * 212 = 426. As
        // line feeds, carriage returns and pairs of both are equal in number, neither character
        // occurs alone.
        QCOMPARE(data.count('\n'), 426);
        QCOMPARE(data.count('\r'), 426);
        QCOMPARE(data.count("\r\n"), 426);
        const QList<QByteArray> lines = data.split('\n');
        // Splitting at the line feed leaves the carriage return on the line, hence the "\r" after
        // the count.
        QCOMPARE(lines.at(1), QByteArray("212\r"));

        QTextCodec::ConverterState state;
        // The decoded text is thrown away; the call only fills the state, whose invalidChars
        // counts the byte sequences that are not valid UTF-8.
        QTextCodec::codecForName("UTF-8")->toUnicode(data.constData(), data.size(), &state);
        QCOMPARE(state.invalidChars, 0);
    }

    void shippedEditionLoads_data() { shippedFileFormat_data(); }
    void shippedEditionLoads()
    {
        QFETCH(QString, path);
        QVERIFY(loadPtx(path));
        // An id out of range is answered with a message instead of a text. The last id, 211, must
        // therefore not give one, while 212 must.
        QVERIFY(!ptxFirst(kPtxCount - 1).startsWith(QStringLiteral("Ptx id")));
        QCOMPARE(ptxFirst(kPtxCount), QStringLiteral("Ptx id to high:212"));

        // Reserved entries: no first text, the program name as second text.
        const QList<QPair<int, int>> reserved{{18, 24}, {36, 49}, {63, 79}, {81, 94}, {180, 180}, {207, 209}};
        // Both ends of a range are included, so {18, 24} stands for seven ids and {180, 180} for
        // one. The true passed to ptxSecond() asks for the text without the id in front.
        for (const auto& range : reserved) {
            for (int id = range.first; id <= range.second; ++id) {
                QVERIFY2(ptxFirst(id).isEmpty(), qPrintable(QString::number(id)));
                QCOMPARE(ptxSecond(id, true), QStringLiteral("RT750"));
            }
        }
    }

    // The additions: both editions well formed, the same entries in the same order, the
    // count line true, and loading them leaves the shipped catalog alone.
    void additionsMatchTheirEditions()
    {
        // Keeps the raw lines of both editions so that their sizes can be compared after each file
        // has passed its own checks.
        QVector<QList<QByteArray>> editions;
        for (const char* path : {":pts/rt750x.pts1", ":pts/rt750x.pts4"}) {
            QFile file{QString::fromLatin1(path)};
            QVERIFY2(file.open(QIODevice::ReadOnly), path);
            const QByteArray data = file.readAll();
            QVERIFY2(data.endsWith("\r\n"), path);
            QCOMPARE(data.count('\n'), data.count("\r\n"));
            QTextCodec::ConverterState state;
            QTextCodec::codecForName("UTF-8")->toUnicode(data.constData(), data.size(), &state);
            QCOMPARE(state.invalidChars, 0);
            QList<QByteArray> lines = data.split('\n');
            // The file ends with a line break, so the split leaves an empty last element that is
            // not a line; with it the check for an even number would fail.
            lines.removeLast();
            QVERIFY2(lines.size() % 2 == 0, path);
            // The header takes two lines, as much as one entry, so the entries number half the
            // lines less one: 10 lines hold 4 entries.
            QCOMPARE(lines.at(1).trimmed().toInt(), lines.size() / 2 - 1);
            editions.append(lines);
        }
        QCOMPARE(editions.at(0).size(), editions.at(1).size());

        // The two catalogs are loaded in different editions on purpose. The shipped one must still
        // report its own count at the end, which shows that the additions are kept apart from it.
        QVERIFY(loadPtx(QStringLiteral(":pts/rt750.pts1")));
        QVERIFY(loadXtx(QStringLiteral(":pts/rt750x.pts4")));
        // Taken from the English file, the edition loaded just above. The last id must give a text
        // and the next one the message for an id that is too high.
        const int count = editions.at(1).size() / 2 - 1;
        QVERIFY(!xtxFirst(count - 1).startsWith(QStringLiteral("Xtx id")));
        QCOMPARE(xtxFirst(count), QStringLiteral("Xtx id to high:") + QString::number(count));
        QCOMPARE(xtxFirst(kXtxAppName), QStringLiteral("RT750"));
        QCOMPARE(ptxFirst(kPtxCount), QStringLiteral("Ptx id to high:212"));
    }

    // A known choice wins over the desktop's language, in capitals as well; an empty or unknown
    // one leaves the decision to the desktop. There "en" has to stand alone or be followed by a
    // separator, so "eng" does not count as English, and everything else falls back to German.
    void editionForLanguage_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<bool>("english");

        // clang-format off
        QTest::newRow("English desktop")          << "" << "en_GB.UTF-8" << true;
        QTest::newRow("language alone")           << "" << "en"          << true;
        QTest::newRow("tag with a hyphen")        << "" << "en-US"       << true;
        QTest::newRow("German desktop")           << "" << "de_DE.UTF-8" << false;
        QTest::newRow("French desktop: German")   << "" << "fr_FR.UTF-8" << false;
        QTest::newRow("C locale: German")         << "" << "C.UTF-8"     << false;
        QTest::newRow("nothing set: German")      << "" << ""            << false;
        QTest::newRow("a word beginning with en") << "" << "eng"         << false;
        QTest::newRow("chosen German")            << "de" << "en_US.UTF-8" << false;
        QTest::newRow("chosen English")           << "EN" << "de_DE.UTF-8" << true;
        QTest::newRow("unknown choice: desktop")  << "fr" << "en_US.UTF-8" << true;
        // clang-format on
    }
    void editionForLanguage()
    {
        QFETCH(QString, choice);
        QFETCH(QString, desktop);
        QFETCH(bool, english);
        QCOMPARE(catalogEditionFor(choice, desktop) == CatalogEdition::English, english);
    }

    void desktopLanguageOrder()
    {
        // The order expected is LANGUAGE, LC_ALL, LC_MESSAGES, LANG. All four get different values
        // and are removed one after the other, so each result shows which variable was read. Of
        // the list "en_GB:de" only the first entry is expected; the other values come back whole,
        // with their character set.
        const char* const names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
        QByteArray saved[4];
        for (int i = 0; i < 4; ++i)
            saved[i] = qgetenv(names[i]);
        qputenv("LANGUAGE", "en_GB:de");
        qputenv("LC_ALL", "de_DE.UTF-8");
        qputenv("LC_MESSAGES", "fr_FR.UTF-8");
        qputenv("LANG", "de_AT.UTF-8");
        const QString fromList = desktopLanguage();
        qunsetenv("LANGUAGE");
        const QString fromAll = desktopLanguage();
        qunsetenv("LC_ALL");
        const QString fromMessages = desktopLanguage();
        qunsetenv("LC_MESSAGES");
        const QString fromLang = desktopLanguage();
        // The environment is restored before the first comparison, because a failing QCOMPARE
        // leaves the function at once. A null value means that the variable was not set; it is
        // removed again, not set to an empty string.
        for (int i = 0; i < 4; ++i) {
            if (saved[i].isNull())
                qunsetenv(names[i]);
            else
                qputenv(names[i], saved[i]);
        }
        QCOMPARE(fromList, QStringLiteral("en_GB"));
        QCOMPARE(fromAll, QStringLiteral("de_DE.UTF-8"));
        QCOMPARE(fromMessages, QStringLiteral("fr_FR.UTF-8"));
        QCOMPARE(fromLang, QStringLiteral("de_AT.UTF-8"));
    }

    void editionsLoadTogether_data()
    {
        QTest::addColumn<bool>("english");
        QTest::newRow("German") << false;
        QTest::newRow("English") << true;
    }
    // The additions follow the catalog's edition; the locale of dates and numbers too.
    void editionsLoadTogether()
    {
        QFETCH(bool, english);
        const CatalogEdition language = english ? CatalogEdition::English : CatalogEdition::German;
        QVERIFY(loadCatalogs(language));
        applyQtLanguage(language);
        QCOMPARE(ptxFirst(kPtxSaveCancel), english ? QStringLiteral("Save") : QStringLiteral("Speichern"));
        QCOMPARE(xtxFirst(kXtxEmptyList), english ? QStringLiteral("No entries") : QStringLiteral("Keine Einträge"));
        QCOMPARE(QLocale().language(), english ? QLocale::English : QLocale::German);
        // The default locale and the catalogs belong to the whole process, so German is put back
        // for the tests that follow.
        applyQtLanguage(CatalogEdition::German);
        QVERIFY(loadCatalogs(CatalogEdition::German));
    }

    void shippedEntries_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");

        // The rows pick out entries whose form a loader could easily spoil: umlauts, blanks and
        // commas at either end, quotation marks, a text of a single blank. "\\n" in a literal
        // stands for a backslash and the letter n, two characters that the catalog passes on
        // without turning them into a line break.
        const QString de = QStringLiteral(":pts/rt750.pts1");
        const QString en = QStringLiteral(":pts/rt750.pts4");
        const QString rt = QStringLiteral("RT750");
        // clang-format off
        QTest::newRow("de 0 program name") << de << 0 << "RT750" << "TEV Online";
        QTest::newRow("de 4 umlaut") << de << 4 << "Diese Funktion ist Offline nicht verfügbar." << rt;
        QTest::newRow("de 7 umlauts and sharp s") << de << 7 << "Server Reply Länge ist größer als angeforderte Länge. Abbruch" << rt;
        QTest::newRow("de 11 leading blank, \\n") << de << 11 << "bsmd meldet Sperre = 1(kein Zugriff)"
                                                 << " Dieses Gerät ist aktuell gesperrt\\nBitte geben Sie die Karte:%1 zuerst frei";
        QTest::newRow("en 11 leading blank, \\n") << en << 11 << "bsmd reports lock = 1(no access)"
                                                 << " This machine is currently locked\\nPlease release the card:%1 first";
        QTest::newRow("de 13 trailing comma") << de << 13 << "Unknown error" << "Timeout beim Warten auf Daten,";
        QTest::newRow("en 16 same as German") << en << 16 << "Karte %1 ist auf dem Host nicht vorhanden" << rt;
        QTest::newRow("de 96 single blank") << de << 96 << "Die PIN kann frei gewählt werden und wird NICHT gespeichert.<br>" << " ";
        QTest::newRow("en 106 single blank") << en << 106 << "Title not available" << " ";
        QTest::newRow("de 123 blank before \\n") << de << 123 << "Es wurde noch kein Profil eingerichtet. \\nHier klicken zum einrichten."
                                                << "Bitte zuerst ein Profil auswählen";
        QTest::newRow("en 123 blank after \\n") << en << 123 << "No profile has been set up yet. \\n click here to set up."
                                               << "Please select a profile first";
        QTest::newRow("de 140 capital umlaut") << de << 140 << "Übersicht" << "Übersicht %1";
        QTest::newRow("de 160 trailing comma") << de << 160 << "ri Beige" << "Helles Blau,";
        QTest::newRow("en 161 both commas") << en << 161 << "Light grey," << "Light beige,";
        QTest::newRow("de 181 quoted") << de << 181 << "\"Server Version: %1\\nLokale Version: %2\\nSoll geupdated werden?\""
                                      << "Neue Version verfügbar[%1]\\n Soll die Neue Version installiert werden?";
        QTest::newRow("en 181 quoted") << en << 181 << "\"Server version: %1\\nLocal version: %2\\nShould be updated?\""
                                      << "New version available[%1]\\n Should the new version be installed?";
        QTest::newRow("de 190 trailing comma") << de << 190
            << "https://www.risw.example/wp-content/uploads/download/software/RT750_install.htm"
            << "https://www.risw.example/wp-content/uploads/download/software/RT750_install_old.htm,";
        QTest::newRow("en 193 no extension") << en << 193
            << "https://www.risw.example/wp-content/uploads/download/software/RT750" << " ";
        QTest::newRow("en 204 leading blank") << en << 204 << "Cards" << " View in the form of a card";
        QTest::newRow("de 211 last entry") << de << 211
            << "Die Systemzeit unterscheidet sich mindestens 5Min zur Serverzeit. Soll die Serverzeit[%1] zur Buchung benutzt werden?" << rt;
        // clang-format on
    }
    void shippedEntries()
    {
        QFETCH(QString, path);
        QFETCH(int, id);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QVERIFY(loadPtx(path));
        QCOMPARE(ptxFirst(id), first);
        QCOMPARE(ptxSecond(id, true), second);
    }

    // The ids lie on both sides of each limit: 0 and 211 are the first and last valid ones, 212 is
    // the first too high, -1 has a message of its own. The id goes in front of a valid second text
    // only, as in "(0)TEV Online"; the messages for bad ids are the same with and without the
    // prefix.
    void lookup_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("plainSecond");
        QTest::addColumn<QString>("prefixedSecond");
        // clang-format off
        QTest::newRow("0") << 0 << "RT750" << "TEV Online" << "(0)TEV Online";
        QTest::newRow("211") << 211 << "The system time is at least 5 minutes different from the server time. Should the server time [%1] be used for booking?"
                             << "RT750" << "(211)RT750";
        QTest::newRow("212") << 212 << "Ptx id to high:212" << "Ptx id to high:212" << "Ptx id to high:212";
        QTest::newRow("-1") << -1 << "Ptx id cannot be negative:-1" << "Ptx id cannot be negative:-1" << "Ptx id cannot be negative:-1";
        QTest::newRow("status byte 255") << 255 << "Ptx id to high:255" << "Ptx id to high:255" << "Ptx id to high:255";
        // clang-format on
    }
    void lookup()
    {
        QFETCH(int, id);
        QFETCH(QString, first);
        QFETCH(QString, plainSecond);
        QFETCH(QString, prefixedSecond);
        QVERIFY(loadPtx(QStringLiteral(":pts/rt750.pts4")));
        QCOMPARE(ptxFirst(id), first);
        QCOMPARE(ptxSecond(id, true), plainSecond);
        QCOMPARE(ptxSecond(id, false), prefixedSecond);
    }

    // The number of entries follows from the lines present and not from the count line: with a
    // count of 2 but only A, B and C, one entry is expected and C is dropped. A count that is no
    // number or is zero is logged, yet the load still succeeds with whatever pairs there are.
    void loadFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("texts"); // first and second text of each entry in turn
        QTest::addColumn<QString>("logged"); // expected start of a log line text, or empty
        // clang-format off
        QTest::newRow("odd line count") << QByteArray("note\r\n2\r\nA\r\nB\r\nC\r\n")
                                        << QStringList{"A", "B"} << QString();
        QTest::newRow("no final line break") << QByteArray("note\r\n1\r\nA\r\nBC")
                                             << QStringList{"A", "BC"} << QString();
        // The four lines after the count are "", "", "X" and "". An empty line is a text like any
        // other, and skipping it would shift the texts that follow.
        QTest::newRow("empty texts") << QByteArray("note\r\n2\r\n\r\n\r\nX\r\n\r\n")
                                     << QStringList{"", "", "X", ""} << QString();
        // Shows that the carriage return is optional and that a comma at the end or a blank at the
        // start of a text is kept.
        QTest::newRow("line feeds only") << QByteArray("note\n1\nÄ,\n x\n")
                                         << QStringList{"Ä,", " x"} << QString();
        QTest::newRow("count not a number") << QByteArray("note\r\nzwei\r\nA\r\nB\r\n")
                                            << QStringList{"A", "B"} << "pts count(line 2) is wrong:zwei ";
        QTest::newRow("count zero") << QByteArray("note\r\n0\r\n")
                                    << QStringList{} << "pts count(line 2) is wrong:0 ";
        // Without a second line the faulty count is logged as an empty text, and the load still
        // reports success with no entries.
        QTest::newRow("empty file") << QByteArray()
                                    << QStringList{} << "pts count(line 2) is wrong: ";
        // clang-format on
    }
    void loadFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, texts);
        QFETCH(QString, logged);
        const QString path = writeFile(QStringLiteral("catalog.pts"), content);
        QVERIFY(!path.isEmpty());

        QVERIFY(loadPtx(path));
        // Two texts make one entry, so entry id has its first text at 2 * id and its second at 2 *
        // id + 1.
        const int entries = texts.size() / 2;
        for (int id = 0; id < entries; ++id) {
            QCOMPARE(ptxFirst(id), texts.at(2 * id));
            QCOMPARE(ptxSecond(id, true), texts.at(2 * id + 1));
        }
        // The first id past the end proves that no further entry was made: for one entry, id 1
        // must give "Ptx id to high:1".
        QCOMPARE(ptxFirst(entries), QStringLiteral("Ptx id to high:") + QString::number(entries));
        // An empty expectation means that the log is not examined for this row, not that nothing
        // was logged.
        if (!logged.isEmpty())
            QVERIFY2(logText().contains(logged + path), qPrintable(logText()));
    }

    void missingFileEmptiesCatalog()
    {
        // Starts from a full catalog, so the message for id 0 afterwards shows that the failed
        // load threw away the old texts instead of keeping them.
        QVERIFY(loadPtx(QStringLiteral(":pts/rt750.pts1")));
        const QString path = rt750test::home().path() + QStringLiteral("/missing.pts");
        QVERIFY(!loadPtx(path));
        QCOMPARE(ptxFirst(kPtxAppName), QStringLiteral("Ptx id to high:0"));
        QCOMPARE(ptxSecond(kPtxAppName, true), QStringLiteral("Ptx id to high:0"));
        QVERIFY2(logText().contains(QStringLiteral("No pts File: ") + path + QLatin1Char(' ')), qPrintable(logText()));
    }

    // Differs from the missing file in the log message alone: the path exists, so the failure is
    // reported as an open error. The catalog ends up just as empty.
    void unreadableFileEmptiesCatalog()
    {
        QVERIFY(loadPtx(QStringLiteral(":pts/rt750.pts1")));
        // A folder exists but cannot be opened as a file, also for root.
        const QString path = rt750test::home().path() + QStringLiteral("/folder.pts");
        // mkpath() also succeeds when the folder is already there.
        QVERIFY(QDir().mkpath(path));
        QVERIFY(!loadPtx(path));
        QCOMPARE(ptxFirst(kPtxAppName), QStringLiteral("Ptx id to high:0"));
        QVERIFY2(logText().contains(QStringLiteral("Open Error ptx File:") + path + QLatin1Char(' ')),
                 qPrintable(logText()));
    }
};

RT750_TEST_MAIN(TestTextCatalog)
#include "tst_textcatalog.moc"
