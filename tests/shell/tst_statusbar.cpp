/*
 * Tests the status band and the functions that turn a status record into its texts. Records are
 * mostly built here as raw bytes; some tests pass them straight to the text functions, others hand
 * them to a StatusBar through showStatus and read back its labels, indicators and popup. A null
 * RecordPtr stands for offline. Elapsed time depends on the clock, so tests that check it put a
 * fixed one in place before showing a record. With the reference server built in, further tests
 * take the record from its service or fetch it by a click in the real window.
 */
#include "core/catalogids.h"
#include "core/textcatalog.h"
#include "platform/appearance.h"
#include "server/wire/records.h"
#include "shell/statusbar.h"
#include "support/render.h"
#include "support/testappcontext.h"
#include "support/testhome.h"
#ifdef RT750_HAVE_REFSERVER
#include "refservice.h"
#include "refstore.h"
#include "scenario.h"
#include "server/sercom.h"
#include "shell/appframe.h"
#include "shell/homescreenpage.h"
#include "support/guifixture.h"
#include "widgets/ribusyindicator.h"
#endif

#include <QDialog>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

namespace {

// A status record as the server sends it; only the fields the band reads are set.
QByteArray statusRecord(const QByteArray& presence,
                        const QByteArray& changeDate,
                        const QByteArray& changeTime,
                        qint32 balance = 90)
{
    QByteArray record(kStatusRecordSize, '\0');
    wire::setTextField(record, wire::kStatusPersonnelNumberOffset, 12, "1002  ");
    wire::setTextField(record, wire::kStatusNameOffset, 40, "Erika Mustermann");
    // Two codes of two characters without a separator; the band shows them as "UR KR" ahead of the
    // planned date.
    wire::setTextField(record, wire::kStatusPlannedCodesOffset, 4, "URKR");
    wire::setTextField(record, wire::kStatusPlannedDateOffset, 8, "20240715");
    wire::setTextField(record, wire::kStatusValidUntilOffset, 8, "20241231");
    wire::setInt32Field(record, wire::kStatusBalanceOffset, balance);
    wire::setTextField(record, wire::kStatusPresenceOffset, 2, presence);
    wire::setTextField(record, wire::kStatusLastChangeDateOffset, 8, changeDate);
    wire::setTextField(record, wire::kStatusLastChangeTimeOffset, 4, changeTime);
    return record;
}

RecordPtr shared(const QByteArray& record)
{
    return RecordPtr::create(record);
}

// A change at 08:30 on this day is 2 hours 15 minutes old, shown as 02:25 in hours and hundredths.
const QDateTime kNow(QDate(2024, 7, 1), QTime(10, 45));

// Texts come in index order: presence, last change, plan, time present today, balance, valid-until
// date, personnel number.
QStringList values(const StatusBar& band)
{
    QStringList texts;
    for (int i = 0; i < 7; ++i)
        texts << band.valueLabel(i)->text();
    return texts;
}

// Asks whether a button would show if the band did, since isVisible is false as long as the window
// is not shown. The names come in the order of the list below, which the expected lists follow,
// and a button that is not found counts as hidden.
QStringList visibleIndicators(const StatusBar& band)
{
    QStringList names;
    for (const char* name :
         {"statusOffline", "statusPositionSearching", "statusPositionFixed", "statusReceiving", "statusSending"}) {
        auto* button = band.findChild<QPushButton*>(QLatin1String(name));
        if (button && button->isVisibleTo(const_cast<StatusBar*>(&band)))
            names << QLatin1String(name);
    }
    return names;
}

QTimer* messageTimer(const StatusBar& band)
{
    return band.findChild<QTimer*>(QStringLiteral("statusMessageTimer"));
}

} // namespace

class TestStatusBar : public QObject
{
    Q_OBJECT

private slots:
    // Captions and offline texts come from the catalogues; if loading fails here, QTest runs none
    // of the tests.
    void initTestCase() { QVERIFY(loadCatalogs(CatalogEdition::English)); }

