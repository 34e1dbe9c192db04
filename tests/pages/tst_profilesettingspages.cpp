// What the server settings pages of the three profile kinds share, run over each kind:
// the page the current profile's kind opens, typing that marks it edited, and leaving it
// (by its cancel button or for another page) that drops what was not saved, so that the
// next visit shows the profile store again.

#include "support/guifixture.h"
#include "support/testhome.h"

#include "core/appevents.h"
#include "data/profile.h"
#include "pages/profilesettingspage.h"
#include "shell/appframe.h"
#include "ui/actionid.h"
#include "widgets/riiconedit.h"

#include <QPushButton>
#include <QtTest>

using namespace rt750test;

namespace {

void post(AppFrame* window, int action)
{
    QCoreApplication::postEvent(window, new QEvent(static_cast<QEvent::Type>(action)));
}

// The named field; without a name the page's first passcode field.
RiIconEdit* field(QWidget* page, const QString& name)
{
    if (!name.isEmpty())
        return page->findChild<RiIconEdit*>(name);
    const QList<RiIconEdit*> edits = page->findChildren<RiIconEdit*>();
    for (RiIconEdit* edit : edits)
        if (edit->echoMode() == QLineEdit::Password)
            return edit;
    return nullptr;
}

} // namespace

class TestProfileSettingsPages : public QObject
{
    Q_OBJECT

private slots:
    void leavingDropsTyping_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("cancelName");
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<bool>("tracksEdits");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("byCancel");
        struct Kind
        {
            const char* name;
            int kind;
            int page;
            const char* cancel;
            const char* field;
            bool tracksEdits;
            const char* stored;
        };
        // The small page stores nothing: its passcodes are forgotten, nothing else is kept.
        const Kind kinds[] = {
            {"private", Profile::KindPrivate, PAGE_EINSTELLUNGEN_FREE, "freeCancelButton", "freeOwnName", true, ""},
            {"company", Profile::KindCompany, PAGE_EINSTELLUNGEN_SMALL, "smallCancelButton", "", false, ""},
            {"enterprise",
             Profile::KindEnterprise,
             PAGE_EINSTELLUNGEN_ENTERPRISE,
             "enterpriseCancelButton",
             "enterpriseHost",
             true,
             "127.0.0.1"},
        };
        for (const Kind& k : kinds) {
            for (const bool byCancel : {true, false}) {
                QTest::addRow("%s, %s", k.name, byCancel ? "cancel" : "home request")
                    << k.kind << k.page << QString::fromLatin1(k.cancel) << QString::fromLatin1(k.field)
                    << k.tracksEdits << QString::fromLatin1(k.stored) << byCancel;
            }
        }
    }

    void leavingDropsTyping()
    {
        QFETCH(int, kind);
        QFETCH(int, page);
        QFETCH(QString, cancelName);
        QFETCH(QString, fieldName);
        QFETCH(bool, tracksEdits);
        QFETCH(QString, stored);
        QFETCH(bool, byCancel);

        GuiFixture gui;
        GuiOptions options;
        options.startServer = false;
        options.profileKind = kind;
        QVERIFY(gui.start(options));
        QVERIFY(gui.show());
        AppFrame* window = gui.window();
        post(window, ACTION_SERVER_SETTINGS);
        QTRY_COMPARE(window->currentPageIndex(), page);
        auto* settings = qobject_cast<ProfileSettingsPage*>(window->page(page));
        QVERIFY(settings);
        RiIconEdit* edit = field(settings, fieldName);
        QVERIFY(edit);
        QCOMPARE(edit->text(), stored);

        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("Zwischenstand"));
        QCOMPARE(settings->isEdited(), tracksEdits);
        if (byCancel) {
            auto* cancel = settings->findChild<QPushButton*>(cancelName);
            QVERIFY(cancel);
            QTest::mouseClick(cancel, Qt::LeftButton);
        } else {
            post(window, ACTION_HOME);
        }
        QTRY_COMPARE(window->currentPageIndex(), int(PAGE_HOME));
        QVERIFY(!settings->isEdited());

        post(window, ACTION_SERVER_SETTINGS);
        QTRY_COMPARE(window->currentPageIndex(), page);
        QCOMPARE(edit->text(), stored);
    }
};

RT750_TEST_MAIN(TestProfileSettingsPages)
#include "tst_profilesettingspages.moc"
