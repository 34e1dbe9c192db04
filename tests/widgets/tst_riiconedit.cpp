/*
 * Drives RiIconEdit with synthetic keys and clicks and checks when its password can be revealed,
 * where the icon reacts, what margins it needs and how the echo mode follows. Each test builds its
 * own edit, so nothing is shared between them. Text set by the program stays hidden, even after
 * the user has added to it, until none of it is left; then an icon click toggles between hidden
 * and plain text. Pixel positions are derived from the edit's size, 200 x 30 throughout.
 */
#include "support/testhome.h"
#include "widgets/riiconedit.h"

#include <QPixmap>
#include <QSignalSpy>

namespace {

// One solid colour, so that iconDrawn() can decide from a single pixel.
QIcon redIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

// Keys as a script: '\b' is Backspace, '\x01' is Ctrl+A, anything else is typed.
void typeScript(QWidget* w, const QString& script)
{
    for (const QChar c : script) {
        if (c == QLatin1Char('\b'))
            QTest::keyClick(w, Qt::Key_Backspace);
        else if (c == QLatin1Char('\x01'))
            QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        else
            QTest::keyClicks(w, QString(c));
    }
}

// Renders the edit into an image and looks at the pixel in the middle of the icon. It needs
// redIcon() as the icon, and an edit of its final size.
bool iconDrawn(RiIconEdit& edit)
{
    const QImage image = edit.grab().toImage();
    // The icon is inset by 4 px above and below: a height of 30 gives size 22, so the centre is at
    // x 200 - 30 + 11 = 181 for a right icon and x 15 for a left one, both at y 15.
    const int size = edit.height() - 8;
    const QPoint centre = edit.iconPosition() == RiIconEdit::IconRight
        ? QPoint(edit.width() - edit.height() + size / 2, 4 + size / 2)
        : QPoint(4 + size / 2, 4 + size / 2);
    return image.pixelColor(centre) == QColor(Qt::red);
}

// Fits an icon on the right only, which is what an edit has when no position was set: x 190 lies
// inside the zone that starts at 170.
void clickIcon(RiIconEdit& edit)
{
    QTest::mouseClick(&edit, Qt::LeftButton, Qt::NoModifier, QPoint(edit.width() - 10, edit.height() / 2));
}

} // namespace

class TestRiIconEdit : public QObject
{
    Q_OBJECT

private slots:
    void revealOnlyWhatTheUserTyped_data();
    void revealOnlyWhatTheUserTyped();
    void programTextHidesAgain();
    void iconClickZone_data();
    void iconClickZone();
    void textMarginsLeaveRoomForTheIcon_data();
    void textMarginsLeaveRoomForTheIcon();
    void pressInTextMovesTheCursor();
    void echoModeFollowsPasswordMode();
};

void TestRiIconEdit::revealOnlyWhatTheUserTyped_data()
{
    QTest::addColumn<QString>("programText");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("revealable");

    // clang-format off
    QTest::newRow("program password untouched")       << "secret" << ""           << "secret" << false;
    // A mix of program text and typed text must stay hidden as a whole, otherwise adding one
    // character would expose the stored password.
    QTest::newRow("user typed after program password") << "secret" << "xy"         << "secretxy" << false;
    // Five of the six letters are deleted here and "s" remains, which is enough to forbid
    // revealing. The next case deletes all six and so lifts the ban.
    QTest::newRow("deleted down to one program char")  << "secret" << "\b\b\b\b\b" << "s"      << false;
    QTest::newRow("deleted all, then typed")           << "secret" << "\b\b\b\b\b\bnew" << "new" << true;
    // The hex escape ends before "n" because that is no hex digit. A word starting with a letter
    // from a to f would be read as part of the escape.
    QTest::newRow("selected all and typed over it")    << "secret" << "\x01new"    << "new"    << true;
    QTest::newRow("typed into an empty field")         << ""       << "pw"         << "pw"     << true;
    QTest::newRow("typed one character")               << ""       << "p"          << "p"      << true;
    // clang-format on
}