    // The width is that of the field in the record, not of the text: decoding stops at the first
    // zero byte or at the width, whichever comes first, and then trailing white space goes.
    void recordText_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expected");

        // clang-format off
        QTest::newRow("up to the zero byte")      << QByteArray("Erika\0Rest", 10) << 10 << QStringLiteral("Erika");
        QTest::newRow("cut at the width")         << QByteArray("Mustermann")     << 4  << QStringLiteral("Must");
        QTest::newRow("trailing blanks dropped")  << QByteArray("Erika \t\r\n ")  << 12 << QStringLiteral("Erika");
        QTest::newRow("leading blanks kept")      << QByteArray("  1002")         << 6  << QStringLiteral("  1002");
        QTest::newRow("valid UTF-8")              << QByteArray("M\xc3\xbcller")  << 12 << QStringLiteral("M\u00fcller");
        // The byte FC alone is not valid UTF-8, so the field is read as Latin-1, where FC is the
        // same letter.
        QTest::newRow("invalid UTF-8 as Latin-1") << QByteArray("M\xfcller")      << 12 << QStringLiteral("M\u00fcller");
        // The width of 3 keeps only C3 of the pair C3 BC; the incomplete pair makes the field
        // invalid as UTF-8, so C3 comes out as the Latin-1 letter U+00C3.
        QTest::newRow("UTF-8 cut inside a char")  << QByteArray("ab\xc3\xbc")     << 3  << QStringLiteral("ab\u00c3");
        // clang-format on
    }

    void recordText()
    {
        QFETCH(QByteArray, field);
        QFETCH(int, width);
        QFETCH(QString, expected);
        QByteArray record(300, '\0');
        // The field overwrites as many bytes as it has, so the record stays 300 bytes long and
        // zero bytes follow the field.
        record.replace(114, field.size(), field);
        QCOMPARE(statusRecordText(record, 114, width), expected);
    }

    void recordTextOutsideTheRecord()
    {
        const QByteArray shortRecord(120, 'x');
        // The field would run from 114 to 153 but the record ends at 119; the result is empty
        // rather than the six bytes that are there.
        QCOMPARE(statusRecordText(shortRecord, 114, 40), QString());
        QCOMPARE(statusRecordText(shortRecord, -1, 4), QString());
    }

    void presentToday_data()
    {
        // The expected text is hours and hundredths of an hour, with the minutes times 100 / 60
        // cut to whole numbers: 15 minutes give 25, 59 give 98, 20 give 33.
        QTest::addColumn<QByteArray>("date");
        QTest::addColumn<QByteArray>("time");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("expected");

        const QDate day(2024, 7, 1);
        // clang-format off
        QTest::newRow("08:30 at 10:45")              << QByteArray("20240701") << QByteArray("0830") << QDateTime(day, QTime(10, 45)) << "02:25";
        // A change that lies ahead of the clock gives 00:00, not a negative time and not a count
        // from the day before.
        QTest::newRow("later than now, same day")    << QByteArray("20240701") << QByteArray("1100") << QDateTime(day, QTime(10, 30)) << "00:00";
        QTest::newRow("morning change, 01:00 now")   << QByteArray("20240701") << QByteArray("0724") << QDateTime(day, QTime(1, 0))   << "00:00";
        QTest::newRow("change dated tomorrow")       << QByteArray("20240702") << QByteArray("0005") << QDateTime(day, QTime(23, 55)) << "00:00";
        QTest::newRow("a minute ahead")              << QByteArray("20240701") << QByteArray("1046") << QDateTime(day, QTime(10, 45)) << "00:00";
        QTest::newRow("just now")                    << QByteArray("20240701") << QByteArray("1045") << QDateTime(day, QTime(10, 45)) << "00:00";
        QTest::newRow("59 minutes")                  << QByteArray("20240701") << QByteArray("0801") << QDateTime(day, QTime(9, 0))   << "00:98";
        QTest::newRow("60 minutes")                  << QByteArray("20240701") << QByteArray("0801") << QDateTime(day, QTime(9, 1))   << "01:00";
        QTest::newRow("61 minutes")                  << QByteArray("20240701") << QByteArray("0759") << QDateTime(day, QTime(9, 0))   << "01:01";
        QTest::newRow("1 minute over the hour")      << QByteArray("20240701") << QByteArray("0859") << QDateTime(day, QTime(9, 0))   << "00:01";
        QTest::newRow("23:59 to midnight")           << QByteArray("20240630") << QByteArray("2359") << QDateTime(day, QTime(0, 0))   << "00:01";
        QTest::newRow("midnight to 23:59")           << QByteArray("20240701") << QByteArray("0000") << QDateTime(day, QTime(23, 59)) << "23:98";
        QTest::newRow("night shift 22:00 to 02:00")  << QByteArray("20240630") << QByteArray("2200") << QDateTime(day, QTime(2, 0))   << "04:00";
        QTest::newRow("23:50 to 00:10")              << QByteArray("20240630") << QByteArray("2350") << QDateTime(day, QTime(0, 10))  << "00:33";
        // The hours do not wrap at 24: from 30 June 06:00 to 1 July 06:30 are 24 hours 30 minutes.
        QTest::newRow("across a month end")          << QByteArray("20240630") << QByteArray("0600") << QDateTime(day, QTime(6, 30))  << "24:50";
        // An empty date is no error: the time is taken as one of the clock's own day, so 08:30 to
        // 10:45 still gives 02:25.
        QTest::newRow("no date: same-day count")     << QByteArray()           << QByteArray("0830") << QDateTime(day, QTime(10, 45)) << "02:25";
        QTest::newRow("no time")                     << QByteArray("20240701") << QByteArray()       << QDateTime(day, QTime(10, 45)) << " - ";
        // Four bytes, but the colon makes them no HHmm value; like the empty time and minute 99
        // this gives the dash instead of a time.
        QTest::newRow("time not digits")             << QByteArray("20240701") << QByteArray("8:30") << QDateTime(day, QTime(10, 45)) << " - ";
        QTest::newRow("minute out of range")         << QByteArray("20240701") << QByteArray("0899") << QDateTime(day, QTime(10, 45)) << " - ";
        // clang-format on
    }

    void presentToday()
    {
        QFETCH(QByteArray, date);
        QFETCH(QByteArray, time);
        QFETCH(QDateTime, now);
        QFETCH(QString, expected);
        QCOMPARE(statusPresentText(statusRecord("AN", date, time), now), expected);
    }

