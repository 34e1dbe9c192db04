// Escape in the real window with the platform's real dialogs: a press that closes a dialog,
// the drawer or the band's popup leaves its release to the window below, which must then
// do nothing with it.

#include "core/catalogids.h"
#include "support/guifixture.h"
#include "support/testhome.h"

#include "core/textcatalog.h"
#include "server/sercom.h"
#include "shell/appframe.h"
#include "shell/homescreenapps.h"
#include "shell/homescreenpage.h"
#include "shell/menubar.h"
#include "shell/statusbar.h"
#include "ui/actionid.h"
#include "widgets/ridrawer.h"
#include "widgets/riinputdialog.h"
#include "widgets/rilogindialog.h"

#include <QApplication>
#include <QDialog>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

using namespace rt750test;

namespace {

// The scripted platform with the desktop's own dialogs put back.
class RealDialogPlatform : public TestPlatform
{
public:
    int questions = 0;
    QList<bool> answers;

    // The RiPlatform:: qualifier switches off virtual dispatch, so the call skips TestPlatform's
    // version and the real dialog opens. The same holds for the other overrides here.
    void showMessage(const QString& text, int level) override { RiPlatform::showMessage(text, level); }
    bool askQuestion(const QString& text, const QString& firstButton, const QString& secondButton) override
    {
        // Counted before the dialog opens, while the answer is added only once it has closed. A
        // test can therefore tell that a question was asked apart from how it was answered.
        ++questions;
        const bool answer = RiPlatform::askQuestion(text, firstButton, secondButton);
        answers.append(answer);
        return answer;
    }
    QString getText(const QString& label, const QString& okText, const QString& cancelText, QWidget* parent) override
    {
        return RiPlatform::getText(label, okText, cancelText, parent);
    }

protected:
    bool runDeviceIdDialog(const QString& message,
                           const QString& userLabel,
                           const QString& passwordLabel,
                           QString& personnelNumber,
                           QString& pin) override
    {
        return RiPlatform::runDeviceIdDialog(message, userLabel, passwordLabel, personnelNumber, pin);
    }
};

// Answers the modal dialogs as they show, one step each, in order. A dialog without a step
// is closed at once and counted, so nothing blocks.
class DialogScript : public QObject
{
public:
    using Step = std::function<void(QWidget*)>;
    // A step must be in the list before its dialog shows. The poll takes steps from the front and
    // closes a dialog that finds the list empty.
    QList<Step> steps;
    int unexpected = 0;

    DialogScript()
    {
        // A modal dialog blocks its caller in a nested event loop, but timers still fire there.
        // That is how the script reaches a dialog while the test code below it is waiting.
        connect(&m_poll, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || modal == m_answered)
                return;
            // Set before the step runs, because a dialog may stay visible for some polls after its
            // key press and must not use up a second step. Being a QPointer, it turns null when
            // the dialog is deleted, so a later dialog at the same address still counts as new.
            m_answered = modal;
            if (steps.isEmpty()) {
                ++unexpected;
                modal->close();
            } else {
                steps.takeFirst()(modal);
            }
        });
        m_poll.start(10);
    }

private:
    QTimer m_poll;
    QPointer<QWidget> m_answered;
};

// Sends the press alone. The missing release is the point of the test: it is sent to the window
// afterwards, once the dialog has gone.
void escapePress(QWidget* dialog)
{
    QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
    QTest::keyPress(target, Qt::Key_Escape);
}

// Where the window system delivers a key now.
QWidget* keyTarget(AppFrame* window)
{
    // With no focus, or with the focus in another top-level window, the key goes to the window
    // itself.
    QWidget* focus = QApplication::focusWidget();
    return focus && focus->window() == window ? focus : window;
}

} // namespace

class TestEscape : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void releaseAfterClosingPressDoesNothing_data();
    void releaseAfterClosingPressDoesNothing();
    void quitQuestionDefaultsToNo();
};

void TestEscape::initTestCase()
{
    QVERIFY(loadCatalogs());
}

// Each row names a way to open something that Escape closes, and the page below it. The page also
// decides the last check: on the home page a fresh Escape asks the quit question, on the others it
// leads back home.
void TestEscape::releaseAfterClosingPressDoesNothing_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("page");

    QTest::newRow("message box on the home screen") << "message" << int(PAGE_HOME);
    QTest::newRow("quit question") << "quit" << int(PAGE_HOME);
    QTest::newRow("drawer") << "drawer" << int(PAGE_HOME);
    QTest::newRow("status band popup") << "popup" << int(PAGE_HOME);
    QTest::newRow("new device id on the settings page") << "identity" << int(PAGE_EINSTELLUNGEN_SYSTEM);
    QTest::newRow("text input on the attendees page") << "text" << int(PAGE_ANWESENDE_TABLE);
}

