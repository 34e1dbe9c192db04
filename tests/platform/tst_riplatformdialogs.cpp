#include "core/catalogids.h"
#include "core/textcatalog.h"
#include "data/deviceidentity.h"
#include "platform/ridesktopplatform.h"
#include "support/testhome.h"
#include "widgets/riiconedit.h"
#include "widgets/riinputdialog.h"
#include "widgets/rilogindialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include <functional>

// The real dialogs of the desktop platform. Each test arranges, before the modal call,
// how the dialog is answered once it shows; a dialog that is not answered within a few
// seconds is closed and the test fails, so nothing blocks.
class TestRiPlatformDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void showMessageHasOneOkButton();
    void askQuestion_data();
    void askQuestion();
    void getText_data();
    void getText();
    void progressDialogCompletes();
    void progressDialogCancelledAbortsDownload();
    void deviceIdDialogAccepted();
    void deviceIdDialogClosedChangesNothing();

private:
    // The type argument names the dialog that is expected; a modal widget of another type is not
    // answered.
    template <class Dialog>
    void whenShown(std::function<void(Dialog*)> answer);

    // Set just before the callback runs. Tests check it first, because without a dialog the copied
    // values would still be their initial ones.
    bool answered = false;
    // Read by cleanup(), which turns it into a failure after the test function has ended.
    bool timedOut = false;
};

// Returns at once and merely starts the polling, so it has to be called before the blocking call.
// Callbacks may capture locals of the test by reference, since the modal call returns before these
// go out of scope.
template <class Dialog>
void TestRiPlatformDialogs::whenShown(std::function<void(Dialog*)> answer)
{
    auto* poll = new QTimer(this);
    // Lives on the heap because it is needed after this function has returned; both ways of ending
    // the poll delete it.
    auto* clock = new QElapsedTimer;
    clock->start();
    connect(poll, &QTimer::timeout, this, [this, poll, clock, answer]() {
        // The cast gives null while no modal widget is open or when it has another type; polling
        // then simply goes on.
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible()) {
            // The timer is stopped before the callback, which may itself process events and would
            // otherwise be entered a second time. deleteLater() is used because the timer is still
            // emitting its signal.
            poll->stop();
            poll->deleteLater();
            delete clock;
            answered = true;
            answer(dialog);
        } else if (clock->elapsed() > 5000) {
            poll->stop();
            poll->deleteLater();
            delete clock;
            timedOut = true;
            // Closes whatever modal widget is open, even one of an unexpected type, so that the
            // blocked call can return.
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        }
    });
    // The first tick is delivered by the event loop of the dialog, about 10 ms after it has
    // started.
    poll->start(10);
}

void TestRiPlatformDialogs::initTestCase()
{
    QVERIFY(loadCatalogs());
}

void TestRiPlatformDialogs::init()
{
    answered = false;
    timedOut = false;
    // Also removes a stored device identity, without which the unforced request in
    // deviceIdDialogAccepted() would not ask.
    QSettings().clear();
}

void TestRiPlatformDialogs::cleanup()
{
    QVERIFY2(!timedOut, "the dialog did not show as expected");
}

void TestRiPlatformDialogs::showMessageHasOneOkButton()
{
    RiDesktopPlatform platform;
    QString text;
    int buttons = 0;
    bool parentless = false;
    // The values are copied while the box is open, as it must not be touched after showMessage()
    // has returned.
    whenShown<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        buttons = box->buttons().size();
        parentless = !box->parentWidget();
        box->button(QMessageBox::Ok)->click();
    });
    platform.showMessage(QStringLiteral("Buchung gespeichert"), 1);
    QVERIFY(answered);
    QCOMPARE(text, QStringLiteral("Buchung gespeichert"));
    QCOMPARE(buttons, 1);
    QVERIFY(parentless);
}

// Confirming is the one way to get true; leaving the box by key or by closing it counts as the
// second button.
void TestRiPlatformDialogs::askQuestion_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("result");

    QTest::newRow("first button") << "first" << true;
    QTest::newRow("second button") << "second" << false;
    QTest::newRow("Escape key") << "escape" << false;
    QTest::newRow("window closed") << "close" << false;
}