#ifdef RT750_HAVE_REFSERVER
    // The demo server's employees as a new user first sees them, whatever the hour the
    // server was started at: present for a while, never for a negative time.
    void demoScenarioAtAnyHour_data()
    {
        QTest::addColumn<QTime>("start");
        QTest::addColumn<QByteArray>("card");
        QTest::addColumn<QString>("presence");
        QTest::addColumn<int>("minutesBefore");
        QTest::addColumn<QString>("today");

        // The cards must belong to employees of builtInScenario; otherwise employeeByCard gives
        // null and the row fails.
        const QByteArray jonas = "899edc5f821145a9";
        const QByteArray mehmet = "a1b2c3d4e5f60004";
        // clang-format off
        QTest::newRow("01:00, present")  << QTime(1, 0)   << jonas  << "AN" << 120 << "02:00";
        // 45 minutes are 75 hundredths of an hour. Here the change falls at 00:15 on the same day,
        // in the next row at 23:45 on the day before.
        QTest::newRow("01:00, errand")   << QTime(1, 0)   << mehmet << "AM" << 45  << "00:75";
        QTest::newRow("00:30, errand")   << QTime(0, 30)  << mehmet << "AM" << 45  << "00:75";
        QTest::newRow("noon, present")   << QTime(12, 0)  << jonas  << "AN" << 120 << "02:00";
        QTest::newRow("23:59, present")  << QTime(23, 59) << jonas  << "AN" << 120 << "02:00";
        // clang-format on
    }

    void demoScenarioAtAnyHour()
    {
        QFETCH(QTime, start);
        QFETCH(QByteArray, card);
        QFETCH(QString, presence);
        QFETCH(int, minutesBefore);
        QFETCH(QString, today);

        const QDateTime now(QDate(2026, 1, 6), start);
        const refserver::Scenario scenario = refserver::builtInScenario();
        refserver::RefStore store;
        QString error;
        QVERIFY2(store.open(QString(), &error), qPrintable(error));
        refserver::RefService service(scenario, store, QByteArray(wire::kDefaultKeySuffix), [](const QString&) {});
        // The service gets the same date and wall time labelled as UTC, the band gets them as
        // local time. The record carries digits without a zone, so both sides agree whatever zone
        // the test runs in.
        service.setClock([&now] { return QDateTime(now.date(), now.time(), Qt::UTC); });
        const refserver::Employee* employee = scenario.employeeByCard(QString::fromLatin1(card));
        QVERIFY(employee);

        QWidget window;
        rt750test::TestAppContext context(&window);
        StatusBar band(context, &window);
        band.setClock([&now] { return now; });
        band.showStatus(shared(service.statusRecord(*employee)));
        QCOMPARE(band.valueLabel(0)->text(), presence);
        QCOMPARE(band.valueLabel(1)->text(),
                 now.addSecs(-60 * minutesBefore).toString(QStringLiteral("dd.MM.yyyy HH:mm")));
        QCOMPARE(band.valueLabel(3)->text(), today);
    }
