// The attendees page in the real window, filled from the reference server's list.

#include "core/catalogids.h"
#include "support/guifixture.h"
#include "support/keycounter.h"
#include "support/render.h"
#include "support/testappcontext.h"
#include "support/testhome.h"

#include "core/textcatalog.h"
#include "core/xtextids.h"
#include "data/settingskeys.h"
#include "pages/anwesendetablepage.h"
#include "server/dmsl.h"
#include "server/wire/listreply.h"
#include "shell/appframe.h"
#include "shell/homescreenapps.h"
#include "shell/homescreenpage.h"
#include "ui/actionid.h"
#include "widgets/ricardview.h"
#include "widgets/riiconedit.h"
#include "widgets/rilabel.h"
#include "widgets/ritablewidget.h"

#include <QCompleter>
#include <QDir>
#include <QGraphicsProxyWidget>
#include <QHeaderView>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

using namespace rt750test;

namespace {

// Records the numbers handed to the phone client instead of dialling.
class DialPlatform : public TestPlatform
{
public:
    // Kept in dialling order and compared as a whole list by phoneCall, so a number dialled twice
    // or a call after a declined question fails there.
    QStringList dialled;
    // What isDarkTheme answers; render changes it before it applies a theme.
    bool dark = false;
    void dialNumber(const QString& number) override { dialled.append(number); }
    bool isDarkTheme() override { return dark; }
};

// An employee who differs from the others only in number, name and phone. The department has to
// stay "Lager", because a phoneCall row clicks that text, and the presence "AB" leaves the row
// without a status colour, which searchHighlightsAndSteps relies on.
refserver::Employee employee(int n, const QString& name, const QString& phone)
{
    refserver::Employee e;
    // Here n is padded to eight hexadecimal digits and in the next line to five decimal ones: 38
    // gives "ffff000000000026" and "000020000038".
    e.card = QStringLiteral("ffff0000%1").arg(n, 8, 16, QLatin1Char('0'));
    e.personnelNumber = QStringLiteral("0000200%1").arg(n, 5, 10, QLatin1Char('0'));
    e.name = name;
    e.presence = QStringLiteral("AB");
    e.office1 = phone;
    e.department = QStringLiteral("Lager");
    return e;
}

// The texts of a card in layout order, caption and value in turn. Items that are no layout and
// widgets that are no RiLabel are passed over.
QStringList labelTexts(const RiCardView* card)
{
    QStringList texts;
    for (int i = 0; i < card->itemCount(); ++i) {
        QLayout* row = card->itemAt(i)->layout();
        for (int k = 0; row && k < row->count(); ++k) {
            if (auto* label = qobject_cast<RiLabel*>(row->itemAt(k)->widget()))
                texts.append(label->text());
        }
    }
    return texts;
}

// Counts the cards that are not hidden below the page, whether or not the page itself is on
// screen. A hidden container between page and card counts as hidden too, so the result means
// something only once the card view is chosen.
int visibleCards(AnwesendeTablePage* page)
{
    int n = 0;
    for (const RiCardView* card : page->cards())
        n += card->isVisibleTo(page) ? 1 : 0;
    return n;
}

} // namespace

// Drives the page through a whole window: each test calls openPage for a new fixture with its own
// server scenario, acts on the widgets by mouse and keyboard, and leaves the teardown to cleanup.
// Later replies skip the network and go through fillFromServerBody. Nothing that page() leads to
// may be used before openPage has succeeded.
class TestAnwesendeTablePage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void tableAndCardsShowTheSameRows();
    void viewSurvivesRestart();
    void searchHighlightsAndSteps();
    void cardSearchFilters();
    void cardsBuiltLaterFollowTheSearch();
    void phoneCall_data();
    void phoneCall();
    void homeButton();
    void raggedRows();
    void refillResetsSearch();
    void emptyReplySaysSo_data();
    void emptyReplySaysSo();
    void navigationKeys_data();
    void navigationKeys();
    void render();

private:
    // Extra employees after the scenario's own: filler rows, so that the table scrolls.
    bool openPage(const QList<refserver::Employee>& extra = {});
    AnwesendeTablePage* page() const;
    QToolButton* navigationButton(int actionId) const;
    RiLabel* cardLabel(const QString& text) const;
    void fillFromServerBody(const wire::ListReplyWriter& writer);

    // Handed to the fixture in openPage and kept here to prepare answers and to read what was
    // asked and dialled. It is replaced by each openPage and must not be used between cleanup and
    // the next one.
    DialPlatform* m_platform = nullptr;
    // Owned by the test object: made in openPage, deleted in cleanup.
    GuiFixture* m_gui = nullptr;
};

