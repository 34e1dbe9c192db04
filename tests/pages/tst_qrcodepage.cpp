/*
 * Checks the business card page from the server's data to the pixels on the screen: six values
 * become rows and a vCard text, the text becomes a QR symbol, and the drawn symbol is read back by
 * the external program zbarimg. The expected text is built independently by card(), and decode()
 * turns a picture into text for QVERIFY_DECODES_TO. One test takes the full way through login and
 * drawer with the reference server; the others set the values directly on a page. The catalogs
 * must be loaded before a window is built, which initTestCase does once.
 */
#include "core/catalogids.h"
#include "core/textcatalog.h"
#include "data/deviceidentity.h"
#include "pages/qrcodepage.h"
#include "shell/appframe.h"
#include "shell/menubar.h"
#include "support/guifixture.h"
#include "support/pagewindow.h"
#include "support/render.h"
#include "support/testhome.h"
#include "support/testplatform.h"
#include "ui/actionid.h"
#include "widgets/ridrawer.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

using namespace rt750test;

namespace {

// The main window alone: the business card page is its page at index 11.
struct Window : PageWindow<QRCodePage>
{
    Window()
        : PageWindow(PAGE_QRCODE, ptxFirst(kPtxMenuBusinessCard))
    { }
};

// What a real reader makes of the picture: the decoded bytes as UTF-8, or why not.
QString decode(const QImage& image, QString* why)
{
    // One directory serves all calls and is removed when the program ends. The picture in it is
    // overwritten by the next call, which does no harm since a call waits for the reader.
    static QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("symbol.png"));
    // Success is told by an empty reason and not by the result, because an empty text may be a
    // valid reading. The caller passes in an empty string for it.
    if (!image.save(file)) {
        *why = QStringLiteral("picture not written");
        return QString();
    }
    QProcess zbar;
    // With --raw the program prints the bare content without the name of the symbol type in front,
    // and -q leaves out its statistics.
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
    // Covers a program that is not installed, one that hangs for ten seconds, a crash, and a
    // picture in which no symbol was found, which zbarimg reports by its exit code.
    if (!zbar.waitForFinished(10000) || zbar.exitStatus() != QProcess::NormalExit || zbar.exitCode() != 0) {
        *why = QStringLiteral("zbarimg (zbar-tools, see tools/deps.sh): %1 %2")
                   .arg(zbar.errorString(), QString::fromLocal8Bit(zbar.readAllStandardError()));
        return QString();
    }
    QByteArray out = zbar.readAllStandardOutput();
    // Just one line feed is taken off, so one that belonged to the card itself would remain and
    // show up as a difference.
    if (out.endsWith('\n'))
        out.chop(1); // zbarimg ends every symbol with a line feed of its own
    return QString::fromUtf8(out);
}

// A macro rather than a function, because QVERIFY2 and QCOMPARE return from the function they
// stand in: a failure ends the calling test and is reported at its line. The loop that runs once
// makes it a single statement with names of its own.
#define QVERIFY_DECODES_TO(image, expected)                                                                            \
    do {                                                                                                               \
        QString why;                                                                                                   \
        const QString decoded = decode(image, &why);                                                                   \
        QVERIFY2(why.isEmpty(), qPrintable(why));                                                                      \
        QCOMPARE(decoded, expected);                                                                                   \
    } while (false)

// Joined with plus signs and not filled in with arg(), so a value containing "%3" stays as it is.
// The lines are separated by a line feed and the last one has none. An empty value keeps its
// label, and the department is not part of the card.
QString card(const QString& name, const QString& cell, const QString& voice, const QString& text, const QString& email)
{
    return QStringLiteral("BEGIN:VCARD\nVERSION:2.1\nFN:") + name + QStringLiteral("\nTEL;WORK;CELL:") + cell
        + QStringLiteral("\nTEL;WORK;VOICE:") + voice + QStringLiteral("\nTEL;WORK;TEXT:") + text
        + QStringLiteral("\nEMAIL;WORK;INTERNET:") + email + QStringLiteral("\nEND:VCARD");
}

} // namespace

