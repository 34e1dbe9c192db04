// The server settings page of a company with several employees: a form whose tool bar
// switches between its two tabs and whose only buttons lead back.

#include "support/render.h"
#include "support/testhome.h"
#include "support/testplatform.h"

#include "core/catalogids.h"
#include "core/textcatalog.h"
#include "data/deviceidentity.h"
#include "data/settingspersistence.h"
#include "pages/einstellungensmallpage.h"
#include "platform/riplatform.h"
#include "shell/appframe.h"
#include "ui/actionid.h"
#include "widgets/rianimstackedlayout.h"
#include "widgets/ricoloredbutton.h"
#include "widgets/riiconedit.h"

#include <QFile>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QtTest>

namespace {

// The main window alone: the small page is its page at index 3.
struct Window
{
    // The frame below takes a pointer to this platform. Members are built in the order they are
    // declared and destroyed in reverse, so the platform has to stay first to outlive the frame.
    rt750test::TestPlatform platform;
    AppFrame frame{&platform};

    // The cast checks the class, so this is null if the frame held another type of page at that
    // index.
    EinstellungenSmallPage* page() const
    {
        return qobject_cast<EinstellungenSmallPage*>(frame.page(PAGE_EINSTELLUNGEN_SMALL));
    }
    // Returns false when the window is not exposed within Qt Test's default wait, so callers check
    // it before they send clicks. Calling it again on the same window, as everyButtonLeadsBack
    // does, comes back to the page after it was left.
    bool showPage()
    {
        frame.switchToPage(PAGE_EINSTELLUNGEN_SMALL, ptxSecond(kPtxProfileServerSettings, true));
        frame.show();
        return QTest::qWaitForWindowExposed(&frame);
    }
};

} // namespace