void TestRiPlatformDialogs::askQuestion()
{
    QFETCH(QString, how);
    QFETCH(bool, result);

    RiDesktopPlatform platform;
    QStringList buttonTexts;
    QList<QMessageBox::ButtonRole> roles;
    whenShown<QMessageBox>([&](QMessageBox* box) {
        for (QAbstractButton* button : box->buttons()) {
            buttonTexts.append(button->text());
            roles.append(box->buttonRole(button));
        }
        if (how == QLatin1String("first") || how == QLatin1String("second")) {
            const int index = how == QLatin1String("first") ? 0 : 1;
            for (QAbstractButton* button : box->buttons()) {
                // The button is found by its role, because the order in which the box lists its
                // buttons need not be the order in which they were passed.
                if (box->buttonRole(button) == (index == 0 ? QMessageBox::YesRole : QMessageBox::NoRole))
                    button->click();
            }
        } else if (how == QLatin1String("escape")) {
            // QMessageBox takes a sole button with the No role as its escape button if no other
            // one qualifies, so Escape and closing the window both end in No.
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            box->close();
        }
    });
    const bool answer = platform.askQuestion(
        QStringLiteral("Offline-Buchungen senden?"), QStringLiteral("Ok"), QStringLiteral("Abbruch"));
    QVERIFY(answered);
    QCOMPARE(answer, result);
    QCOMPARE(buttonTexts.size(), 2);
    QVERIFY(buttonTexts.contains(QStringLiteral("Ok")));
    QVERIFY(buttonTexts.contains(QStringLiteral("Abbruch")));
    QCOMPARE(roles.at(buttonTexts.indexOf(QStringLiteral("Ok"))), QMessageBox::YesRole);
    QCOMPARE(roles.at(buttonTexts.indexOf(QStringLiteral("Abbruch"))), QMessageBox::NoRole);
}

// An empty confirmed input and a cancelled dialog give the same empty result, so a caller cannot
// tell them apart.
void TestRiPlatformDialogs::getText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("result");

    QTest::newRow("confirmed") << "Urlaub" << true << "Urlaub";
    QTest::newRow("confirmed empty") << "" << true << "";
    QTest::newRow("cancelled") << "Urlaub" << false << "";
}

void TestRiPlatformDialogs::getText()
{
    QFETCH(QString, typed);
    QFETCH(bool, confirm);
    QFETCH(QString, result);

    RiDesktopPlatform platform;
    QWidget window;
    window.show();
    QString title;
    QString label;
    QStringList buttons;
    QWidget* parent = nullptr;
    QString initial;
    whenShown<RiInputDialog>([&](RiInputDialog* dialog) {
        title = dialog->windowTitle();
        label = dialog->labelText();
        buttons = QStringList{dialog->okButtonText(), dialog->cancelButtonText()};
        parent = dialog->parentWidget();
        auto* edit = dialog->findChild<QLineEdit*>();
        // Read before the keys are typed, to show that the field starts empty.
        initial = edit->text();
        QCOMPARE(edit->echoMode(), QLineEdit::Normal);
        QTest::keyClicks(edit, typed);
        if (confirm)
            dialog->accept();
        else
            dialog->reject();
    });
    const QString text = platform.getText(
        QStringLiteral("Bitte einen Wert eingeben,"), QStringLiteral("Weiter"), QStringLiteral("Zurück"), &window);
    QVERIFY(answered);
    QCOMPARE(text, result);
    QCOMPARE(title, QStringLiteral("Eingabe"));
    QCOMPARE(label, QStringLiteral("Bitte einen Wert eingeben,"));
    QCOMPARE(buttons, QStringList({QStringLiteral("Weiter"), QStringLiteral("Zurück")}));
    QCOMPARE(parent, &window);
    QCOMPARE(initial, QString());
}

void TestRiPlatformDialogs::progressDialogCompletes()
{
    RiDesktopPlatform platform;
    // The spy has to exist before the dialog opens, or an early abort signal would be missed.
    QSignalSpy aborts(&platform, &RiPlatform::abortNetworkRequest);
    int valueAfterOutOfRange = 0;
    bool openAfterOutOfRange = false;
    QString label;
    whenShown<QProgressDialog>([&](QProgressDialog* dialog) {
        label = dialog->labelText();
        // The values 150 and -3 are outside the range and must change nothing, so the dialog stays
        // open at 40. The 100 that follows completes it and lets the call return true.
        emit platform.setProgressDialogValue(40);
        emit platform.setProgressDialogValue(150);
        emit platform.setProgressDialogValue(-3);
        valueAfterOutOfRange = dialog->value();
        openAfterOutOfRange = dialog->isVisible();
        emit platform.setProgressDialogValue(100);
    });
    QVERIFY(platform.showProgressDialog(QStringLiteral("Download läuft"), QStringLiteral("Abbrechen")));
    QVERIFY(answered);
    QCOMPARE(label, QStringLiteral("Download läuft"));
    QCOMPARE(valueAfterOutOfRange, 40);
    QVERIFY(openAfterOutOfRange);
    // Reaching 100 also closes the dialog, but that must not be taken for a cancellation.
    QCOMPARE(aborts.count(), 0);
}

