/*
 * Drives the booking correction page through its real widgets and checks what it shows, how it is
 * left and what its save button does. Most tests open the page in a main window of their own on a
 * test platform, with no server behind it. One test instead starts a reference server, logs in and
 * reaches the page through a home screen button, so that bookings travel from the client to the
 * server and back into the list. The text catalogs are shared by the whole process, so the test
 * that loads other ones has to put the English edition back.
 */
#include "core/catalogids.h"
#include "core/textcatalog.h"
#include "core/xtextids.h"
#include "data/deviceidentity.h"
#include "pages/buchungkorrekturpage.h"
#include "server/buchung.h"
#include "shell/appframe.h"
#include "shell/homescreenapps.h"
#include "shell/homescreenpage.h"
#include "support/guifixture.h"
#include "support/render.h"
#include "support/testhome.h"
#include "support/testplatform.h"
#include "ui/actionid.h"

#include <QDateTimeEdit>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimeEdit>

namespace {

// The main window alone: the correction page is its page at index 7.
struct Window
{
    rt750test::TestPlatform platform;
    // Takes the address of platform, so it is declared after it: members are destroyed in reverse
    // order, and the platform outlives the frame.
    AppFrame frame{&platform};

    // Null if the page at that index is of another class. The page can be had before the window is
    // shown, which lets tests set fields first.
    BuchungKorrekturPage* page() const
    {
        return qobject_cast<BuchungKorrekturPage*>(frame.page(PAGE_BUCHUNG_KORREKTUR));
    }
    bool showPage()
    {
        frame.switchToPage(PAGE_BUCHUNG_KORREKTUR, ptxFirst(kPtxCorrectionOfflineBookings));
        frame.show();
        return QTest::qWaitForWindowExposed(&frame);
    }
    QPushButton* button(const char* name) const { return page()->findChild<QPushButton*>(QLatin1String(name)); }
};

// The home screen button the server defined with the text, once the lists are there.
QPushButton* homeButton(AppFrame* window, const QString& text)
{
    HomescreenApps* apps = window->homePage()->apps();
    QPushButton* found = nullptr;
    // The lists arrive some time after login, so the search is repeated while events are
    // processed, until the button turns up or the wait times out. A timeout gives null, which
    // callers check before clicking.
    const bool listed = QTest::qWaitFor([&]() {
        for (int i = 0; i < apps->pageCount() && !found; ++i) {
            for (QPushButton* b : apps->buttonsOfPage(i)) {
                if (b->text() == text)
                    found = b;
            }
        }
        return found != nullptr;
    });
    return listed ? found : nullptr;
}

QStringList itemTexts(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->item(i)->text());
    return texts;
}

} // namespace

class TestBuchungKorrekturPage : public QObject
{
    Q_OBJECT

    // The window of the real program loads the German edition.
    static void loadEnglish() { QVERIFY(loadCatalogs(CatalogEdition::English)); }

private slots:
    void initTestCase()
    {
        // A failed check inside the helper returns only from the helper, but it still marks this
        // function as failed, and Qt Test then skips the test functions.
        loadEnglish();
        storeDeviceId(QStringLiteral("899edc5f821145a9"));
    }