// The expected texts of questions and of the empty page come from these catalogs. A failure here
// makes Qt Test skip all the tests.
void TestAnwesendeTablePage::initTestCase()
{
    QVERIFY(loadCatalogs());
}

// Qt Test calls this after each data row, also after one that failed, so no window is carried into
// the next. Setting the pointer to null keeps a row that ends before openPage from deleting the
// same fixture twice.
void TestAnwesendeTablePage::cleanup()
{
    delete m_gui;
    m_gui = nullptr;
    resetTheme();
}

// Starts the fixture, logs in, looks for the "Anwesende" button on the home screen and clicks it.
// False means that a step failed or timed out; callers wrap it in QVERIFY, since a failed check
// inside a helper would not end the test itself.
bool TestAnwesendeTablePage::openPage(const QList<refserver::Employee>& extra)
{
    m_platform = new DialPlatform;
    m_gui = new GuiFixture(m_platform);
    GuiOptions options;
    // Appended, so that the extra employee n is expected in table row "size of the built-in
    // scenario + n", and the last one in the last row and card.
    options.server.scenario.employees += extra;
    if (!m_gui->start(options))
        return false;
    m_platform->answerNetworkTime(QDateTime::currentDateTime());
    if (!m_gui->showAndLogin())
        return false;
    HomescreenApps* apps = m_gui->window()->homePage()->apps();
    QPushButton* button = nullptr;
    // Looks through the home screen's pages again and again for up to ten seconds, as the button
    // need not exist yet when the login returns.
    const bool found = QTest::qWaitFor(
        [&] {
            for (int i = 0; i < apps->pageCount() && !button; ++i) {
                for (QPushButton* b : apps->buttonsOfPage(i)) {
                    if (b->text() == QLatin1String("Anwesende"))
                        button = b;
                }
            }
            return button != nullptr;
        },
        10000);
    if (!found)
        return false;
    button->click();
    // Only the change of page is waited for. The rows are checked once after it, so they have to
    // be filled in by the time the page is current. The page pointer is tested before the table is
    // reached through it.
    return QTest::qWaitFor([&] { return m_gui->window()->currentPageIndex() == PAGE_ANWESENDE_TABLE; }, 10000) && page()
        && page()->table()->rowCount() > 0;
}

AnwesendeTablePage* TestAnwesendeTablePage::page() const
{
    // Null when the window has no page of this type under that index.
    return qobject_cast<AnwesendeTablePage*>(m_gui->window()->page(PAGE_ANWESENDE_TABLE));
}

QToolButton* TestAnwesendeTablePage::navigationButton(int actionId) const
{
    // Buttons are told apart by their dynamic property, not by text or position. One without the
    // property reads as 0 and would match an actionId of 0. The result is null when nothing
    // matches.
    for (QToolButton* b : page()->navigationBar()->findChildren<QToolButton*>()) {
        if (b->property("actionID").toInt() == actionId)
            return b;
    }
    return nullptr;
}

// The first label with exactly this text, at any depth inside a card, or null.
RiLabel* TestAnwesendeTablePage::cardLabel(const QString& text) const
{
    for (RiCardView* card : page()->cards()) {
        for (RiLabel* label : card->findChildren<RiLabel*>()) {
            if (label->text() == text)
                return label;
        }
    }
    return nullptr;
}

// A reply in the list family's own parse, handed to the window as after a "d" button.
void TestAnwesendeTablePage::fillFromServerBody(const wire::ListReplyWriter& writer)
{
    // The parse takes the list's lock itself.
    QString error;
    // A failed check in this helper returns only from the helper; the calling test goes on and
    // fails at its own comparisons.
    QCOMPARE(m_gui->window()->dmsl()->parseReply(writer.data(), error), 0);
    // The event must come from the heap, because Qt deletes a posted event once it is delivered.
    QCoreApplication::postEvent(m_gui->window(), new QEvent(QEvent::Type(ACTION_ATTENDEES)));
    // The title is the sign that the fill has happened, so each writer passed in must use "Liste"
    // as its title. If the page shows that title already, the wait ends at once, before the event
    // is handled; a caller that fills a second time therefore clears the title first.
    QTRY_COMPARE(page()->titleLabel()->text(), QStringLiteral("Liste"));
}

