// The attendees page's cards of a long list, built batch by batch from the event loop.

#include "core/textcatalog.h"
#include "pages/anwesendetablepage.h"
#include "platform/appearance.h"
#include "support/testappcontext.h"
#include "support/testhome.h"
#include "widgets/ricardview.h"

#include <QMap>
#include <QtTest>

using namespace rt750test;

namespace {

const QStringList kHeaders{QStringLiteral("Name"), QStringLiteral("Status"), QStringLiteral("Abteilung")};

QList<QStringList> rows(int count)
{
    QList<QStringList> list;
    for (int i = 0; i < count; ++i)
        list.append({QStringLiteral("Mitarbeiter %1").arg(i), QStringLiteral("AN"), QStringLiteral("Lager")});
    return list;
}

// Counts the geometry and visibility events of a widget and all its children.
class GeometryCounter : public QObject
{
public:
    explicit GeometryCounter(QWidget* widget)
    {
        widget->installEventFilter(this);
        for (QWidget* child : widget->findChildren<QWidget*>())
            child->installEventFilter(this);
    }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Hide:
        case QEvent::Show:
            ++m_count;
            break;
        default:
            break;
        }
        return false;
    }

private:
    int m_count = 0;
};

} // namespace

class TestAnwesendeCards : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void laterBatchesLeaveTheEarlierCardsAlone();
    void aSearchHidesWholeBatchesAndBringsThemBack();

private:
    void fillCards(int count);

    QWidget m_window;
    rt750test::TestAppContext m_context{&m_window};
    AnwesendeTablePage* m_page = nullptr;
};

void TestAnwesendeCards::initTestCase()
{
    loadPtx(QStringLiteral(":pts/rt750.pts1"));
    appearanceApplyStyleSheet(themeStyleSheetName(false));
    m_page = new AnwesendeTablePage(m_context);
    m_window.resize(480, 720);
    m_page->resize(480, 720);
    m_page->setView(AnwesendeTablePage::CardView);
    m_window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_window));
}

void TestAnwesendeCards::fillCards(int count)
{
    m_page->fill(QStringLiteral("Anwesenheit"), kHeaders, rows(count));
    QVERIFY(m_page->builtCardCount() > 0);
    QVERIFY(m_page->builtCardCount() < count);
}

// Each batch costs the same however many came before it: the cards already there are
// neither hidden, shown, moved nor resized while the later ones come in (each of those
// reached every card of the list once per batch, which made 2 000 cards take seconds).
void TestAnwesendeCards::laterBatchesLeaveTheEarlierCardsAlone()
{
    const int count = 300;
    fillCards(count);
    // The first batch settles into its place.
    QTRY_VERIFY(m_page->builtCardCount() > 60);
    QCoreApplication::sendPostedEvents();
    const QList<RiCardView*> early = m_page->findChildren<RiCardView*>();
    QVERIFY(!early.isEmpty());
    RiCardView* card = early.first();
    const QRect place = card->geometry();
    GeometryCounter counter(card);

    QTRY_COMPARE(m_page->builtCardCount(), count);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(counter.count(), 0);
    QCOMPARE(card->geometry(), place);
    QVERIFY(card->isVisible());
}

void TestAnwesendeCards::aSearchHidesWholeBatchesAndBringsThemBack()
{
    const int count = 100;
    fillCards(count);
    const QList<RiCardView*>& cards = m_page->cards();
    QCOMPARE(cards.size(), count);
    QCoreApplication::sendPostedEvents();
    QTRY_VERIFY(cards.last()->isVisible());
    const int lastY = cards.last()->mapTo(&m_window, QPoint()).y();

    // Only the last card is left: it moves to the top, with no gap for the hidden ones.
    m_page->search(QStringLiteral("Mitarbeiter 99"));
    QCoreApplication::sendPostedEvents();
    QTRY_VERIFY(cards.last()->isVisible());
    QVERIFY(!cards.first()->isVisible());
    QCOMPARE(cards.last()->mapTo(&m_window, QPoint()).y(), cards.first()->mapTo(&m_window, QPoint()).y());

    m_page->search(QString());
    QCoreApplication::sendPostedEvents();
    QTRY_VERIFY(cards.first()->isVisible());
    QVERIFY(cards.last()->isVisible());
    QCOMPARE(cards.last()->mapTo(&m_window, QPoint()).y(), lastY);
}

RT750_TEST_MAIN(TestAnwesendeCards)
#include "tst_anwesendecards.moc"