    void freshStartShowsTodayAndWorkingHours()
    {
        Window w;
        QVERIFY(w.page());
        QVERIFY(w.showPage());
        QCOMPARE(w.page()->dateEdit()->date(), QDate::currentDate());
        QCOMPARE(w.page()->dateEdit()->text(), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
        QCOMPARE(w.page()->fromEdit()->text(), QStringLiteral("08:00"));
        QCOMPARE(w.page()->untilEdit()->text(), QStringLiteral("16:00"));
        // Without a server answer the list has no rows at all; an answer without bookings gives
        // one row of text instead.
        QCOMPARE(w.page()->bookingList()->count(), 0);
    }

    void noDateBefore1900()
    {
        Window w;
        QDateTimeEdit* date = w.page()->dateEdit();
        // One day below the lower limit: the field moves the value up to 01.01.1900 rather than
        // keeping its previous date.
        date->setDate(QDate(1899, 12, 31));
        QCOMPARE(date->date(), QDate(1900, 1, 1));

        // Typed by the user: stepping down from the first allowed day stays there.
        QVERIFY(w.showPage());
        date->setFocus();
        QTest::keyClick(date, Qt::Key_Down);
        QCOMPARE(date->date(), QDate(1900, 1, 1));
    }

    void fieldsSurviveAPageSwitch()
    {
        Window w;
        QVERIFY(w.showPage());
        // Differs from the 08:00 of a fresh page, so a page that reset its fields on the second
        // visit would fail here.
        w.page()->fromEdit()->setTime(QTime(7, 15));
        w.frame.switchToPage(PAGE_HOME, QString());
        QVERIFY(w.showPage());
        QCOMPARE(w.page()->fromEdit()->text(), QStringLiteral("07:15"));
    }

    void saveSaysNotAvailable()
    {
        Window w;
        QVERIFY(w.showPage());
        QTest::mouseClick(w.button("correctionSaveButton"), Qt::LeftButton);
        QCOMPARE(w.platform.messages(), QStringList{ptxFirst(kPtxFunctionNotUsable)});
        QCOMPARE(w.button("correctionSaveButton")->text(), ptxFirst(kPtxSaveCancel));
        // Delivers events still queued by the click, so a page change posted by it would show up
        // in the next check.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(w.frame.currentPageIndex(), int(PAGE_BUCHUNG_KORREKTUR));
    }

    // "Meine Buchungen" asks the server for today's bookings; the page lists what it
    // answers, a list without rows says so, and every visit shows the newest answer.
    void existingBookingsFromTheServer()
    {
        rt750test::GuiFixture gui;
        QVERIFY(gui.start());
        QVERIFY(gui.showAndLogin());
        AppFrame* window = gui.window();
        auto* page = qobject_cast<BuchungKorrekturPage*>(window->page(PAGE_BUCHUNG_KORREKTUR));
        QVERIFY(page);
        QCOMPARE(page->serverNote()->text(), xtxFirst(kXtxCorrectionOnServer));

        QPushButton* myBookings = homeButton(window, QStringLiteral("Meine Buchungen"));
        QVERIFY(myBookings);
        myBookings->click();
        QTRY_COMPARE(window->currentPageIndex(), int(PAGE_BUCHUNG_KORREKTUR));
        // The list is compared without waiting, so it must already be filled when the page becomes
        // current. The single row is the second text of the entry whose first text is the note.
        QCOMPARE(itemTexts(page->bookingList()), QStringList{xtxSecond(kXtxCorrectionOnServer)});
        // The row is a message and not a booking, so the user must not be able to select it.
        QVERIFY(!(page->bookingList()->item(0)->flags() & Qt::ItemIsSelectable));
        QVERIFY(page->serverNote()->isVisible());

        QString text;
        for (const QString& code : {QStringLiteral("B"), QStringLiteral("P")}) {
            gui.platform()->answerNetworkTime(QDateTime::currentDateTime());
            QCOMPARE(gui.buchung()->book(code, text), 0);
        }
        // The expected rows use the times the server stored, not the clock, so a second passing
        // between booking and check does no harm. The names follow the booking order: B gives
        // Kommen, P gives Pause. A B booked on 5 January 2026 at 07:58:12 becomes "05.01.2026 ·
        // 07:58:12 · Kommen · online".
        const QList<refserver::StoredBooking> stored = gui.server().bookings();
        QCOMPARE(stored.size(), 2);
        QStringList expected;
        const QStringList names{QStringLiteral("Kommen"), QStringLiteral("Pause")};
        for (int i = 0; i < stored.size(); ++i) {
            const QDateTime at = stored.at(i).bookingDateTime();
            expected.append(QStringLiteral("%1 · %2 · %3 · online")
                                .arg(at.toString(QStringLiteral("dd.MM.yyyy")),
                                     at.toString(QStringLiteral("hh:mm:ss")),
                                     names.at(i)));
        }

        window->goHome();
        QTRY_COMPARE(window->currentPageIndex(), int(PAGE_HOME));
        // Looked up afresh after the return home, so the test does not depend on the earlier
        // button still existing.
        myBookings = homeButton(window, QStringLiteral("Meine Buchungen"));
        QVERIFY(myBookings);
        myBookings->click();
        QTRY_COMPARE(window->currentPageIndex(), int(PAGE_BUCHUNG_KORREKTUR));
        QCOMPARE(itemTexts(page->bookingList()), expected);

        // Saving still sends nothing.
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("correctionSaveButton")), Qt::LeftButton);
        QCOMPARE(gui.platform()->messages(), QStringList{ptxFirst(kPtxFunctionNotUsable)});
        QCOMPARE(gui.server().bookings().size(), 2);
        gui.stop();
        // The fixture's window has loaded the German edition; the tests after this one compare
        // with English texts.
        loadEnglish();
    }

    void cancelAndEscapeGoHome_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("cancel button") << false;
        QTest::newRow("escape") << true;
    }

    void cancelAndEscapeGoHome()
    {
        QFETCH(bool, escape);
        Window w;
        QVERIFY(w.showPage());
        QCOMPARE(w.frame.currentPageIndex(), int(PAGE_BUCHUNG_KORREKTUR));
        if (escape)
            QTest::keyClick(w.page(), Qt::Key_Escape);
        else
            QTest::mouseClick(w.button("correctionCancelButton"), Qt::LeftButton);
        QTRY_COMPARE(w.frame.currentPageIndex(), int(PAGE_HOME));
        // Leaving by either way brings up no message, unlike saving.
        QVERIFY(w.platform.messages().isEmpty());
    }

    void render_data() { rt750test::addThemeRows(); }

    // Renders the page for a look by eye.
    void render()
    {
        QFETCH(bool, dark);
        QVERIFY(rt750test::applyTheme(dark));
        {
            // The inner block destroys the window before the theme is reset, so the reset never
            // reaches a live page.
            Window w;
            // Fixed rows stand in for a server answer, one online and one offline, so that both
            // kinds appear in the picture.
            w.page()->fill({{QStringLiteral("05.01.2026"),
                             QStringLiteral("07:58:12"),
                             QStringLiteral("Kommen"),
                             QStringLiteral("online")},
                            {QStringLiteral("05.01.2026"),
                             QStringLiteral("12:01:40"),
                             QStringLiteral("Pause"),
                             QStringLiteral("offline")}});
            QVERIFY(w.showPage());
            QVERIFY(rt750test::saveRender(&w.frame,
                                          QStringLiteral("correctionpage-%1.png").arg(rt750test::themeName(dark))));
        }
        rt750test::resetTheme();
    }
};

// A class with Q_OBJECT defined in a source file needs its moc output included after the
// definition, hence the include that follows.
RT750_TEST_MAIN(TestBuchungKorrekturPage)
#include "tst_buchungkorrekturpage.moc"