void TestAnwesendeTablePage::tableAndCardsShowTheSameRows()
{
    QVERIFY(openPage());
    AnwesendeTablePage* p = page();
    const int employees = refserver::builtInScenario().employees.size();
    QVERIFY(p->titleLabel()->text().startsWith(QStringLiteral("Anwesenheit ")));
    QCOMPARE(p->table()->rowCount(), employees);
    QCOMPARE(p->table()->columnCount(), 5);
    QCOMPARE(p->table()->horizontalHeaderItem(3)->text(), QStringLiteral("Telefon"));
    QCOMPARE(p->cards().size(), employees);
    for (int i = 0; i < employees; ++i) {
        // Built from the table to compare the two views with each other: five columns give ten
        // texts, such as "Name: " followed by the name.
        QStringList expected;
        for (int j = 0; j < 5; ++j)
            expected << p->table()->horizontalHeaderItem(j)->text() + QStringLiteral(": ")
                     << p->table()->item(i, j)->text();
        QCOMPARE(labelTexts(p->cards().at(i)), expected);
        QCOMPARE(p->cards().at(i)->property("Status").toString(), p->table()->item(i, 1)->text());
        // The complete set of flags: a cell is neither enabled nor editable.
        QCOMPARE(p->table()->item(i, 0)->flags(), Qt::ItemIsSelectable);
    }
    QCOMPARE(p->table()->item(0, 0)->text(), QStringLiteral("Anna Brenner"));
    // Names and numbers complete in the search field.
    auto* model = qobject_cast<QStringListModel*>(p->completer()->model());
    QVERIFY(model);
    QVERIFY(model->stringList().contains(QStringLiteral("Anna Brenner")));
    QVERIFY(model->stringList().contains(p->table()->item(0, 3)->text()));
}

void TestAnwesendeTablePage::viewSurvivesRestart()
{
    QVERIFY(openPage());
    // Without a stored choice the page starts with the table. The cast is needed because view()
    // gives an int and QCOMPARE wants the same type on both sides.
    QCOMPARE(page()->view(), int(AnwesendeTablePage::TableView));
    QTest::mouseClick(navigationButton(AnwesendeTablePage::CardView), Qt::LeftButton);
    QCOMPARE(page()->view(), int(AnwesendeTablePage::CardView));
    QTRY_VERIFY(page()->cards().first()->isVisible());
    QVERIFY(!page()->table()->isVisible());
    // The fixture is stopped before the stored value is read, as at the end of a real run.
    m_gui->stop();
    QCOMPARE(QSettings().value(SettingsKeys::attendeesView).toInt(), 1);

    // The next start reads it back.
    rt750test::TestAppContext context;
    // A second page with a context of its own, outside the fixture, needs neither server nor
    // login: the stored view is there as soon as it is constructed.
    AnwesendeTablePage again(context);
    QCOMPARE(again.view(), int(AnwesendeTablePage::CardView));
    // Puts back the view that this test expects at its own start.
    again.setView(AnwesendeTablePage::TableView);
}

void TestAnwesendeTablePage::searchHighlightsAndSteps()
{
    QList<refserver::Employee> extra;
    for (int n = 0; n < 40; ++n) {
        // The two hits lie 30 rows apart, so that the table cannot show both at once; the checks
        // below need one in view and the other out of it.
        const bool hit = n == 8 || n == 38;
        extra << employee(
            n, hit ? QStringLiteral("Xaver Quast %1").arg(n) : QStringLiteral("Mitarbeiter %1").arg(n), QString());
    }
    QVERIFY(openPage(extra));
    AnwesendeTablePage* p = page();
    const int base = refserver::builtInScenario().employees.size();
    QTableWidget* table = p->table()->table();

    QTest::keyClicks(p->searchField(), QStringLiteral("quast"));
    // Lower-case "quast" finds "Quast", so the search ignores case.
    QCOMPARE(p->hits().size(), 2);
    const QColor highlight = RiTableWidget::highlightColor(false);
    // The hit is in the name column, but the last column is coloured as well: the highlight covers
    // the row.
    QCOMPARE(p->table()->item(base + 8, 4)->background().color(), highlight);
    QCOMPARE(p->table()->item(base + 38, 0)->background().color(), highlight);
    QCOMPARE(p->table()->item(base + 9, 0)->background().style(), Qt::NoBrush);

    // A row counts as shown when the centre of its first cell lies inside the viewport, so one cut
    // off by less than half still counts.
    auto shows = [table](int row) {
        const QRect cell = table->visualItemRect(table->item(row, 0));
        return table->viewport()->rect().contains(cell.center());
    };
    QTRY_VERIFY(shows(base + 8));
    QVERIFY(!shows(base + 38));
    // Enter steps to the next hit and wraps around.
    for (int row : {base + 38, base + 8, base + 38}) {
        // The search has stopped at the first hit. The first Enter goes to base + 38, the second
        // wraps around to base + 8, the third goes to base + 38 again.
        QTest::keyClick(p->searchField(), Qt::Key_Return);
        QTRY_VERIFY2(shows(row), qPrintable(QString::number(row)));
        QVERIFY(!shows(row == base + 8 ? base + 38 : base + 8));
    }
}