void TestRiIconEdit::revealOnlyWhatTheUserTyped()
{
    QFETCH(QString, programText);
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(bool, revealable);

    RiIconEdit edit;
    edit.setIcon(redIcon());
    edit.setPasswordMode(true);
    edit.resize(200, 30);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setText(programText);
    edit.setFocus();
    // Puts the cursor behind the program text and drops any selection, so that the script appends
    // or deletes from the end.
    QTest::keyClick(&edit, Qt::Key_End);
    typeScript(&edit, keys);
    QCOMPARE(edit.text(), text);
    // Typing alone never uncovers the text, whoever wrote it.
    QCOMPARE(edit.echoMode(), QLineEdit::Password);

    QSignalSpy iconClicks(&edit, &RiIconEdit::iconClick);
    // The icon is painted only when there is something the user may reveal.
    QCOMPARE(iconDrawn(edit), revealable);
    clickIcon(edit);
    // The signal comes even when the icon is not painted and revealing is refused; only the echo
    // mode depends on the permission.
    QCOMPARE(iconClicks.count(), 1);
    QCOMPARE(edit.isRevealed(), revealable);
    QCOMPARE(edit.echoMode(), revealable ? QLineEdit::Normal : QLineEdit::Password);

    // Hides a revealed text again. Where nothing was revealed the field simply stays hidden, so
    // both cases share the checks that follow.
    clickIcon(edit);
    QCOMPARE(edit.isRevealed(), false);
    QCOMPARE(edit.echoMode(), QLineEdit::Password);
    QCOMPARE(edit.text(), text);
}

void TestRiIconEdit::programTextHidesAgain()
{
    RiIconEdit edit;
    edit.setIcon(redIcon());
    edit.setPasswordMode(true);
    edit.resize(200, 30);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QTest::keyClicks(&edit, QStringLiteral("mine"));
    clickIcon(edit);
    QCOMPARE(edit.echoMode(), QLineEdit::Normal);

    // Setting text from the program while the field is revealed has to do two things: hide at
    // once, and withdraw the permission, so that the icon click below no longer uncovers anything.
    edit.setText(QStringLiteral("stored"));
    QCOMPARE(edit.echoMode(), QLineEdit::Password);
    QVERIFY(!edit.isRevealed());
    QVERIFY(!iconDrawn(edit));
    clickIcon(edit);
    QCOMPARE(edit.echoMode(), QLineEdit::Password);
}

void TestRiIconEdit::iconClickZone_data()
{
    QTest::addColumn<bool>("withIcon");
    // 1 stands for left and 2 for right. The column is an int so that a value outside these two
    // can be passed as well.
    QTest::addColumn<int>("position");
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<bool>("emitted");

    // The edit is 200 x 30: a right icon zone starts at x 170, a left one ends at x 34;
    // a click must not travel 15 px (half the height) or more.
    // clang-format off
    QTest::newRow("right icon, in zone")          << true  << 2 << QPoint(180, 15) << QPoint(180, 15) << true;
    QTest::newRow("right icon, zone edge")        << true  << 2 << QPoint(170, 15) << QPoint(170, 15) << true;
    QTest::newRow("right icon, left of zone")     << true  << 2 << QPoint(169, 15) << QPoint(169, 15) << false;
    // Travel is the sum of both directions: 7 + 7 = 14 still counts as a click, while 8 + 7 = 15
    // in the next case does not, although both ends lie in the zone.
    QTest::newRow("right icon, moved 14 px")      << true  << 2 << QPoint(180, 8)  << QPoint(187, 15) << true;
    QTest::newRow("right icon, moved 15 px")      << true  << 2 << QPoint(180, 5)  << QPoint(188, 12) << false;
    // The release is inside the zone, but the pointer has travelled 80 px, so ending on the icon
    // is not enough.
    QTest::newRow("right icon, dragged into zone") << true << 2 << QPoint(100, 15) << QPoint(180, 15) << false;
    QTest::newRow("left icon, in zone")           << true  << 1 << QPoint(20, 15)  << QPoint(20, 15)  << true;
    QTest::newRow("left icon, zone edge")         << true  << 1 << QPoint(34, 15)  << QPoint(34, 15)  << true;
    QTest::newRow("left icon, right of zone")     << true  << 1 << QPoint(35, 15)  << QPoint(35, 15)  << false;
    QTest::newRow("other position acts as left")  << true  << 7 << QPoint(20, 15)  << QPoint(20, 15)  << true;
    QTest::newRow("no icon, no zone")             << false << 2 << QPoint(180, 15) << QPoint(180, 15) << false;
    // clang-format on
}