#endif

    // Same hours and hundredths as the time present, but signed. Fractions are cut towards zero.
    void balance_data()
    {
        QTest::addColumn<qint32>("minutes");
        QTest::addColumn<QString>("expected");

        // clang-format off
        QTest::newRow("-90")           << qint32(-90)  << "-1:50";
        QTest::newRow("135")           << qint32(135)  << "02:25";
        // The hour part is 0 and has no sign of its own, so the minus has to be written separately
        // as -00.
        QTest::newRow("-30 keeps sign") << qint32(-30) << "-00:50";
        QTest::newRow("-1")            << qint32(-1)   << "-00:01";
        QTest::newRow("0")             << qint32(0)    << "00:00";
        QTest::newRow("59")            << qint32(59)   << "00:98";
        QTest::newRow("-60")           << qint32(-60)  << "-1:00";
        QTest::newRow("-600")          << qint32(-600) << "-10:00";
        // 2147483647 minutes are 35791394 hours and 7 minutes, and 7 minutes are 11 hundredths.
        QTest::newRow("32-bit max")    << std::numeric_limits<qint32>::max() << "35791394:11";
        // The minimum has no positive counterpart in 32 bits, so its magnitude of 2147483648
        // cannot be formed by negating a qint32; the remaining 8 minutes give 13.
        QTest::newRow("32-bit min")    << std::numeric_limits<qint32>::min() << "-35791394:13";
        // clang-format on
    }

    void balance()
    {
        QFETCH(qint32, minutes);
        QFETCH(QString, expected);
        QCOMPARE(statusBalanceText(minutes), expected);
    }

    void startsOfflineWithCaptions()
    {
        QWidget window;
        rt750test::TestAppContext context(&window);
        StatusBar band(context, &window);
        QCOMPARE(band.property("Status").toString(), QStringLiteral("AB"));
        QCOMPARE(band.valueLabel(0)->text(), QStringLiteral("\t\t\t\t\t"));
        // Captions count from 1 and valueLabel from 0, so statusCaption7 belongs to valueLabel(6).
        QCOMPARE(band.findChild<QLabel*>(QStringLiteral("statusCaption7"))->text(),
                 ptxSecond(kPtxNamePersonnelNumber, true));
        QCOMPARE(visibleIndicators(band), QStringList{QStringLiteral("statusOffline")});
        QVERIFY(!band.messageLabel()->isVisibleTo(&band));
    }

    void showsRecordAndOffline()
    {
        QWidget window;
        rt750test::TestAppContext context(&window);
        StatusBar band(context, &window);
        band.setClock([] { return kNow; });

        // The blank in "I " is part of the code: it must survive in the label and in the Status
        // property, although text fields otherwise lose trailing blanks.
        band.showStatus(shared(statusRecord("I ", "20240701", "0830", -30)));
        QCOMPARE(values(band),
                 (QStringList{QStringLiteral("I "),
                              QStringLiteral("01.07.2024 08:30"),
                              QStringLiteral("UR KR 15.07.2024"),
                              QStringLiteral("02:25"),
                              QStringLiteral("-00:50"),
                              QStringLiteral("31.12.2024"),
                              QStringLiteral("1002")}));
        // The style sheet colours these by presence code, the space of "I " included.
        for (QWidget* styled : {static_cast<QWidget*>(&band),
                                band.findChild<QWidget*>(QStringLiteral("statusContent")),
                                static_cast<QWidget*>(band.findChild<QScrollArea*>(QStringLiteral("statusScrollArea"))),
                                static_cast<QWidget*>(band.popup())})
            QCOMPARE(styled->property("Status").toString(), QStringLiteral("I "));

        auto* form = band.popup()->findChild<QFormLayout*>();
        QVERIFY(form);
        QCOMPARE(form->rowCount(), 8);
        // The balance is row 5 of the popup's form but index 4 in the band; the form has eight
        // rows and the band seven values.
        auto* balanceField = qobject_cast<QLabel*>(form->itemAt(5, QFormLayout::FieldRole)->widget());
        QCOMPARE(balanceField->text(), QStringLiteral("-00:50"));

        band.showStatus(RecordPtr());
        QCOMPARE(values(band),
                 (QStringList{ptxFirst(kPtxOfflineOnline),
                              QStringLiteral(" - "),
                              QStringLiteral(" - "),
                              QStringLiteral(" - "),
                              QStringLiteral(" - "),
                              QStringLiteral(" - "),
                              QStringLiteral(" - ")}));
        QCOMPARE(band.property("Status").toString(), QStringLiteral("AB"));
        QCOMPARE(form->rowCount(), 8); // the popup keeps the last record's rows
    }

    void shortRecordDoesNotCrash()
    {
        QWidget window;
        rt750test::TestAppContext context(&window);
        StatusBar band(context, &window);
        // Ten bytes end before the time and balance can be read: the time gives a dash, while the
        // balance reads as 0 and shows 00:00.
        band.showStatus(shared(QByteArray(10, 'x')));
        QCOMPARE(band.valueLabel(3)->text(), QStringLiteral(" - "));
        QCOMPARE(band.valueLabel(4)->text(), QStringLiteral("00:00"));
    }

    void doubleClickOpensPopupOnlyWithData()
    {
        QWidget window;
        rt750test::TestAppContext context(&window);
        StatusBar band(context, &window);
        window.resize(480, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QTest::mouseDClick(band.valueLabel(1), Qt::LeftButton);
        QVERIFY2(!band.popup()->isVisible(), "nothing to show before the first record");

        band.showStatus(shared(statusRecord("AN", "20240701", "0830")));
        QTest::mouseDClick(band.valueLabel(1), Qt::LeftButton);
        QTRY_VERIFY(band.popup()->isVisible());
        // Closed here, or the popup would still be open when the offline case is checked.
        band.popup()->close();

        band.showStatus(RecordPtr());
        // The popup still holds the last record's rows, yet it must not open while the band is
        // offline.
        QTest::mouseDClick(band.valueLabel(1), Qt::LeftButton);
        QVERIFY2(!band.popup()->isVisible(), "offline: no popup");
    }

    void clickWithoutConnectionChangesNothing()
    {
        QWidget window;
        rt750test::TestAppContext context(&window);
        StatusBar band(context, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        band.showStatus(shared(statusRecord("AN", "20240701", "0830")));
        QTest::mouseClick(band.valueLabel(0), Qt::LeftButton);
        QCOMPARE(band.valueLabel(0)->text(), QStringLiteral("AN"));
    }

    void indicators_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("visible");

        // setOnline is not called in the position and transfer rows, so the offline indicator a
        // new band starts with stays in their lists.
        const QString off = QStringLiteral("statusOffline");
        // clang-format off
        QTest::newRow("online")                << "online"   << 1 << QStringList{};
        // Only 1 and 0 switch the indicator; 2 leaves the band's starting state alone.
        QTest::newRow("online 2 changes none") << "online"   << 2 << QStringList{off};
        QTest::newRow("offline")               << "online"   << 0 << QStringList{off};
        QTest::newRow("position searching")    << "position" << 3 << QStringList{off, "statusPositionSearching"};
        QTest::newRow("position fixed")        << "position" << 4 << QStringList{off, "statusPositionFixed"};
        QTest::newRow("position off")          << "position" << 2 << QStringList{off};
        QTest::newRow("sending")               << "transfer" << 2 << QStringList{off, "statusSending"};
        QTest::newRow("waiting for reply")     << "transfer" << 3 << QStringList{off, "statusReceiving"};
        QTest::newRow("transfer ended")        << "transfer" << 0 << QStringList{off};
        QTest::newRow("transfer busy")         << "transfer" << 1 << QStringList{off};
        // clang-format on
    }

    void indicators()
    {
        QFETCH(QString, call);
        QFETCH(int, state);
        QFETCH(QStringList, visible);
        QWidget window;
        rt750test::TestAppContext context(&window);
        StatusBar band(context, &window);
        // Start from the opposite indicator, so that each call must also hide.
        if (call == QLatin1String("position")) {
            band.setPositionState(state == 3 ? 4 : 3);
            band.setPositionState(state);
        } else if (call == QLatin1String("transfer")) {
            band.setTransferState(state == 2 ? 3 : 2);
            band.setTransferState(state);
        } else {
            band.setOnline(state);
        }
        QCOMPARE(visibleIndicators(band), visible);
    }

    void indicatorIconsExistInBothSets()
    {
        for (bool dark : {false, true}) {
            // The theme is set before the band is built, so each pass has a new band with that
            // theme's icons; hidden buttons are checked too.
            setDarkTheme(dark);
            QWidget window;
            rt750test::TestAppContext context(&window);
            StatusBar band(context, &window);
            for (auto* button : band.findChildren<QPushButton*>())
                QVERIFY2(!button->icon().pixmap(24, 24).isNull(), qPrintable(button->objectName()));
        }
        // The theme is kept outside the band, so it is set back for the tests that follow.
        setDarkTheme(false);
    }

    void iconsFollowTheThemeSheet()
    {
        setDarkTheme(false);
        QWidget window;
        rt750test::TestAppContext context(&window);
        StatusBar band(context, &window);
        auto* offline = band.findChild<QPushButton*>(QStringLiteral("statusOffline"));
        // Highest grey value among the pixels that are more than half opaque; the icon is fetched
        // anew on each call. Transparent pixels are left out since their colour is not seen.
        const auto brightest = [offline] {
            const QImage image = offline->icon().pixmap(24, 24).toImage();
            int best = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, y)) > 128)
                        best = qMax(best, qGray(image.pixel(x, y)));
            return best;
        };
        QVERIFY(brightest() < 64);
        setDarkTheme(true);
        // The sheet goes on after the theme switch, and the band that already exists has to
        // exchange its icon. QTRY_VERIFY lets the event loop run, so the change may come a little
        // later.
        QVERIFY(appearanceApplyStyleSheet(themeStyleSheetName(true)));
        QTRY_VERIFY(brightest() > 192);
        setDarkTheme(false);
        appearanceApplyStyleSheet(QString());
    }

    void messageAndErrorLines()
    {
        QWidget window;
        rt750test::TestAppContext context(&window);
        StatusBar band(context, &window);
        QLabel* line = band.messageLabel();
        QTimer* timer = messageTimer(band);
        QVERIFY(timer);

        band.showMessageLine(QStringLiteral("Connecting..."));
        QCOMPARE(line->objectName(), QStringLiteral("message"));
        QVERIFY(line->isVisibleTo(&band));
        QVERIFY(timer->isActive());
        // 2000 ms is the time for a message as long as no error has set another.
        QCOMPARE(timer->interval(), 2000);

        // A lasting error must not be hidden by the timer the message started.
        band.showErrorLine(QStringLiteral("Connection refused"), -1);
        QCOMPARE(line->objectName(), QStringLiteral("error"));
        QCOMPARE(line->text(), QStringLiteral("Connection refused"));
        QVERIFY(!timer->isActive());

        // An error's time also serves the messages after it.
        band.showErrorLine(QStringLiteral("Card unknown"), 5);
        QVERIFY(timer->isActive());
        // showErrorLine takes seconds, so 5 becomes 5000 ms; -1 above means no time limit.
        QCOMPARE(timer->interval(), 5000);
        band.showMessageLine(QStringLiteral("Booked"));
        QCOMPARE(timer->interval(), 5000);

        band.showMessageLine(QString());
        QVERIFY(!line->isVisibleTo(&band));
        // The line is shown again first, so that the empty error text has something to hide.
        band.showErrorLine(QStringLiteral("again"), 1);
        band.showErrorLine(QString(), 1);
        QVERIFY(!line->isVisibleTo(&band));
    }

    void timedErrorDisappears()
    {
        QWidget window;
        rt750test::TestAppContext context(&window);
        StatusBar band(context, &window);
        band.showErrorLine(QStringLiteral("Server busy"), 1);
        QVERIFY(band.messageLabel()->isVisibleTo(&band));
        QTRY_VERIFY_WITH_TIMEOUT(!band.messageLabel()->isVisibleTo(&band), 3000);
    }