void TestAnwesendeTablePage::cardSearchFilters()
{
    QVERIFY(openPage());
    AnwesendeTablePage* p = page();
    const int all = p->cards().size();
    // A text typed in the table view filters the cards as soon as they are shown.
    QTest::keyClicks(p->searchField(), QStringLiteral("KELLER"));
    QTest::mouseClick(navigationButton(AnwesendeTablePage::CardView), Qt::LeftButton);
    QCOMPARE(visibleCards(p), 1);
    QVERIFY(cardLabel(QStringLiteral("Jonas Keller"))->isVisibleTo(p));

    // Captions count too; clearing the field shows every card again.
    p->searchField()->clear();
    // "Abteilung" is a caption and so stands on every card, which is why none is filtered out.
    QTest::keyClicks(p->searchField(), QStringLiteral("abteilung"));
    QCOMPARE(visibleCards(p), all);
    p->searchField()->clear();
    QTest::keyClicks(p->searchField(), QStringLiteral("Fertig"));
    QCOMPARE(visibleCards(p), 2);
    p->searchField()->clear();
    QTest::keyClicks(p->searchField(), QStringLiteral("Buchhalt"));
    QCOMPARE(visibleCards(p), 1);
    // Changes the end of a text that found one card into something no card contains, so the filter
    // has to follow an edit down to no card at all.
    QTest::keyClick(p->searchField(), Qt::Key_Backspace);
    QTest::keyClick(p->searchField(), Qt::Key_A);
    QCOMPARE(visibleCards(p), 0);
    // Empties the field by keys, as a user does, where the steps above called clear().
    p->searchField()->selectAll();
    QTest::keyClick(p->searchField(), Qt::Key_Backspace);
    QCOMPARE(visibleCards(p), all);
}

void TestAnwesendeTablePage::cardsBuiltLaterFollowTheSearch()
{
    QList<refserver::Employee> extra;
    // Only the very last row matches, so its card is among those built last.
    for (int n = 0; n < 200; ++n)
        extra << employee(
            n, n == 199 ? QStringLiteral("Xaver Quast") : QStringLiteral("Mitarbeiter %1").arg(n), QString());
    QVERIFY(openPage(extra));
    AnwesendeTablePage* p = page();
    const int rows = p->table()->rowCount();
    QTest::mouseClick(navigationButton(AnwesendeTablePage::CardView), Qt::LeftButton);
    // If all cards existed already, the rest of the test would say nothing about cards built after
    // the search was typed.
    QVERIFY(p->builtCardCount() < rows);
    QTest::keyClicks(p->searchField(), QStringLiteral("quast"));
    // Progress is read from builtCardCount. The size of cards() would not show it, since that list
    // has an entry for each row right after a fill.
    QTRY_COMPARE(p->builtCardCount(), rows);
    QCOMPARE(visibleCards(p), 1);
    QTRY_VERIFY(p->cards().last()->isVisible());
}