class TestQRCodePage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The expected titles and questions are looked up in the same catalogs as the ones on
        // screen.
        QVERIFY(loadCatalogs(CatalogEdition::English));
        storeDeviceId(QStringLiteral("899edc5f821145a9"));
    }

    // The drawer's entry asks the reference server for the card of the logged-in card.
    void cardFromTheDrawer()
    {
        GuiFixture gui;
        QVERIFY(gui.start());
        QVERIFY(gui.showAndLogin());
        MenuBar* bar = gui.window()->menuBar();
        // After the login's own exchanges (status record, then the button lists).
        QTRY_COMPARE(bar->title(), ptxSecond(kPtxOverview, true).arg(QStringLiteral("Jonas Keller")));
        // The buttons are the last of the login's exchanges. Waiting for one of them keeps the
        // card request from mixing with those.
        QTRY_VERIFY(gui.window()->findChild<QPushButton*>(QStringLiteral("tevKnopf_z")));
        QTest::mouseClick(bar->findChild<QPushButton*>(QStringLiteral("AbstractTopBar_menuButton")), Qt::LeftButton);
        QTRY_VERIFY(bar->isDrawerOpen());
        QVERIFY(QTest::qWaitForWindowExposed(bar->drawer()->window()));
        // The drawer's items are of several types, so the entry is found by its properties: an
        // item of type 2 that carries the business card action. Its text is checked afterwards and
        // takes no part in the search.
        QLabel* entry = nullptr;
        for (QWidget* w : bar->drawer()->items()) {
            auto* label = qobject_cast<QLabel*>(w);
            if (label && label->property(RiDrawer::propertyName).toInt() == 2
                && label->property("actionID").toInt() == ACTION_BUSINESS_CARD)
                entry = label;
        }
        QVERIFY(entry);
        QCOMPARE(entry->text(), ptxFirst(kPtxMenuBusinessCard));
        QTest::mouseClick(entry, Qt::LeftButton, Qt::NoModifier, entry->rect().center());
        QTRY_COMPARE(gui.window()->currentPageIndex(), int(PAGE_QRCODE));

        auto* page = qobject_cast<QRCodePage*>(gui.window()->page(PAGE_QRCODE));
        // Name, mobile, two office phones, e-mail and department. This person has no second office
        // phone, so the fourth value is empty and its line in the card is empty too.
        const QStringList rows{QStringLiteral("Jonas Keller"),
                               QStringLiteral("+49 171 2345602"),
                               QStringLiteral("+49 7031 4711-20"),
                               QString(),
                               QStringLiteral("jonas.keller@holzbau-brenner.example"),
                               QStringLiteral("Fertigung")};
        // The page opens before the server has answered, so the rows are waited for.
        QTRY_COMPARE(page->businessCard(), rows);
        QVERIFY2(gui.platform()->messages().isEmpty(), qPrintable(gui.platform()->messages().join('|')));
        QCOMPARE(page->cardText(), card(rows[0], rows[1], rows[2], rows[3], rows[4]));
        QTRY_VERIFY(page->symbolFrame()->isVisible());
        // The picture is taken from the widget as drawn, not from the symbol in memory, so scaling
        // and colours are tested as well.
        QVERIFY_DECODES_TO(page->symbolFrame()->grab().toImage(), page->cardText());
        gui.stop();
    }

    void rowsAndCard_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("cardText");

        const QStringList plain{QStringLiteral("Anna Brenner"),
                                QStringLiteral("+49 171 2345601"),
                                QStringLiteral("+49 7031 4711-10"),
                                QStringLiteral("+49 7031 4711-11"),
                                QStringLiteral("anna@example.org"),
                                QStringLiteral("Geschäftsleitung")};
        QTest::newRow("plain") << plain << plain << card(plain[0], plain[1], plain[2], plain[3], plain[4]);

        // Substituted one field after another, the name's marker would take the office phone.
        QStringList marker = plain;
        marker[0] = QStringLiteral("Team %3 und %5%");
        QTest::newRow("a marker in a value stays text")
            << marker << marker << card(marker[0], plain[1], plain[2], plain[3], plain[4]);

        // Left in place, such a break would start a new line in the card, and here the e-mail
        // address would end the card early. The pair of carriage return and line feed becomes one
        // space, not two.
        QStringList lineFeed = plain;
        lineFeed[0] = QStringLiteral("Anna\nBrenner");
        lineFeed[4] = QStringLiteral("anna@example.org\r\nEND:VCARD");
        QStringList oneLine = plain;
        oneLine[0] = QStringLiteral("Anna Brenner");
        oneLine[4] = QStringLiteral("anna@example.org END:VCARD");
        QTest::newRow("a line break in a value is a space")
            << lineFeed << oneLine << card(oneLine[0], plain[1], plain[2], plain[3], oneLine[4]);

        // Characters of one, two and three bytes in UTF-8, so a card written or read in another
        // encoding would not match.
        QStringList wide = plain;
        wide[0] = QStringLiteral("Jürgen Müßig 王");
        QTest::newRow("UTF-8") << wide << wide << card(wide[0], plain[1], plain[2], plain[3], plain[4]);

        // Six empty values still make a card with its labels and a symbol. That differs from a
        // page on which nothing was ever set, whose card text is empty.
        const QStringList empty{QString(), QString(), QString(), QString(), QString(), QString()};
        QTest::newRow("empty values") << empty << empty << card(QString(), QString(), QString(), QString(), QString());
    }

    // The rows show exactly what the card holds, and the drawn symbol reads back as the card.
    void rowsAndCard()
    {
        QFETCH(QStringList, fields);
        QFETCH(QStringList, rows);
        QFETCH(QString, cardText);

        Window w;
        w.page()->setBusinessCard(fields);
        QVERIFY(w.showPage());
        QCOMPARE(w.page()->businessCard(), rows);
        QCOMPARE(w.page()->cardText(), cardText);
        QVERIFY_DECODES_TO(w.page()->symbolFrame()->grab().toImage(), cardText);
    }

    void cardFollowsTheSetters()
    {
        Window w;
        QRCodePage* page = w.page();
        // A new page has neither text nor symbol; the first setter call creates both.
        QCOMPARE(page->cardText(), QString());
        QVERIFY(page->symbolFrame()->symbol().isNull());

        // One value is enough: the card appears with the other lines empty.
        page->setCardVoice(QStringLiteral("0711 1"));
        QCOMPARE(page->cardText(), card(QString(), QString(), QStringLiteral("0711 1"), QString(), QString()));
        QVERIFY(!page->symbolFrame()->symbol().isNull());

        // The department is shown but is no part of the card.
        const QImage before = page->symbolFrame()->symbol();
        page->setCardDepartment(QStringLiteral("Vertrieb"));
        QCOMPARE(page->businessCard().last(), QStringLiteral("Vertrieb"));
        QCOMPARE(page->cardText(), card(QString(), QString(), QStringLiteral("0711 1"), QString(), QString()));
        // QImage compares the pixels, so the symbol may be drawn again as long as it looks the
        // same.
        QCOMPARE(page->symbolFrame()->symbol(), before);

        // More than a symbol holds: the card stays as text, the frame stays empty.
        page->setCardName(QString(3000, QLatin1Char('x')));
        // The largest QR symbol holds 2953 bytes of such text, so 3000 letters cannot fit at any
        // setting.
        QVERIFY(page->cardText().contains(QString(3000, QLatin1Char('x'))));
        QVERIFY(page->symbolFrame()->symbol().isNull());
        QVERIFY(w.showPage());
        // Shown without a symbol, the frame must cope with a width of zero modules and reports a
        // module size of 0.
        QCOMPARE(page->symbolFrame()->moduleSize(), 0);
    }

    // Markup in a server value is shown as the characters it is.
    void valuesArePlainText()
    {
        Window w;
        w.page()->setCardName(QStringLiteral("<b>Anna</b>"));
        auto* label = w.page()->findChild<QLabel*>(QStringLiteral("cardValue1"));
        QVERIFY(label);
        // A QLabel left on its default format would take this value for rich text and show a bold
        // name without the tags.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), QStringLiteral("<b>Anna</b>"));
    }

    void phoneRowsOfferTheirNumber_data()
    {
        QTest::addColumn<int>("row"); // 1-based, as the labels are named
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("dialled"); // empty: no call offered
        QTest::addColumn<bool>("answer");

        QTest::newRow("mobile") << 2 << "+49 171 2345601"
                                << "+491712345601" << true;
        // Spaces and the hyphen are dropped and the leading plus stays: "+49 7031 4711-10" is
        // dialled as "+497031471110".
        QTest::newRow("office phone 1") << 3 << "+49 7031 4711-10"
                                        << "+497031471110" << true;
        // Parentheses and the slash go as well. The number is given although nobody dials it,
        // because an empty one would mean that no question is expected.
        QTest::newRow("office phone 2, declined") << 4 << "(07031) 4711/11"
                                                  << "07031471111" << false;
        QTest::newRow("office phone 2 empty") << 4 << ""
                                              << "" << false;
        QTest::newRow("no number") << 3 << "Zentrale"
                                   << "" << false;
        // This value and the e-mail one below could be dialled by their digits. It is the row that
        // decides, so no call is offered.
        QTest::newRow("name") << 1 << "0049 7031 4711 12"
                              << "" << false;
        QTest::newRow("e-mail") << 5 << "0049 7031 4711 13"
                                << "" << false;
    }

    // Where the card shows a phone number, a click asks whether to call it, as written, and
    // the phone client gets the number to dial.
    void phoneRowsOfferTheirNumber()
    {
        QFETCH(int, row);
        QFETCH(QString, value);
        QFETCH(QString, dialled);
        QFETCH(bool, answer);

        // Records the numbers instead of dialling them. It is declared before the window that uses
        // it and so outlives it.
        struct DialPlatform : TestPlatform
        {
            QStringList dialled;
            void dialNumber(const QString& number) override { dialled.append(number); }
        } platform;
        AppFrame frame(&platform);
        auto* page = qobject_cast<QRCodePage*>(frame.page(PAGE_QRCODE));
        QStringList fields{QString(), QString(), QString(), QString(), QString(), QString()};
        // Just the tested row has a value, so a question can come from no other one. The table
        // counts from 1 and the list from 0.
        fields[row - 1] = value;
        page->setBusinessCard(fields);
        frame.switchToPage(PAGE_QRCODE, ptxFirst(kPtxMenuBusinessCard));
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        auto* label = page->findChild<QLabel*>(QStringLiteral("cardValue%1").arg(row));
        QVERIFY(label);
        // An answer is scripted only where a question is due.
        if (!dialled.isEmpty())
            platform.answerQuestion(answer);
        QTest::mouseClick(label, Qt::LeftButton);

        const QList<TestPlatform::Ask> questions = platform.asksOf(TestPlatform::Kind::Question);
        if (dialled.isEmpty()) {
            QVERIFY(questions.isEmpty());
            QVERIFY(platform.dialled.isEmpty());
            return;
        }
        QCOMPARE(questions.size(), 1);
        // The question quotes the value as it stands on the card, while the number handed on for
        // dialling has its separators removed.
        QCOMPARE(questions.first().texts,
                 (QStringList{
                     ptxFirst(kPtxCallNumberQuestion).arg(value), QStringLiteral("Ok"), QStringLiteral("Abbruch")}));
        // After a refusal the list of dialled numbers must be empty, not merely different.
        QCOMPARE(platform.dialled, answer ? QStringList{dialled} : QStringList());
    }

    void escapeStaysCancelGoesHome()
    {
        Window w;
        w.checkEscapeStaysCancelGoesHome(QStringLiteral("cardCancelButton"));
    }

    // Dark modules on white with the quiet zone, whole device pixels per module, in both
    // themes; the pictures are kept for a look by eye.
    void symbolIsCrispInBothThemes()
    {
        for (bool dark : {false, true}) {
            QVERIFY(applyTheme(dark));
            {
                Window w;
                w.page()->setBusinessCard({QStringLiteral("Anna Brenner"),
                                           QStringLiteral("+49 171 2345601"),
                                           QStringLiteral("+49 7031 4711-10"),
                                           QString(),
                                           QStringLiteral("anna.brenner@holzbau-brenner.example"),
                                           QStringLiteral("Geschäftsleitung")});
                QVERIFY(w.showPage());
                QVERIFY(saveRender(&w.frame, QStringLiteral("qrcodepage-%1.png").arg(themeName(dark))));

                QrSymbolFrame* frame = w.page()->symbolFrame();
                const QImage symbol = frame->symbol();
                const int module = frame->moduleSize();
                QVERIFY2(module >= 2, qPrintable(QString::number(module)));
                // In this format pixel() returns full opacity, as qRgb() does, so the two can be
                // compared directly.
                const QImage shot = frame->grab().toImage().convertToFormat(QImage::Format_RGB32);
                // Find the drawn square: the white quiet zone's corner.
                const int side = module * symbol.width();
                // The symbol is centred in its frame. The division rounds down, so with an odd
                // remainder the left and upper margins are one pixel smaller: a side of 290 in 301
                // pixels starts at 5.
                const QRect area(QPoint((shot.width() - side) / 2, (shot.height() - side) / 2), QSize(side, side));
                // Guards the loops below, which would otherwise read outside the picture.
                QVERIFY(shot.rect().contains(area));
                for (int y = 0; y < symbol.height(); ++y) {
                    for (int x = 0; x < symbol.width(); ++x) {
                        // Pure black or pure white is expected in the dark theme too, with no
                        // blended edges. With a module size of 3, module 2 covers the pixels 6 to
                        // 8 from the start of the symbol.
                        const QRgb want = qGray(symbol.pixel(x, y)) < 128 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
                        // Every pixel of the module, not only its centre.
                        for (int dy = 0; dy < module; ++dy)
                            for (int dx = 0; dx < module; ++dx)
                                if (shot.pixel(area.x() + x * module + dx, area.y() + y * module + dy) != want)
                                    QFAIL(qPrintable(QStringLiteral("module %1,%2 (%3)").arg(x).arg(y).arg(dark)));
                    }
                }
                // The quiet zone of four modules belongs to the symbol picture itself, so it is
                // drawn white whatever colour surrounds it.
                for (int i = 0; i < 4; ++i)
                    QCOMPARE(symbol.pixel(i, symbol.height() / 2), qRgb(255, 255, 255));
                QVERIFY_DECODES_TO(shot, w.page()->cardText());
            }
            // Reset after the inner block, when the window drawn in this theme is gone.
            resetTheme();
        }
    }
};

RT750_TEST_MAIN(TestQRCodePage)
#include "tst_qrcodepage.moc"