#ifdef RT750_HAVE_REFSERVER
    // In the real window: a click fetches the record from the server; clicks while that
    // exchange waits are ignored instead of failing on the lock and blanking the band.
    void clickFetchesRecordOnce()
    {
        rt750test::GuiFixture gui;
        QVERIFY(gui.start());
        QVERIFY(gui.showAndLogin());
        StatusBar* band = gui.window()->homePage()->statusBar();
        // A filled personnel number shows that the first record has arrived; together with the
        // next two waits this lets the start-up traffic finish before exchanges are counted.
        QTRY_VERIFY(band->valueLabel(6)->text() != QStringLiteral(" - ") && !band->valueLabel(6)->text().isEmpty());
        QTRY_VERIFY(!gui.sercom()->buttonLists().isEmpty());
        QTRY_VERIFY(!gui.window()->busyIndicator()->isVisible());

        refserver::Faults slow;
        // A reply held back for 600 ms leaves room for the extra clicks at 50 and 100 ms and for
        // the look at the label at 350 ms.
        slow.delayMs = 600;
        slow.targets = QStringList{QStringLiteral("DMSD")};
        gui.server().setFaults(slow);
        const int before = gui.server().server()->exchangeCount();

        QString duringWait;
        // These timers are started before the first click because that click waits for its reply
        // inside mouseClick, with the event loop running; they fire during that wait.
        QTimer::singleShot(50, band, [band] { QTest::mouseClick(band->valueLabel(2), Qt::LeftButton); });
        QTimer::singleShot(100, band, [band] { QTest::mouseClick(band, Qt::LeftButton); });
        QTimer::singleShot(350, band, [band, &duringWait] { duringWait = band->valueLabel(0)->text(); });
        QTest::mouseClick(band->valueLabel(0), Qt::LeftButton);

        // Empty means the click came back before the 350 ms timer fired, and the checks below
        // would then say nothing about the wait.
        QVERIFY2(!duringWait.isEmpty(), "the click returned before its reply");
        QVERIFY2(duringWait != ptxFirst(kPtxOfflineOnline), "a second click blanked the band");
        // One more exchange in all: the two clicks during the wait sent nothing.
        QCOMPARE(gui.server().server()->exchangeCount(), before + 1);
        QCOMPARE(gui.server().lastPayload().left(4),
                 QByteArray("\x04\x0c"
                            "KA",
                            4));
        gui.server().setFaults(refserver::Faults());
    }