void TestAnwesendeTablePage::phoneCall_data()
{
    QTest::addColumn<QString>("clicked"); // the text of the label or cell clicked
    QTest::addColumn<QString>("dialled"); // empty: no call offered
    QTest::addColumn<bool>("answer");

    QTest::addColumn<QString>("view");
    // Nine rows run in both views; with the caption row at the end, which only cards can have,
    // that makes 19.
    for (const QString& view : {QStringLiteral("cards"), QStringLiteral("table")}) {
        // The return type is written out because a plain auto would drop the reference, and the
        // values streamed in must reach the row that Qt Test holds.
        auto row = [&view](const char* name) -> QTestData& { return QTest::addRow("%s, %s", name, qPrintable(view)); };
        // The plus sign and the digits are kept, spaces and the hyphen dropped.
        row("as people write it") << "+49 7031 4711-30"
                                  << "+497031471130" << true << view;
        row("brackets, slash") << "(07031) 4711/30"
                               << "07031471130" << true << view;
        row("hyphens, slashes, dots") << "0049-7031/4711.20"
                                      << "00497031471120" << true << view;
        row("spaces") << "0049 7031 4711 20"
                      << "00497031471120" << true << view;
        row("no-break spaces") << "07031\u00a04711\u00a030"
                               << "07031471130" << true << view;
        // The question is asked here too, but the answer is no, so nothing may reach the phone
        // client.
        row("backslash, declined") << "07031\\471120"
                                   << "07031471120" << false << view;
        row("too short") << "0711-4711"
                         << "" << false << view;
        row("words around digits") << "Zentrale 7031 4711"
                                   << "" << false << view;
        // The department that employee() gives everyone.
        row("column after the number") << "Lager"
                                       << "" << false << view;
    }
    QTest::newRow("caption of the number, cards") << "Telefon: "
                                                  << "" << false << "cards";
}

void TestAnwesendeTablePage::phoneCall()
{
    QFETCH(QString, clicked);
    QFETCH(QString, dialled);
    QFETCH(bool, answer);
    QFETCH(QString, view);
    const bool offered = !dialled.isEmpty();

    // Four digits in a row mark the clicked text as a phone number, which then becomes the
    // employee's own. For "Lager" and "Telefon: " the employee gets a filler number, and the text
    // clicked comes from elsewhere in the same row.
    const bool isNumber = clicked.contains(QRegularExpression(QStringLiteral("[0-9]{4}")));
    QVERIFY(openPage({employee(1, QStringLiteral("Rita Ruf"), isNumber ? clicked : QStringLiteral("0049-1"))}));
    // The answer has to be ready before the click, because the question is asked while the click
    // is being handled.
    if (offered)
        m_platform->answerQuestion(answer);
    if (view == QLatin1String("cards")) {
        page()->setView(AnwesendeTablePage::CardView);
        RiCardView* card = page()->cards().last();
        RiLabel* label = nullptr;
        for (RiLabel* l : card->findChildren<RiLabel*>()) {
            if (l->text() == clicked)
                label = l;
        }
        QVERIFY(label);
        // Cards are laid out from the event loop, so the label may not be on screen yet.
        QTRY_VERIFY(label->isVisible());
        QTest::mouseClick(label, Qt::LeftButton);
    } else {
        RiTableWidget* table = page()->table();
        const int row = table->rowCount() - 1;
        QTableWidgetItem* item = nullptr;
        for (int j = 0; j < table->columnCount() && !item; ++j) {
            if (table->item(row, j)->text() == clicked)
                item = table->item(row, j);
        }
        QVERIFY(item);
        QTableWidget* inner = table->table();
        // The row is the last one and may lie below the visible part, where no click would reach
        // it.
        inner->scrollToItem(item);
        // The table is embedded in a graphics view, so the centre of the cell is carried over in
        // steps: from the inner viewport to the inner table, through its proxy to the scene, and
        // from there to the outer view, which receives the click.
        const QPoint inTable = inner->viewport()->mapTo(inner, inner->visualItemRect(item).center());
        const QPoint inView = table->mapFromScene(inner->graphicsProxyWidget()->mapToScene(inTable));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, inView);
    }

    const QList<TestPlatform::Ask> questions = m_platform->asksOf(TestPlatform::Kind::Question);
    if (!offered) {
        QVERIFY(questions.isEmpty());
        QVERIFY(m_platform->dialled.isEmpty());
        return;
    }
    QTRY_COMPARE(m_platform->asksOf(TestPlatform::Kind::Question).size(), 1);
    // The question shows the number as written; the phone client gets what to dial.
    QCOMPARE(
        m_platform->asksOf(TestPlatform::Kind::Question).first().texts,
        (QStringList{ptxFirst(kPtxCallNumberQuestion).arg(clicked), QStringLiteral("Ok"), QStringLiteral("Abbruch")}));
    // Compares the whole list: exactly one number after a yes, none after a no.
    QCOMPARE(m_platform->dialled, answer ? QStringList{dialled} : QStringList());
}

