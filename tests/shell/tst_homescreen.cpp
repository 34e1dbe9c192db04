/*
 * Packs button lists into raw server records, hands them to HomescreenApps::setButtons and checks
 * the pages, grids, button properties and empty label that come out. Each test starts from a new
 * window, context and HomescreenApps made in init, and a record given to setButtons becomes a
 * page. Clicks are followed to their effect: events reaching the window are caught by a filter,
 * opened addresses by a recorder, and refused ones are looked up in the log, which is started once
 * for the whole run.
 */
#include "core/catalogids.h"
#include "support/testappcontext.h"
#include "support/testhome.h"
#include "support/urlrecorder.h"

#include "core/appevents.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "server/wire/records.h"
#include "shell/homescreenapps.h"
#include "ui/actionid.h"
#include "widgets/rilabel.h"

#include <QFile>
#include <QGridLayout>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

namespace {

struct Button
{
    QByteArray caption; // raw bytes, as the server sends them
    char letter;
    // The default lets a row give caption and letter only, as in {"A", 'z'}.
    QByteArray parameters = QByteArray();
};

// A button-list record with the buttons at the given entry positions.
RecordPtr buttonList(const QList<QPair<int, Button>>& buttons, const QByteArray& shortName = "S")
{
    // Filled with zero bytes, so each entry that is not set below has neither caption nor letter
    // and must be skipped by the code under test.
    RecordPtr record(new QByteArray(kButtonListRecordSize, '\0'));
    wire::setTextField(*record, wire::kButtonListShortNameOffset, wire::kButtonListShortNameSize, shortName);
    for (const auto& b : buttons) {
        // Entries have a fixed size, so positions may leave gaps: entry 7 starts seven entry sizes
        // after the first, whatever lies between.
        const int base = wire::kButtonEntriesOffset + wire::kButtonEntrySize * b.first;
        wire::setTextField(*record, base, wire::kButtonCaptionSize, b.second.caption);
        (*record)[base + wire::kButtonActionLetterOffset] = b.second.letter;
        wire::setTextField(
            *record, base + wire::kButtonParameterOffset, wire::kButtonParameterSize, b.second.parameters);
    }
    return record;
}

// Fills the entries from 0 upwards without gaps: a count of 3 gives B0, B1 and B2, all with the
// same letter.
RecordPtr buttonsInRow(int count, char letter = 'z')
{
    QList<QPair<int, Button>> buttons;
    for (int j = 0; j < count; ++j)
        buttons.append({j, {QByteArray("B") + QByteArray::number(j), letter}});
    return buttonList(buttons);
}

// Records the events posted to the window it watches.
class EventRecorder : public QObject
{
public:
    QList<int> types;
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Program events have types from QEvent::User upwards; paint, resize and other Qt events
        // stay out of the list. Returning false lets the window handle the event as usual.
        if (event->type() >= QEvent::User)
            types.append(event->type());
        return false;
    }
};

// An unreadable log gives an empty string, so a search for a message in it fails and does not pass
// unnoticed.
QString logText()
{
    QFile log(logFilePath());
    if (!log.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(log.readAll());
}

} // namespace

// QtTest keeps column values in a QVariant, which needs this for a type of the program's own.
Q_DECLARE_METATYPE(RecordPtr)

class TestHomescreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void gridLayout_data();
    void gridLayout();
    void buttonProperties();
    void emptyListShowsSetUpText();
    void links_data();
    void links();
    void rebuildReleasesOldPages();

private:
    QWidget* m_window = nullptr;
    std::unique_ptr<rt750test::TestAppContext> m_context;
    QWidget* m_home = nullptr;
    HomescreenApps* m_apps = nullptr;
    // Lives as long as the test object and is put on each new window, so init has to empty it
    // between tests.
    EventRecorder m_events;
};

void TestHomescreen::initTestCase()
{
    QVERIFY(loadCatalogs());
    startLog();
}

void TestHomescreen::init()
{
    m_window = new QWidget;
    m_window->installEventFilter(&m_events);
    m_events.types.clear();
    m_home = new QWidget(m_window);
    // The fixed height enters the expected maximum button height in buttonProperties.
    m_home->resize(480, 660);
    m_context = std::make_unique<rt750test::TestAppContext>(m_window);
    m_apps = new HomescreenApps(*m_context, m_home);
}