// Each test that needs the page builds its own Window, so a chosen tab, a replaced id or typed
// text never reaches the next test or data row.
class TestSmallPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerPersistenceTypes();
        QVERIFY(loadCatalogs());
        storeDeviceId(QStringLiteral("899edc5f821145a9"));
    }

    void toolButtonsSwitchTabs()
    {
        Window w;
        QVERIFY(w.showPage());
        const QList<QToolButton*> buttons = w.page()->toolButtons();
        // Number and order are pinned because the other tests pick the buttons by position: 0 for
        // the own card, 1 for the companies.
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(buttons.at(0)->text(), ptxFirst(kPtxOwnCard));
        QCOMPARE(buttons.at(1)->text(), ptxSecond(kPtxEvaluationNameCompanies, true));
        RiAnimStackedLayout* tabs = w.page()->tabs();
        QCOMPARE(tabs->currentIndex(), 0);

        QTest::mouseClick(buttons.at(1), Qt::LeftButton);
        QCOMPARE(tabs->currentIndex(), 1);
        // The index changes at once, but the widget may become visible later, hence the retry.
        QTRY_VERIFY(tabs->currentWidget()->isVisible());
        // The tab already shown is chosen again: it stays.
        QTest::mouseClick(buttons.at(1), Qt::LeftButton);
        QCOMPARE(tabs->currentIndex(), 1);
        QTest::mouseClick(buttons.at(0), Qt::LeftButton);
        QCOMPARE(tabs->currentIndex(), 0);
        // Switching tabs leaves the page where it is.
        QCoreApplication::sendPostedEvents();
        // A page change that was only queued by the clicks has been delivered by now and would
        // show here.
        QCOMPARE(w.frame.currentPageIndex(), int(PAGE_EINSTELLUNGEN_SMALL));
    }

    void badIdsChangeNothing_data()
    {
        // A QVariant column lets one test take numbers, a text and no value at all.
        QTest::addColumn<QVariant>("id");
        QTest::addColumn<bool>("toolButton");
        QTest::newRow("tab 2 does not exist") << QVariant(2) << true;
        QTest::newRow("tab 3 does not exist") << QVariant(3) << true;
        QTest::newRow("negative") << QVariant(-1) << true;
        QTest::newRow("beyond the ids") << QVariant(4) << true;
        QTest::newRow("not a number") << QVariant(QStringLiteral("eins")) << true;
        QTest::newRow("no id") << QVariant() << true;
        QTest::newRow("valid id, not a tool button") << QVariant(1) << false;
    }

    void badIdsChangeNothing()
    {
        QFETCH(QVariant, id);
        QFETCH(bool, toolButton);
        Window w;
        QVERIFY(w.showPage());
        RiAnimStackedLayout* tabs = w.page()->tabs();
        // Start on tab 1, not 0: QVariant turns both "eins" and an invalid value into the number
        // 0, so an id converted without a check would jump to tab 0 and be noticed.
        QTest::mouseClick(w.page()->toolButtons().at(1), Qt::LeftButton);
        QCOMPARE(tabs->currentIndex(), 1);

        QAbstractButton* sender = nullptr;
        if (toolButton) {
            sender = w.page()->toolButtons().at(0);
        } else {
            // A plain push button wired to the same slot, to call it from a sender of the wrong
            // class. The page owns it; it needs its own show() because its parent is already
            // visible.
            sender = new QPushButton(QStringLiteral("x"), w.page());
            sender->show();
            QObject::connect(
                sender, &QPushButton::clicked, w.page(), &EinstellungenSmallPage::onPageBarToolButtonClicked);
        }
        // Replaces the id the page gave its button. For the "no id" row the invalid QVariant
        // removes the dynamic property altogether.
        sender->setProperty("actionID", id);
        QTest::mouseClick(sender, Qt::LeftButton);
        QCOMPARE(tabs->currentIndex(), 1);
        // A bad id must not add or drop a tab either.
        QCOMPARE(tabs->count(), 2);
    }

    void everyButtonLeadsBack_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("button");
        QTest::newRow("cancel on the card") << 0 << QStringLiteral("smallCancelButton");
        QTest::newRow("done on the company tab") << 1 << QStringLiteral("smallDoneButton");
    }

    // Nothing is stored or registered, so there is no button that would pretend to; the
    // ones there lead back as on the other settings pages, and the passcodes typed stay
    // behind.
    void everyButtonLeadsBack()
    {
        QFETCH(int, tab);
        QFETCH(QString, button);
        Window w;
        QVERIFY(w.showPage());
        QStringList buttons;
        for (const RiColoredButton* b : w.page()->findChildren<RiColoredButton*>())
            buttons.append(b->objectName());
        // Sorted because findChildren follows the object tree, whose order does not matter here.
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"smallCancelButton", "smallDoneButton"}));

        // At once, without the slide: the buttons are what this is about.
        static_cast<QStackedLayout*>(w.page()->tabs())->setCurrentIndex(tab);
        // Only the fields of the chosen tab, since the other tab's stay untouched. The pointers
        // are used again after the page was left and shown once more, so the frame has to keep the
        // same page object.
        QList<RiIconEdit*> fields = w.page()->tabs()->currentWidget()->findChildren<RiIconEdit*>();
        for (RiIconEdit* field : fields) {
            field->setFocus();
            QTest::keyClicks(field, QStringLiteral("4711"));
        }
        QTest::mouseClick(w.page()->findChild<RiColoredButton*>(button), Qt::LeftButton);
        QTRY_COMPARE(w.frame.currentPageIndex(), int(PAGE_HOME));
        QVERIFY(w.platform.messages().isEmpty());

        QVERIFY(w.showPage());
        for (const RiIconEdit* field : fields) {
            // One comparison covers both kinds: a passcode field must have come back empty, and
            // any other field must still hold what was typed.
            QCOMPARE(field->text().isEmpty(), field->passwordMode());
            if (!field->passwordMode())
                QCOMPARE(field->text(), QStringLiteral("4711"));
        }
    }

    // The passcodes on both tabs do not show their digits; the other fields do.
    void passcodesAreHidden()
    {
        Window w;
        QVERIFY(w.showPage());
        QStringList hidden;
        for (RiIconEdit* field : w.page()->findChildren<RiIconEdit*>()) {
            // Passcode fields are told by their accessible name, so the checks work both ways: a
            // field with the word must hide its text, and one without it must not.
            const bool passcode = field->accessibleName().contains(QLatin1String("Passcode"));
            QCOMPARE(field->passwordMode(), passcode);
            // The echo mode is what really masks the digits in a QLineEdit; the flag alone would
            // not prove it.
            QCOMPARE(field->echoMode(), passcode ? QLineEdit::Password : QLineEdit::Normal);
            if (passcode)
                hidden.append(field->accessibleName());
        }
        hidden.sort();
        QStringList expected{ptxFirst(kPtxPasscodes),
                             ptxSecond(kPtxPasscodes, true),
                             ptxFirst(kPtxMasterPasscodePasscode),
                             ptxSecond(kPtxMasterPasscodePasscode, true)};
        expected.sort();
        QCOMPARE(hidden, expected);

        // Typed into one on the tab shown.
        RiIconEdit* passcode = nullptr;
        for (RiIconEdit* field : w.page()->findChildren<RiIconEdit*>()) {
            // Fields on the tab not shown are not visible and could not take the focus, so the
            // first visible one is taken.
            if (!passcode && field->passwordMode() && field->isVisible())
                passcode = field;
        }
        QVERIFY(passcode);
        passcode->setFocus();
        QTest::keyClicks(passcode, QStringLiteral("1234"));
        QCOMPARE(passcode->text(), QStringLiteral("1234"));
        // text() gives the real content, displayText() what is painted.
        QVERIFY(!passcode->displayText().contains(QLatin1String("1234")));
    }

    // Both tool buttons carry the "user" icon of the theme's set, light and dark.
    void render_data() { rt750test::addThemeRows(); }

    void render()
    {
        QFETCH(bool, dark);
        QVERIFY(rt750test::applyTheme(dark));
        {
            // The inner scope destroys the window before the theme is reset.
            Window w;
            QVERIFY(w.showPage());
            QVERIFY(QFile::exists(RiPlatform::iconPath(QStringLiteral("user"))));
            // The light theme takes the black icons, the dark theme the white ones.
            QVERIFY(RiPlatform::iconPath(QStringLiteral("user")).contains(dark ? "/white/" : "/black/"));
            for (QToolButton* button : w.page()->toolButtons())
                QVERIFY(!button->icon().pixmap(32).isNull());
            const QString base = QStringLiteral("smallpage-%1-").arg(rt750test::themeName(dark));
            QVERIFY(rt750test::saveRender(&w.frame, base + QStringLiteral("card.png")));
            QTest::mouseClick(w.page()->toolButtons().at(1), Qt::LeftButton);
            // Wait until the second tab has the size of the first, so the picture is not taken
            // halfway through the change.
            QTRY_COMPARE(w.page()->tabs()->currentWidget()->size(), w.page()->tabs()->widget(0)->size());
            // The buttons of a tab get their sheet when first shown; the layout follows.
            auto* doneButton = w.page()->findChild<RiColoredButton*>(QStringLiteral("smallDoneButton"));
            QVERIFY(doneButton);
            QTRY_COMPARE(doneButton->height(), 48);
            QVERIFY(rt750test::saveRender(&w.frame, base + QStringLiteral("company.png")));
        }
        rt750test::resetTheme();
    }
};

RT750_TEST_MAIN(TestSmallPage)
#include "tst_smallpage.moc"