void TestAnwesendeTablePage::homeButton()
{
    QVERIFY(openPage());
    page()->setView(AnwesendeTablePage::CardView);
    // The home button carries the id -1. Leaving the page this way must not change the chosen
    // view.
    QTest::mouseClick(navigationButton(-1), Qt::LeftButton);
    QTRY_COMPARE(m_gui->window()->currentPageIndex(), int(PAGE_HOME));
    QCOMPARE(page()->view(), int(AnwesendeTablePage::CardView));
}

void TestAnwesendeTablePage::raggedRows()
{
    QVERIFY(openPage());
    wire::ListReplyWriter writer;
    writer.addFields(
        QStringLiteral("Liste"),
        {QStringLiteral("Name"), QStringLiteral("Status"), QStringLiteral("Telefon"), QStringLiteral("Seit")});
    // Four headers meet rows of one, zero and six fields. Short rows are filled up with empty
    // cells and the surplus of the long one is dropped, in the table and on the cards alike.
    writer.addRow({QStringLiteral("Kurz")});
    writer.addRow({});
    writer.addRow({QStringLiteral("Lang"),
                   QStringLiteral("AN"),
                   QStringLiteral("1"),
                   QStringLiteral("2"),
                   QStringLiteral("zuviel"),
                   QStringLiteral("mehr")});
    fillFromServerBody(writer);

    AnwesendeTablePage* p = page();
    QCOMPARE(p->table()->rowCount(), 3);
    QCOMPARE(p->table()->columnCount(), 4);
    QCOMPARE(p->table()->item(0, 0)->text(), QStringLiteral("Kurz"));
    QCOMPARE(p->table()->item(0, 3)->text(), QString());
    QCOMPARE(p->table()->item(1, 0)->text(), QString());
    QCOMPARE(p->table()->item(2, 3)->text(), QStringLiteral("2"));
    QCOMPARE(p->table()->item(2, 0)->background().color(), RiTableWidget::statusColor(QStringLiteral("AN"), false));
    QCOMPARE(p->cards().size(), 3);
    QCOMPARE(labelTexts(p->cards().at(0)),
             (QStringList{"Name: ", "Kurz", "Status: ", "", "Telefon: ", "", "Seit: ", ""}));
    QVERIFY(!labelTexts(p->cards().at(2)).contains(QStringLiteral("zuviel")));

    // Rows without headers: an empty table and no cards.
    wire::ListReplyWriter headless;
    headless.addFields(QStringLiteral("Liste"), {});
    headless.addRow({QStringLiteral("a"), QStringLiteral("b")});
    // Both replies are titled "Liste"; without this the helper would take the old title for the
    // new fill.
    p->titleLabel()->clear();
    fillFromServerBody(headless);
    QCOMPARE(p->table()->columnCount(), 0);
    QVERIFY(p->cards().isEmpty());
}

void TestAnwesendeTablePage::refillResetsSearch()
{
    QVERIFY(openPage());
    AnwesendeTablePage* p = page();
    QTest::keyClicks(p->searchField(), QStringLiteral("Anna"));
    // The focused field completes inline to "Anna Brenner"; the search is for what was typed.
    QTest::keyClick(p->searchField(), Qt::Key_Delete);
    QCOMPARE(p->hits().size(), 1);

    wire::ListReplyWriter writer;
    writer.addFields(QStringLiteral("Liste"), {QStringLiteral("Name")});
    writer.addRow({QStringLiteral("Anna Neu")});
    writer.addRow({QStringLiteral("Anna Alt")});
    fillFromServerBody(writer);
    // The hits are pointers to table cells, as the comparison with item(0, 0) below shows, so
    // those of the last fill must not stay in the list once its rows are replaced.
    QVERIFY(p->hits().isEmpty());
    // The same text again is a new search over the new rows.
    QTest::keyClick(p->searchField(), Qt::Key_Return);
    QCOMPARE(p->hits().size(), 2);
    QCOMPARE(p->hits().first(), p->table()->item(0, 0));
    QCOMPARE(p->table()->item(1, 0)->background().color(), RiTableWidget::highlightColor(false));
}

