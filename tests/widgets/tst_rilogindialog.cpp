/*
 * Checks that a login dialog hands over user name and PIN exactly once and unchanged, and only
 * when both fields hold more than blanks. The tests drive it from outside: they open it, type into
 * its fields and confirm by click, Return or direct call, then look at the signal, the visibility
 * and the dialog's result. Leaving by Escape or by closing must emit nothing. The last test
 * answers a blocking exec() from a timer, as there the test function itself cannot go on.
 */
#include "core/textcatalog.h"
#include "support/testhome.h"
#include "widgets/riiconedit.h"
#include "widgets/rilogindialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

namespace {

// Shows the dialog and types both values as a user would.
bool openAndType(RiLoginDialog& dialog, const QString& user, const QString& pin)
{
    // open() returns at once, unlike exec(), so the test can go on typing into the visible dialog.
    dialog.open();
    // Reports failure through the return value because QVERIFY uses a plain return and so cannot
    // stand in a function returning bool. Callers wrap the call in QVERIFY instead.
    if (!QTest::qWaitForWindowExposed(&dialog))
        return false;
    // An empty string sends no keys, which leaves the field as untouched as a user would who skips
    // it.
    QTest::keyClicks(dialog.userNameEdit(), user);
    QTest::keyClicks(dialog.passwordEdit(), pin);
    return true;
}

} // namespace

// There is no shared fixture: each test builds its own dialog on the stack, so no typed text
// carries over from one to the next.
class TestRiLoginDialog : public QObject
{
    Q_OBJECT

private slots:
    void layoutAndTexts();
    void okHandsOverBothFieldsAndCloses_data();
    void okHandsOverBothFieldsAndCloses();
    void okRefusedUntilBothFieldsHoldValues_data();
    void okRefusedUntilBothFieldsHoldValues();
    void closingOtherwiseEmitsNothing();
    void modalRunCanBeAnsweredFromCode();
};

void TestRiLoginDialog::layoutAndTexts()
{
    RiLoginDialog dialog;
    dialog.setMessage(QStringLiteral("Die PIN wird <b>NICHT</b> gespeichert.<br>"));
    dialog.setUserLabel(QStringLiteral("Personal Nr.:"));
    dialog.setPasswordLabel(QStringLiteral("PIN"));

    // Children are looked up by object name, which makes these names part of what the dialog must
    // keep. findChild() returns null for a wrong name or an unfitting type.
    auto* message = dialog.findChild<QLabel*>(QStringLiteral("messageLabel"));
    auto* userLabel = dialog.findChild<QLabel*>(QStringLiteral("userLabel"));
    auto* passwordLabel = dialog.findChild<QLabel*>(QStringLiteral("passwordLabel"));
    auto* password = dialog.findChild<RiIconEdit*>(QStringLiteral("passwordEdit"));
    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("okButton"));
    QVERIFY2(message && userLabel && passwordLabel && password && ok, "dialog children not found by name");
    QVERIFY(dialog.findChild<QLineEdit*>(QStringLiteral("userNameEdit")));

    QCOMPARE(message->textFormat(), Qt::RichText);
    QCOMPARE(message->text(), QStringLiteral("Die PIN wird <b>NICHT</b> gespeichert.<br>"));
    QCOMPARE(userLabel->text(), QStringLiteral("Personal Nr.:"));
    QCOMPARE(passwordLabel->text(), QStringLiteral("PIN"));
    // The blanks around the text belong to it.
    QCOMPARE(ok->text(), QStringLiteral(" OK "));
    // A single button means there is no cancel button; closingOtherwiseEmitsNothing() covers the
    // other ways out.
    QCOMPARE(dialog.findChildren<QPushButton*>().size(), 1);
    QVERIFY(password->passwordMode());
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    // Modality is set by the dialog itself: it has been neither opened nor run at this point.
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.windowTitle(), QString());
}

void TestRiLoginDialog::okHandsOverBothFieldsAndCloses_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("pin");

    QTest::newRow("both filled") << QStringLiteral("4711") << QStringLiteral("9a8b");
    // Handed over as entered: the identity is hashed from exactly these characters.
    QTest::newRow("blanks around the values") << QStringLiteral(" 4711 ") << QStringLiteral(" 9a8b");
}

void TestRiLoginDialog::okHandsOverBothFieldsAndCloses()
{
    QFETCH(QString, user);
    QFETCH(QString, pin);

    RiLoginDialog dialog;
    QSignalSpy accepted(&dialog, &RiLoginDialog::loginAccepted);
    QVERIFY(openAndType(dialog, user, pin));
    // Read before the click, to tell a wrong field value from a wrong signal argument.
    QCOMPARE(dialog.userName(), user);
    QCOMPARE(dialog.password(), pin);

    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);

    // The click must do three things: emit once with user first and PIN second, hide the dialog,
    // and leave Accepted as its result.
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(accepted.at(0).at(0).toString(), user);
    QCOMPARE(accepted.at(0).at(1).toString(), pin);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