void TestRiPlatformDialogs::progressDialogCancelledAbortsDownload()
{
    RiDesktopPlatform platform;
    QSignalSpy aborts(&platform, &RiPlatform::abortNetworkRequest);
    QString cancelText;
    whenShown<QProgressDialog>([&](QProgressDialog* dialog) {
        emit platform.setProgressDialogValue(10);
        // Searched by type alone, which works as long as the cancel button is the first push
        // button in the dialog.
        auto* cancel = dialog->findChild<QPushButton*>();
        cancelText = cancel->text();
        cancel->click();
    });
    QVERIFY(!platform.showProgressDialog(QStringLiteral("Download läuft"), QStringLiteral("Abbrechen")));
    QVERIFY(answered);
    QCOMPARE(cancelText, QStringLiteral("Abbrechen"));
    // Exactly one signal: clicking the button and the closing that follows must not abort twice.
    QCOMPARE(aborts.count(), 1);
    // The closed dialog no longer listens.
    emit platform.setProgressDialogValue(100);
}

void TestRiPlatformDialogs::deviceIdDialogAccepted()
{
    RiDesktopPlatform platform;
    QString message;
    QString userCaption;
    QString pinCaption;
    bool pinHidden = false;
    whenShown<RiLoginDialog>([&](RiLoginDialog* dialog) {
        message = dialog->messageLabel()->text();
        // The labels are found by object name and used without a null check, so renaming them in
        // the dialog has to be repeated here.
        userCaption = dialog->findChild<QLabel*>(QStringLiteral("userLabel"))->text();
        pinCaption = dialog->findChild<QLabel*>(QStringLiteral("passwordLabel"))->text();
        pinHidden = dialog->passwordEdit()->echoMode() == QLineEdit::Password;
        QTest::keyClicks(dialog->userNameEdit(), QStringLiteral("4711"));
        QTest::keyClicks(dialog->passwordEdit(), QStringLiteral("2468"));
        // Clicks the real button instead of calling accept(), which also covers its connection to
        // the dialog.
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    });
    // Not forced: init() has cleared the settings, and a missing identity is reason enough to ask.
    platform.requestDeviceId(false);
    QVERIFY(answered);
    QCOMPARE(message,
             ptxFirst(kPtxDeviceIdPinFree) + ptxFirst(kPtxDeviceIdPinRemember) + ptxFirst(kPtxDeviceIdPinSeveral));
    QCOMPARE(userCaption, QStringLiteral("Personal Nr.:"));
    QCOMPARE(pinCaption, QStringLiteral("PIN"));
    QVERIFY(pinHidden);
    QCOMPARE(platform.deviceId(), computeDeviceId(QStringLiteral("4711"), QStringLiteral("2468")));
}

void TestRiPlatformDialogs::deviceIdDialogClosedChangesNothing()
{
    RiDesktopPlatform platform;
    // With a valid identity stored, the dialog appears just because the request below is forced.
    QSettings().setValue(QStringLiteral("rt750_device_id"), QStringLiteral("00000000000000ab"));
    whenShown<RiLoginDialog>([&](RiLoginDialog* dialog) {
        QTest::keyClicks(dialog->userNameEdit(), QStringLiteral("4711"));
        QTest::keyClicks(dialog->passwordEdit(), QStringLiteral("2468"));
        // Both fields are filled in before the dialog is rejected, so an unchanged identity shows
        // that the entries were discarded.
        dialog->reject();
    });
    platform.requestDeviceId(true);
    QVERIFY(answered);
    QCOMPARE(platform.deviceId(), QStringLiteral("00000000000000ab"));
}

RT750_TEST_MAIN(TestRiPlatformDialogs)
#include "tst_riplatformdialogs.moc"