void TestAnwesendeTablePage::emptyReplySaysSo_data()
{
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<int>("view");

    const QStringList headers{QStringLiteral("Name"), QStringLiteral("Status"), QStringLiteral("Telefon")};
    QTest::newRow("headers, no rows, table") << headers << int(AnwesendeTablePage::TableView);
    QTest::newRow("headers, no rows, cards") << headers << int(AnwesendeTablePage::CardView);
    QTest::newRow("nothing at all") << QStringList() << int(AnwesendeTablePage::TableView);
}

// An empty reply after a full one: none of the last grid is left, the page says the list is
// empty in either view, and the next reply with rows shows them again.
void TestAnwesendeTablePage::emptyReplySaysSo()
{
    QFETCH(QStringList, headers);
    QFETCH(int, view);

    QVERIFY(openPage());
    AnwesendeTablePage* p = page();
    p->setView(view);
    // Makes sure that the page starts out filled, so that the checks below show a real change.
    QVERIFY(!p->isEmpty());
    QVERIFY(!p->emptyLabel()->isVisible());

    wire::ListReplyWriter empty;
    empty.addFields(QStringLiteral("Liste"), headers);
    fillFromServerBody(empty);
    // Even when the reply names headers, no columns are left over if it has no rows.
    QCOMPARE(p->table()->rowCount(), 0);
    QCOMPARE(p->table()->columnCount(), 0);
    QCOMPARE(p->table()->table()->horizontalHeader()->count(), 0);
    QVERIFY(p->cards().isEmpty());
    QVERIFY(p->isEmpty());
    QTRY_VERIFY(p->emptyLabel()->isVisible());
    QCOMPARE(p->emptyLabel()->text(), xtxFirst(kXtxEmptyList));
    QVERIFY(!p->table()->isVisible());
    // Either view: there is nothing to show in it.
    p->setView(view == AnwesendeTablePage::TableView ? AnwesendeTablePage::CardView : AnwesendeTablePage::TableView);
    QVERIFY(p->emptyLabel()->isVisible());
    p->setView(view);

    wire::ListReplyWriter full;
    full.addFields(QStringLiteral("Liste"), {QStringLiteral("Name")});
    full.addRow({QStringLiteral("Anna Neu")});
    p->titleLabel()->clear();
    fillFromServerBody(full);
    // Checked without waiting, because the helper returns only after the fill that changed the
    // title.
    QVERIFY(!p->emptyLabel()->isVisible());
    QCOMPARE(p->table()->rowCount(), 1);
    QVERIFY(view == AnwesendeTablePage::TableView ? p->table()->isVisible() : p->cards().first()->isVisible());
}

void TestAnwesendeTablePage::navigationKeys_data()
{
    QTest::addColumn<int>("view");
    QTest::newRow("table") << int(AnwesendeTablePage::TableView);
    QTest::newRow("cards") << int(AnwesendeTablePage::CardView);
}