void TestEscape::releaseAfterClosingPressDoesNothing()
{
    QFETCH(QString, what);
    QFETCH(int, page);

    auto* platform = new RealDialogPlatform;
    GuiFixture gui(platform);
    QVERIFY(gui.startLoggedIn());
    AppFrame* window = gui.window();
    HomescreenApps* apps = window->homePage()->apps();
    QApplication::setActiveWindow(window);
    if (page != PAGE_HOME)
        window->switchToPage(page, QString());
    else
        apps->buttonsOfPage(0).first()->setFocus();
    QCOMPARE(window->currentPageIndex(), page);

    DialogScript script;
    bool returned = false;
    // Opens a dialog from the event loop and waits until it has closed again. The step is queued
    // first, then QTRY_VERIFY spins the loop, which runs the posted call; that call blocks in the
    // dialog until the script's Escape ends it, and only then is returned set.
    auto openQueued = [&](std::function<void()> open) {
        script.steps.append(escapePress);
        QMetaObject::invokeMethod(
            window,
            [&returned, open] {
                open();
                returned = true;
            },
            Qt::QueuedConnection);
        QTRY_VERIFY(returned);
    };

    if (what == QLatin1String("message")) {
        openQueued([platform] { platform->showMessage(QStringLiteral("Hinweis"), 1); });
    } else if (what == QLatin1String("identity")) {
        openQueued([platform] { platform->requestDeviceId(true); });
    } else if (what == QLatin1String("text")) {
        openQueued([platform, window] {
            platform->getText(QStringLiteral("Wert"), QStringLiteral("Ok"), QStringLiteral("Abbruch"), window);
        });
    } else if (what == QLatin1String("quit")) {
        // A first Escape asks; Escape on the question answers "No" on its press.
        script.steps.append(escapePress);
        QWidget* target = keyTarget(window);
        QTest::keyPress(target, Qt::Key_Escape);
        QTest::keyRelease(target, Qt::Key_Escape);
        // Compared after both press and release, so one full Escape must lead to exactly one
        // question. The key call comes back only when the script has answered it.
        QCOMPARE(platform->questions, 1);
        QCOMPARE(platform->answers, QList<bool>{false});
    } else if (what == QLatin1String("drawer")) {
        MenuBar* bar = window->menuBar();
        bar->openDrawer();
        QTRY_VERIFY(bar->isDrawerOpen());
        // Opening alone is not enough: the press below goes to the focus widget, so the focus must
        // first have moved into the drawer. A null focus widget fails this check too, which keeps
        // the next line from using one.
        QTRY_VERIFY(bar->drawer()->isAncestorOf(QApplication::focusWidget()));
        QTest::keyPress(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!bar->isDrawerOpen());
    } else if (what == QLatin1String("popup")) {
        StatusBar* band = window->homePage()->statusBar();
        // Waits until the popup has entries in its layout before the double click that is to open
        // it.
        QTRY_VERIFY(band->popup()->layout()->count() > 0);
        QTest::mouseDClick(band, Qt::LeftButton);
        QTRY_VERIFY(band->popup()->isVisible());
        QWidget* popup = QApplication::activePopupWidget();
        QVERIFY(popup);
        QTest::keyPress(popup->focusWidget() ? popup->focusWidget() : popup, Qt::Key_Escape);
        QTRY_VERIFY(!band->popup()->isVisible());
    }
    // One in the quit case, where the question was the dialog under test, and zero in the others.
    // The release may not raise it.
    const int questionsBefore = platform->questions;

    // The release comes to whatever has the focus now.
    QTest::keyRelease(keyTarget(window), Qt::Key_Escape);
    // Lets anything the release has posted take effect before the checks, so a late question or
    // page change is not missed.
    QCoreApplication::processEvents();
    QCOMPARE(platform->questions, questionsBefore);
    QCOMPARE(script.unexpected, 0);
    QCOMPARE(window->currentPageIndex(), page);
    // An empty list shows that the planned Escape was used. For the drawer and the popup no step
    // was added, as they are closed directly.
    QVERIFY(script.steps.isEmpty());

    // Escape of its own still does what it always did: back home, or the question there.
    script.steps.append(escapePress);
    QWidget* target = keyTarget(window);
    QTest::keyPress(target, Qt::Key_Escape);
    QTest::keyRelease(target, Qt::Key_Escape);
    QCoreApplication::processEvents();
    if (page == PAGE_HOME) {
        QCOMPARE(platform->questions, questionsBefore + 1);
        QVERIFY(script.steps.isEmpty());
    } else {
        // Away from home no question may appear, so the step added above stays unused and is
        // dropped. In this branch the total is still zero, since the quit case runs on the home
        // page only.
        QTRY_COMPARE(window->currentPageIndex(), int(PAGE_HOME));
        QCOMPARE(platform->questions, 0);
        script.steps.clear();
    }
    QCOMPARE(script.unexpected, 0);
}

// Return on the question keeps the program running; the default is the "No" button.
void TestEscape::quitQuestionDefaultsToNo()
{
    auto* platform = new RealDialogPlatform;
    GuiFixture gui(platform);
    GuiOptions options;
    options.startServer = false;
    QVERIFY(gui.start(options));
    QVERIFY(gui.show());
    AppFrame* window = gui.window();
    QApplication::setActiveWindow(window);

    DialogScript script;
    QString defaultText;
    QString escapeText;
    // Runs inside the question's event loop, within the key press below. It reads the buttons
    // while the box still exists and leaves their texts in the outer variables for the comparisons
    // after it has closed.
    script.steps.append([&](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        QVERIFY(box);
        defaultText = box->defaultButton() ? box->defaultButton()->text() : QString();
        escapeText = box->escapeButton() ? static_cast<QPushButton*>(box->escapeButton())->text() : QString();
        // Return goes to the box and not to a button, so the dialog itself has to pick its default
        // button.
        QTest::keyClick(box, Qt::Key_Return);
    });
    QWidget* target = keyTarget(window);
    QTest::keyPress(target, Qt::Key_Escape);
    QTest::keyRelease(target, Qt::Key_Escape);
    QCOMPARE(platform->questions, 1);
    QCOMPARE(defaultText, ptxSecond(kPtxYesNo, true));
    // Escape and Return must end on the same button, so neither key can quit by accident.
    QCOMPARE(escapeText, ptxSecond(kPtxYesNo, true));
    QCOMPARE(platform->answers, QList<bool>{false});
    QCOMPARE(script.unexpected, 0);
}

RT750_TEST_MAIN(TestEscape)
#include "tst_escape.moc"