void TestRiIconEdit::iconClickZone()
{
    QFETCH(bool, withIcon);
    QFETCH(int, position);
    QFETCH(QPoint, press);
    QFETCH(QPoint, release);
    QFETCH(bool, emitted);

    RiIconEdit edit;
    if (withIcon)
        edit.setIcon(redIcon());
    edit.setIconPosition(position);
    // The zone limits follow from this size. The edit is not shown in this test, so the clicks
    // must work without a paint.
    edit.resize(200, 30);
    QSignalSpy iconClicks(&edit, &RiIconEdit::iconClick);

    QTest::mousePress(&edit, Qt::LeftButton, Qt::NoModifier, press);
    QTest::mouseRelease(&edit, Qt::LeftButton, Qt::NoModifier, release);
    QCOMPARE(iconClicks.count(), emitted ? 1 : 0);
}

void TestRiIconEdit::textMarginsLeaveRoomForTheIcon_data()
{
    QTest::addColumn<bool>("withIcon");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");

    // The side without an icon keeps a margin of 1; the icon's side gets the edit's height, 30, so
    // text cannot run under the icon.
    QTest::newRow("no icon") << false << 2 << 1 << 1;
    QTest::newRow("right icon") << true << 2 << 1 << 30;
    QTest::newRow("left icon") << true << 1 << 30 << 1;
}

void TestRiIconEdit::textMarginsLeaveRoomForTheIcon()
{
    QFETCH(bool, withIcon);
    QFETCH(int, position);
    QFETCH(int, left);
    QFETCH(int, right);

    RiIconEdit edit;
    // Position first, then icon, the reverse of iconClickZone(), so the two tests together cover
    // both orders.
    edit.setIconPosition(position);
    if (withIcon)
        edit.setIcon(redIcon());
    edit.resize(200, 30);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QCOMPARE(edit.textMargins(), QMargins(left, 0, right, 0));
}

void TestRiIconEdit::pressInTextMovesTheCursor()
{
    RiIconEdit edit;
    edit.setIcon(redIcon());
    edit.resize(200, 30);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setText(QStringLiteral("Mustermann"));
    // setText() leaves the cursor at the end, behind all ten letters. The click below can
    // therefore be seen to move it.
    QCOMPARE(edit.cursorPosition(), 10);

    QSignalSpy iconClicks(&edit, &RiIconEdit::iconClick);
    // Left of the icon zone the press must reach the normal line edit handling, which puts the
    // cursor before the first letter.
    QTest::mouseClick(&edit, Qt::LeftButton, Qt::NoModifier, QPoint(2, 15));
    QCOMPARE(edit.cursorPosition(), 0);
    // The same holds for a double click, which selects the whole word and must not count as an
    // icon click.
    QTest::mouseDClick(&edit, Qt::LeftButton, Qt::NoModifier, QPoint(20, 15));
    QCOMPARE(edit.selectedText(), QStringLiteral("Mustermann"));
    QCOMPARE(iconClicks.count(), 0);
}

void TestRiIconEdit::echoModeFollowsPasswordMode()
{
    // Neither icon nor text is set, so the echo mode depends on the password mode alone.
    RiIconEdit edit;
    QCOMPARE(edit.echoMode(), QLineEdit::Normal);
    edit.setPasswordMode(true);
    QCOMPARE(edit.echoMode(), QLineEdit::Password);
    edit.setPasswordMode(false);
    QCOMPARE(edit.echoMode(), QLineEdit::Normal);
}

RT750_TEST_MAIN(TestRiIconEdit)
#include "tst_riiconedit.moc"