// Blanks alone count as missing, although okHandsOverBothFieldsAndCloses() shows that blanks
// around a value are kept. So blanks matter for the check but are not cut from what is handed
// over.
void TestRiLoginDialog::okRefusedUntilBothFieldsHoldValues_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<bool>("numberMissing");
    QTest::addColumn<bool>("pinMissing");

    QTest::newRow("both empty") << QString() << QString() << true << true;
    QTest::newRow("empty pin") << QStringLiteral("4711") << QString() << false << true;
    QTest::newRow("empty number") << QString() << QStringLiteral("1234") << true << false;
    QTest::newRow("blanks as number") << QStringLiteral("   ") << QStringLiteral("1234") << true << false;
    QTest::newRow("blanks as pin") << QStringLiteral("4711") << QStringLiteral(" ") << false << true;
}

// Neither a click, nor Return in a field, nor a direct call accepts what would store
// the zero identity; the hint says which value is missing and goes once both are there.
void TestRiLoginDialog::okRefusedUntilBothFieldsHoldValues()
{
    QFETCH(QString, user);
    QFETCH(QString, pin);
    QFETCH(bool, numberMissing);
    QFETCH(bool, pinMissing);

    // Runs before the dialog exists, so texts it may read while being built are already loaded.
    loadXtx(QStringLiteral(":pts/rt750x.pts1"));
    RiLoginDialog dialog;
    QSignalSpy accepted(&dialog, &RiLoginDialog::loginAccepted);
    QVERIFY(openAndType(dialog, user, pin));

    QVERIFY(!dialog.okButton()->isEnabled());
    QLabel* hint = dialog.findChild<QLabel*>(QStringLiteral("hintLabel"));
    QVERIFY2(hint, "hint label not found by name");
    QVERIFY(hint->isVisible());
    // Compared in both directions: with an empty PIN the hint must name the PIN and must not name
    // the number.
    QCOMPARE(hint->text().contains(QStringLiteral("Personalnummer")), numberMissing);
    QCOMPARE(hint->text().contains(QStringLiteral("PIN")), pinMissing);

    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    QTest::keyClick(dialog.passwordEdit(), Qt::Key_Return);
    // Goes past the disabled button, so acceptLogin() has to check the fields itself and cannot
    // rely on the button's state.
    dialog.acceptLogin();
    QCOMPARE(accepted.count(), 0);
    QVERIFY(dialog.isVisible());

    // setText() replaces what the data row typed. Further key clicks would add to it, turning
    // three blanks into "   4711".
    dialog.userNameEdit()->setText(QStringLiteral("4711"));
    dialog.passwordEdit()->setText(QStringLiteral("1234"));
    // Button and hint must follow a change made from code as well, not just typing.
    QVERIFY(dialog.okButton()->isEnabled());
    QVERIFY(!hint->isVisible());
    QTest::keyClick(dialog.passwordEdit(), Qt::Key_Return);
    QCOMPARE(accepted.count(), 1);
    QVERIFY(!dialog.isVisible());
}

void TestRiLoginDialog::closingOtherwiseEmitsNothing()
{
    RiLoginDialog dialog;
    QSignalSpy accepted(&dialog, &RiLoginDialog::loginAccepted);
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(dialog.userNameEdit(), QStringLiteral("4711"));
    // Sent to the dialog itself, where QDialog treats Escape as a rejection.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());

    // The same dialog is opened a second time, so one spy covers both ways out and its count must
    // still be 0 at the end.
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.close();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(accepted.count(), 0);
}

void TestRiLoginDialog::modalRunCanBeAnsweredFromCode()
{
    RiLoginDialog dialog;
    QString user;
    QString pin;
    // The lambda writes into locals by reference. That holds because the signal comes during
    // exec(), while they are still alive.
    connect(&dialog, &RiLoginDialog::loginAccepted, this, [&](const QString& u, const QString& p) {
        user = u;
        pin = p;
    });
    // Has to be set up before exec(), which blocks until the dialog is closed. The zero timer then
    // fires inside the event loop that exec() runs.
    QTimer::singleShot(0, this, [] {
        // The dialog is found as the active modal widget, the way code without a pointer to it
        // would have to do it.
        auto* active = qobject_cast<RiLoginDialog*>(QApplication::activeModalWidget());
        QVERIFY(active);
        QTest::keyClicks(active->findChild<QLineEdit*>(QStringLiteral("userNameEdit")), QStringLiteral("0815"));
        QTest::keyClicks(active->findChild<RiIconEdit*>(QStringLiteral("passwordEdit")), QStringLiteral("1234"));
        QTest::mouseClick(active->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    });

    // Returns only after the timer's click on OK, so user and pin are filled by the time they are
    // compared.
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(user, QStringLiteral("0815"));
    QCOMPARE(pin, QStringLiteral("1234"));
}

RT750_TEST_MAIN(TestRiLoginDialog)
#include "tst_rilogindialog.moc"