void TestHomescreen::cleanup()
{
    // Takes m_home with it as its child. The context is left alone here and stays valid while the
    // widgets go.
    delete m_window;
    m_window = nullptr;
}

// Rows (0,1), (2,3), ...; an odd last button spans both columns; entries without a
// caption or with a blank letter leave no gap.
void TestHomescreen::gridLayout_data()
{
    QTest::addColumn<RecordPtr>("record");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QList<int>>("spans"); // column span of each button

    QTest::newRow("five") << buttonsInRow(5) << QStringList{"B0", "B1", "B2", "B3", "B4"} << QList<int>{1, 1, 1, 1, 2};
    QTest::newRow("four") << buttonsInRow(4) << QStringList{"B0", "B1", "B2", "B3"} << QList<int>{1, 1, 1, 1};
    // Six entries are set but three count: A lands at (0,0), B at (0,1), and C, as the odd last
    // one, fills row 1 across both columns. A caption of spaces is treated like an empty one.
    QTest::newRow("skipped entries") << buttonList({{0, {"A", 'z'}},
                                                    {1, {"blank letter", ' '}},
                                                    {2, {"", 'z'}},
                                                    {3, {"   ", 'd'}},
                                                    {7, {"B", 'h'}},
                                                    {18, {"C", 'd'}}})
                                     << QStringList{"A", "B", "C"} << QList<int>{1, 1, 2};
}

void TestHomescreen::gridLayout()
{
    QFETCH(RecordPtr, record);
    QFETCH(QStringList, captions);
    QFETCH(QList<int>, spans);

    m_apps->setButtons({record});
    QCOMPARE(m_apps->pageCount(), 1);
    QCOMPARE(m_apps->currentPage(), 0);
    const QList<QPushButton*> buttons = m_apps->buttonsOfPage(0);
    // Compared before first() is called below, which needs a list that is not empty.
    QCOMPARE(buttons.size(), captions.size());
    auto* grid = qobject_cast<QGridLayout*>(buttons.first()->parentWidget()->layout());
    QVERIFY(grid);
    for (int j = 0; j < buttons.size(); ++j) {
        QCOMPARE(buttons.at(j)->text(), captions.at(j));
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(grid->indexOf(buttons.at(j)), &row, &column, &rowSpan, &columnSpan);
        // Filled row by row with two columns: button 3 is in row 1, column 1, and button 4 in row
        // 2, column 0.
        QCOMPARE(row, j / 2);
        QCOMPARE(column, j % 2);
        QCOMPARE(rowSpan, 1);
        QCOMPARE(columnSpan, spans.at(j));
    }
}

void TestHomescreen::buttonProperties()
{
    // The literal is split after \xdf because a hex escape takes in every hex digit that follows,
    // and the "e" would be one. The outer spaces check that a caption is trimmed.
    RecordPtr record = buttonList({{0,
                                    {"  Gr\xfc\xdf"
                                     "e \x80 ",
                                     'z',
                                     " B x "}}});
    const int base = wire::kButtonEntriesOffset;
    (*record)[base + wire::kButtonActionCodeOffset] = char(200);
    (*record)[base + wire::kButtonFunctionNumberOffset] = char(-3);
    m_apps->setButtons({record});

    QPushButton* button = m_apps->buttonsOfPage(0).value(0);
    QVERIFY(button);
    // Windows-1252, whatever the local encoding: ü, ß and the euro sign.
    QCOMPARE(button->text(), QString::fromUtf8("Grüße €"));
    QCOMPARE(button->objectName(), QStringLiteral("tevKnopf_z"));
    QCOMPARE(button->property("tevKnopf").toBool(), true);
    QCOMPARE(button->property("ksa").toInt(), int('z'));
    // Parameters keep their outer spaces, unlike the caption.
    QCOMPARE(button->property("kparm").toString(), QStringLiteral(" B x "));
    // The action code is read back as an unsigned byte, so 200 does not turn into -56, while the
    // function number below keeps its sign.
    QCOMPARE(button->property("kaktion").toInt(), 200);
    QCOMPARE(button->property("kfnr").toInt(), -3);
    QCOMPARE(button->minimumHeight(), 32);
    // Home height ÷ buttons on the page × 2, as after every resize: one button here.
    QCOMPARE(button->maximumHeight(), 660 / 1 * 2);
}