#endif

    // Renders the band for a look by eye and checks that no caption or value is clipped.
    void render_data()
    {
        rt750test::addThemeRows();
    }

    void render()
    {
        QFETCH(bool, dark);
        QVERIFY(rt750test::applyTheme(dark));

        // Laid out as on the home page: the bands on top, the rest of the page below.
        QWidget window;
        window.resize(480, 720);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        rt750test::TestAppContext context(&window);
        // The bands are children of window and are deleted with it.
        auto* present = new StatusBar(context, &window);
        auto* absent = new StatusBar(context, &window);
        auto* offline = new StatusBar(context, &window);
        for (StatusBar* band : {present, absent, offline}) {
            band->setClock([] { return kNow; });
            layout->addWidget(band);
        }
        layout->addStretch();
        present->showStatus(shared(statusRecord("AN", "20240701", "0745", 90)));
        absent->showStatus(shared(statusRecord("AB", "20240630", "1712", -30)));
        offline->showStatus(RecordPtr());
        // A long text, and -1 so that no timer takes it away before the picture is saved.
        offline->showErrorLine(QStringLiteral("Error while connecting: Connection refused by the server at "
                                              "demo.example:4711"),
                               -1);
        present->showMessageLine(QStringLiteral("Kommen gebucht 07:45"));
        offline->setTransferState(2);
        present->setPositionState(4);
        present->setOnline(1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (StatusBar* band : {present, absent, offline}) {
            const QScrollArea* area = band->findChild<QScrollArea*>(QStringLiteral("statusScrollArea"));
            // A scroll area would hide clipped content without any error, so the height of its
            // content is compared with the least it needs.
            QVERIFY2(area->widget()->height() >= area->widget()->minimumSizeHint().height(), "columns cut off");
            for (auto* button : band->findChildren<QPushButton*>()) {
                if (button->isVisible())
                    QVERIFY2(button->y() >= area->geometry().bottom(), "indicators over the columns");
            }
            for (auto* label : band->findChildren<QLabel*>()) {
                // A wrapping label may be narrower than its text on one line, so the width check
                // does not suit it.
                if (!label->isVisible() || label->wordWrap())
                    continue;
                QVERIFY2(label->width() >= label->minimumSizeHint().width(), qPrintable(label->text()));
                QVERIFY2(label->height() >= label->minimumSizeHint().height(), qPrintable(label->text()));
            }
        }

        QVERIFY(rt750test::saveRender(&window, QStringLiteral("statusbar-%1.png").arg(rt750test::themeName(dark))));

        QTest::mouseDClick(present->valueLabel(1), Qt::LeftButton);
        QTRY_VERIFY(present->popup()->isVisible());
        QVERIFY(rt750test::saveRender(present->popup(),
                                      QStringLiteral("statusbar-popup-%1.png").arg(rt750test::themeName(dark))));
        present->popup()->close();

        rt750test::resetTheme();
    }
};

RT750_TEST_MAIN(TestStatusBar)
#include "tst_statusbar.moc"
