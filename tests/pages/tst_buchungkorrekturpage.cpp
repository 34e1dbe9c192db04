/*
 * Drives the correction page inside a complete AppFrame on a TestPlatform, from fresh field values
 * and the lower date limit to saving and leaving the page. Each test builds its own Window, so it
 * begins with a new page and a new platform. The catalogue is loaded once before them, because
 * page titles and expected texts are looked up in it. Tests that send clicks or keys call showPage
 * first, while fields can also be set on the hidden page.
 */
#include "core/catalogids.h"
#include "core/textcatalog.h"
#include "data/deviceidentity.h"
#include "pages/buchungkorrekturpage.h"
#include "shell/actionid.h"
#include "shell/appframe.h"
#include "support/render.h"
#include "support/testhome.h"
#include "support/testplatform.h"

#include <QDateTimeEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimeEdit>

namespace {

// The main window alone: the correction page is its page at index 7.
struct Window
{
    rt750test::TestPlatform platform;
    // Declared after the platform because it keeps using that pointer: members are destroyed in
    // reverse, so the frame goes first.
    AppFrame frame{&platform};

    // Null when the page at this index has another type; the first test checks that, the others
    // dereference the result directly.
    BuchungKorrekturPage* page() const { return qobject_cast<BuchungKorrekturPage*>(frame.page(PAGE_CORRECTION)); }
    bool showPage()
    {
        frame.switchToPage(PAGE_CORRECTION, ptxFirst(kPtxCorrectionOfflineBookings));
        frame.show();
        return QTest::qWaitForWindowExposed(&frame);
    }
    QPushButton* button(const char* name) const { return page()->findChild<QPushButton*>(QLatin1String(name)); }
};

} // namespace

class TestBuchungKorrekturPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the test functions, so none runs with an empty
        // catalogue.
        QVERIFY(loadPtx(QStringLiteral(":pts/rt750.pts4")));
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
        QCOMPARE(w.page()->bookingList()->count(), 0);
    }

    void noDateBefore1900()
    {
        Window w;
        QDateTimeEdit* date = w.page()->dateEdit();
        date->setDate(QDate(1899, 12, 31));
        // A date below the limit is moved up to the limit; it is not rejected in favour of the
        // date shown before.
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
        // Differs from the initial 08:00, so a page that resets its fields when shown again fails
        // the test.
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
        // Delivers posted events first, so that a page change queued by the click would show in
        // the index.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(w.frame.currentPageIndex(), int(PAGE_CORRECTION));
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
        QCOMPARE(w.frame.currentPageIndex(), int(PAGE_CORRECTION));
        if (escape)
            QTest::keyClick(w.page(), Qt::Key_Escape);
        else
            QTest::mouseClick(w.button("correctionCancelButton"), Qt::LeftButton);
        // Retried with the event loop running, so a page change that is only posted counts too.
        QTRY_COMPARE(w.frame.currentPageIndex(), int(PAGE_HOME));
        QVERIFY(w.platform.messages().isEmpty());
    }

    void render_data() { rt750test::addThemeRows(); }

    // Renders the page for a look by eye.
    void render()
    {
        QFETCH(bool, dark);
        QVERIFY(rt750test::applyTheme(dark));
        {
            Window w;
            QVERIFY(w.showPage());
            QVERIFY(rt750test::saveRender(&w.frame,
                                          QStringLiteral("correctionpage-%1.png").arg(rt750test::themeName(dark))));
        }
        // The inner block has already destroyed the window, so the theme is reset with no page
        // left that uses it.
        rt750test::resetTheme();
    }
};

RT750_TEST_MAIN(TestBuchungKorrekturPage)
#include "tst_buchungkorrekturpage.moc"