void TestHomescreen::emptyListShowsSetUpText()
{
    // Starts with buttons so that the empty list has a page to remove. After it there is no page
    // at all, hence the index -1.
    m_apps->setButtons({buttonsInRow(3)});
    m_apps->setButtons({});
    QCOMPARE(m_apps->pageCount(), 0);
    QCOMPARE(m_apps->currentPage(), -1);
    QString expected = ptxFirst(kPtxNoProfileSetUp);
    // The catalog text carries a line break as a backslash and an "n"; the label must show a real
    // one.
    expected.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    QCOMPARE(m_apps->emptyLabel()->text(), expected);
    QVERIFY(!m_apps->emptyLabel()->text().contains(QLatin1String("\\n")));

    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QTest::mouseClick(m_apps->emptyLabel(), Qt::LeftButton);
    // The event reaches the window through the event loop, so the check is repeated until it has
    // been recorded.
    QTRY_VERIFY(m_events.types.contains(ACTION_PROFILES));

    // Buttons again: the label leaves the stack, the first page shows.
    m_apps->setButtons({buttonsInRow(2), buttonsInRow(1)});
    QCOMPARE(m_apps->currentPage(), 0);
    m_apps->showPage(1);
    QCOMPARE(m_apps->currentPage(), 1);
    m_apps->showPage(5); // outside: the first page
    QCOMPARE(m_apps->currentPage(), 0);
}

// Only web addresses leave the program; every other text the server sends is logged.
void TestHomescreen::links_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("opened"); // empty: refused

    QTest::newRow("https") << "https://www.example.com/a?b=1"
                           << "https://www.example.com/a?b=1";
    QTest::newRow("http") << "http://intranet.example/plan"
                          << "http://intranet.example/plan";
    QTest::newRow("bare host") << "www.example.com"
                               << "http://www.example.com";
    QTest::newRow("absolute path") << "/usr/bin/xterm" << QString();
    QTest::newRow("file address") << "file:///etc/passwd" << QString();
    QTest::newRow("other scheme") << "smb://server/share" << QString();
    QTest::newRow("script") << "javascript:alert(1)" << QString();
    QTest::newRow("empty") << "" << QString();
}

void TestHomescreen::links()
{
    QFETCH(QString, text);
    QFETCH(QString, opened);

    // The schemes that must be refused are listed as well, so an address opened by mistake shows
    // up in the recorder.
    rt750test::UrlRecorder recorder({"http", "https", "file", "smb", "javascript"});
    m_apps->setButtons({buttonList({{0, {"Link", 'l', text.toLatin1()}}})});
    m_apps->buttonsOfPage(0).first()->click();

    if (opened.isEmpty()) {
        QVERIFY(recorder.urls().isEmpty());
        // Refusal has two sides: nothing is opened, and the log names the text. The log grows over
        // all rows, so the message is searched for with the row's own text in it.
        QVERIFY(logText().contains(ptxFirst(kPtxInvalidUrl).arg(text)));
    } else {
        QCOMPARE(recorder.urls(), QList<QUrl>{QUrl(opened)});
    }
}

// Old pages and their buttons are released by the event loop, not on the spot.
void TestHomescreen::rebuildReleasesOldPages()
{
    m_apps->setButtons({buttonsInRow(3), buttonsInRow(2)});
    // QPointers turn null when their object is deleted, which makes the moment of release visible.
    QPointer<QPushButton> old = m_apps->buttonsOfPage(1).first();
    QPointer<QWidget> oldPage = old->parentWidget();
    m_apps->setButtons({buttonsInRow(1)});
    // Still alive right after the rebuild; the QTRY check at the end runs the event loop, and only
    // then may both pointers become null.
    QVERIFY(old);
    QVERIFY(!oldPage->isVisible());
    QCOMPARE(m_apps->pageCount(), 1);
    QTRY_VERIFY(!old && !oldPage);
}

RT750_TEST_MAIN(TestHomescreen)
#include "tst_homescreen.moc"
