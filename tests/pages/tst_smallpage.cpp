// The server settings page of a company with several employees: a form without actions
// whose tool bar switches between its two tabs.

#include "support/render.h"
#include "support/testhome.h"
#include "support/testplatform.h"

#include "core/catalogids.h"
#include "core/textcatalog.h"
#include "data/deviceidentity.h"
#include "data/settingspersistence.h"
#include "pages/einstellungensmallpage.h"
#include "platform/riplatform.h"
#include "shell/actionid.h"
#include "shell/appframe.h"
#include "widgets/rianimstackedlayout.h"
#include "widgets/ricoloredbutton.h"

#include <QFile>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {

// The main window alone: the small page is its page at index 3.
struct Window
{
    // The frame keeps a pointer to the platform, so the platform is declared first: members are
    // built in this order and destroyed in reverse, and the frame is gone before the platform it
    // was given.
    rt750test::TestPlatform platform;
    AppFrame frame{&platform};

    // The cast yields null if the frame holds a page of another class at this index. The tests use
    // the result without a check, so a changed index ends in a crash, not in a failed comparison.
    EinstellungenSmallPage* page() const
    {
        return qobject_cast<EinstellungenSmallPage*>(frame.page(PAGE_SETTINGS_SMALL));
    }
    bool showPage()
    {
        // The page is chosen before the window is shown, so the small page is what the first
        // exposure brings up. The result is false if the window is not exposed in time, which is
        // why callers wrap this in QVERIFY.
        frame.switchToPage(PAGE_SETTINGS_SMALL, ptxSecond(kPtxProfileServerSettings, true));
        frame.show();
        return QTest::qWaitForWindowExposed(&frame);
    }
};

} // namespace

class TestSmallPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerPersistenceTypes();
        // The expected button texts are read from this catalogue, so it has to be loaded before a
        // test runs. A QVERIFY that fails in initTestCase makes Qt Test skip the tests instead of
        // comparing texts that were not loaded.
        QVERIFY(loadPtx(QStringLiteral(":pts/rt750.pts1")));
        storeDeviceId(QStringLiteral("899edc5f821145a9"));
    }

    void toolButtonsSwitchTabs()
    {
        Window w;
        QVERIFY(w.showPage());
        const QList<QToolButton*> buttons = w.page()->toolButtons();
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(buttons.at(0)->text(), ptxFirst(kPtxOwnCard));
        QCOMPARE(buttons.at(1)->text(), ptxSecond(kPtxEvaluationNameCompanies, true));
        RiAnimStackedLayout* tabs = w.page()->tabs();
        QCOMPARE(tabs->currentIndex(), 0);

        QTest::mouseClick(buttons.at(1), Qt::LeftButton);
        // QCOMPARE does not wait, so the index must have changed by the time the click returns.
        // Only the visibility of the new tab is polled, as it may follow later.
        QCOMPARE(tabs->currentIndex(), 1);
        QTRY_VERIFY(tabs->currentWidget()->isVisible());
        // The tab already shown is chosen again: it stays.
        QTest::mouseClick(buttons.at(1), Qt::LeftButton);
        QCOMPARE(tabs->currentIndex(), 1);
        QTest::mouseClick(buttons.at(0), Qt::LeftButton);
        QCOMPARE(tabs->currentIndex(), 0);
        // Neither page nor window goes anywhere: the form has no actions.
        QCOMPARE(w.frame.currentPageIndex(), int(PAGE_SETTINGS_SMALL));
    }

    // Each row holds a value for the "actionID" property and says whether the sender is one of the
    // page's own tool buttons. The rows with true vary the id; the last one keeps a valid id and
    // varies the kind of sender.
    void badIdsChangeNothing_data()
    {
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
        // The start is tab 1 and not the initial tab 0, so an id wrongly read as 0, such as "eins"
        // turned into a number, would show up as a switch.
        QTest::mouseClick(w.page()->toolButtons().at(1), Qt::LeftButton);
        QCOMPARE(tabs->currentIndex(), 1);

        QAbstractButton* sender = nullptr;
        if (toolButton) {
            sender = w.page()->toolButtons().at(0);
        } else {
            // The page owns this button, so it goes away with the window. The page knows nothing
            // of it, hence the connection to the slot by hand.
            sender = new QPushButton(QStringLiteral("x"), w.page());
            sender->show();
            QObject::connect(
                sender, &QPushButton::clicked, w.page(), &EinstellungenSmallPage::onPageBarToolButtonClicked);
        }
        sender->setProperty("actionID", id);
        QTest::mouseClick(sender, Qt::LeftButton);
        QCOMPARE(tabs->currentIndex(), 1);
        // Still two tabs: an id beyond the range has not made the layout grow either.
        QCOMPARE(tabs->count(), 2);
    }

    // Both tool buttons carry the "user" icon of the theme's set, light and dark.
    void render_data() { rt750test::addThemeRows(); }

    void render()
    {
        QFETCH(bool, dark);
        QVERIFY(rt750test::applyTheme(dark));
        {
            // The inner block ends the window's life before the theme is reset below, so no live
            // widget goes through that change.
            Window w;
            QVERIFY(w.showPage());
            QVERIFY(QFile::exists(RiPlatform::iconPath(QStringLiteral("user"))));
            QVERIFY(RiPlatform::iconPath(QStringLiteral("user")).contains(dark ? "/white/" : "/black/"));
            for (QToolButton* button : w.page()->toolButtons())
                QVERIFY(!button->icon().pixmap(32).isNull());
            const QString base = QStringLiteral("smallpage-%1-").arg(rt750test::themeName(dark));
            QVERIFY(rt750test::saveRender(&w.frame, base + QStringLiteral("card.png")));
            QTest::mouseClick(w.page()->toolButtons().at(1), Qt::LeftButton);
            // The second tab is ready for its picture once it has the size of the first; a picture
            // taken right after the click could catch the switch halfway.
            QTRY_COMPARE(w.page()->tabs()->currentWidget()->size(), w.page()->tabs()->widget(0)->size());
            // The buttons of a tab get their sheet when first shown; the layout follows.
            auto* registerButton = w.page()->findChild<RiColoredButton*>(QStringLiteral("smallRegisterButton"));
            QVERIFY(registerButton);
            QTRY_COMPARE(registerButton->height(), 48);
            QVERIFY(rt750test::saveRender(&w.frame, base + QStringLiteral("company.png")));
        }
        rt750test::resetTheme();
    }
};

// The test class with Q_OBJECT is declared in this source file and not in a header, so the
// generated moc code is included at the end, after the class is known.
RT750_TEST_MAIN(TestSmallPage)
#include "tst_smallpage.moc"