// Every key that moves about the page, many times over, from the search field and after a
// click into the view: each reaches the view once, and only Escape leaves the page.
void TestAnwesendeTablePage::navigationKeys()
{
    QFETCH(int, view);

    QList<refserver::Employee> extra;
    for (int n = 0; n < 40; ++n)
        extra << employee(n, QStringLiteral("Mitarbeiter %1").arg(n), QStringLiteral("0049-7031-4711%1").arg(n));
    QVERIFY(openPage(extra));
    AnwesendeTablePage* p = page();
    p->setView(view);
    // In the card view all batches have to be in, so that no card is added while the keys are
    // counted. The table has nothing to wait for.
    QTRY_VERIFY(p->builtCardCount() == p->table()->rowCount() || view == AnwesendeTablePage::TableView);
    QWidget* target = view == AnwesendeTablePage::TableView
        ? static_cast<QWidget*>(p->table())
        : p->findChild<QScrollArea*>(QStringLiteral("attendeesCards"));
    QVERIFY(target);
    // Focus and key clicks go to the target, but in the table view the keys are counted at the
    // inner table, where they finally have to arrive.
    QWidget* receiver = view == AnwesendeTablePage::TableView ? p->table()->table() : target;
    KeyCounter counter;
    receiver->installEventFilter(&counter);

    const QList<QPair<int, Qt::KeyboardModifiers>> keys{{Qt::Key_Tab, Qt::NoModifier},
                                                        {Qt::Key_Backtab, Qt::ShiftModifier},
                                                        {Qt::Key_Down, Qt::NoModifier},
                                                        {Qt::Key_Up, Qt::NoModifier},
                                                        {Qt::Key_Left, Qt::NoModifier},
                                                        {Qt::Key_Right, Qt::NoModifier},
                                                        {Qt::Key_PageDown, Qt::NoModifier},
                                                        {Qt::Key_PageUp, Qt::NoModifier},
                                                        {Qt::Key_Home, Qt::NoModifier},
                                                        {Qt::Key_End, Qt::NoModifier},
                                                        {Qt::Key_Return, Qt::NoModifier},
                                                        {Qt::Key_Escape, Qt::NoModifier}};
    for (const auto& key : keys) {
        // Six rounds, three entering from the search field and three by a click.
        for (int round = 0; round < 6; ++round) {
            // The Escape of the round before has led to the home page, so the page is opened
            // again.
            if (m_gui->window()->currentPageIndex() != PAGE_ANWESENDE_TABLE) {
                QCoreApplication::postEvent(m_gui->window(), new QEvent(QEvent::Type(ACTION_ATTENDEES)));
                QTRY_COMPARE(m_gui->window()->currentPageIndex(), int(PAGE_ANWESENDE_TABLE));
            }
            // QApplication::focusWidget gives only the focus of the active window.
            QApplication::setActiveWindow(m_gui->window());
            // Into the view from the search field, or by a click into it.
            if (round % 2 == 0) {
                p->searchField()->setFocus();
                QTest::keyClick(p->searchField(), Qt::Key_Tab);
            } else {
                QTest::mouseClick(view == AnwesendeTablePage::TableView ? p->table()->viewport() : target,
                                  Qt::LeftButton,
                                  Qt::NoModifier,
                                  QPoint(30, 40));
                // Set by hand, so that the round does not depend on whether the spot clicked takes
                // the focus.
                target->setFocus(Qt::MouseFocusReason);
            }
            QTRY_COMPARE(QApplication::focusWidget(), target);
            // Reset only now, so that the Tab that led into the view is not counted.
            counter.reset();
            QTest::keyClick(target, Qt::Key(key.first), key.second);
            // With a modifier, Qt Test also presses and releases the modifier key itself: Shift
            // and Backtab make two presses.
            const int events = key.second ? 2 : 1;
            QCOMPARE(counter.presses, events);
            // Tab leaves the table: its release comes to the next control.
            const bool leaves = key.first == Qt::Key_Tab || key.first == Qt::Key_Backtab;
            QCOMPARE(counter.releases, leaves && view == AnwesendeTablePage::TableView ? 0 : events);
            if (leaves && view == AnwesendeTablePage::TableView)
                QVERIFY(QApplication::focusWidget() != target);
            if (key.first == Qt::Key_Escape)
                QTRY_COMPARE(m_gui->window()->currentPageIndex(), int(PAGE_HOME));
            else
                QCOMPARE(m_gui->window()->currentPageIndex(), int(PAGE_ANWESENDE_TABLE));
        }
    }
}

// Pictures of both views, light and dark, for a look by eye.
void TestAnwesendeTablePage::render()
{
    QVERIFY(openPage());
    for (bool dark : {false, true}) {
        // The platform answers for the desktop when the palette change re-applies the theme.
        m_platform->dark = dark;
        QVERIFY(applyTheme(dark));
        for (int view : {0, 1}) {
            page()->setView(view);
            // Colours follow the theme with the next fill.
            QCoreApplication::postEvent(m_gui->window(), new QEvent(QEvent::Type(ACTION_ATTENDEES)));
            // Delivers the posted fill before the picture is taken.
            QCoreApplication::sendPostedEvents();
            const QString name = QStringLiteral("attendees-%1-%2.png")
                                     .arg(view ? QStringLiteral("cards") : QStringLiteral("table"), themeName(dark));
            QVERIFY(saveRender(m_gui->window(), name));
        }
    }
    // The loop ended with the dark theme, which is why this picture has "dark" in its name.
    wire::ListReplyWriter empty;
    empty.addFields(QStringLiteral("Liste"), {QStringLiteral("Name")});
    fillFromServerBody(empty);
    QVERIFY(saveRender(m_gui->window(), QStringLiteral("attendees-empty-dark.png")));
}

RT750_TEST_MAIN(TestAnwesendeTablePage)
#include "tst_anwesendetablepage.moc"
