// A working day in the real window, shortened: many status refreshes and page switches
// must leave the heap where the first round left it.

#include "core/appevents.h"
#include "server/sercom.h"
#include "shell/appframe.h"
#include "support/guifixture.h"
#include "support/testhome.h"
#include "ui/actionid.h"

#include <QtTest>

#include <malloc.h>

using namespace rt750test;

namespace {

// Bytes the allocator has handed out and not been given back.
qint64 heapInUse()
{
    return qint64(mallinfo2().uordblks);
}

// Counts the status records that reach the window.
class StatusCounter : public QObject
{
public:
    explicit StatusCounter(QObject* window) { window->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (int(e->type()) == EventTypes::StatusRecord)
            ++count;
        return false;
    }
};

} // namespace

class TestLongRun : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase() { m_gui.stop(); }

    void theHeapStaysFlat_data();
    void theHeapStaysFlat();

private:
    void refresh(StatusCounter& counter);
    void switchTo(int action);

    GuiFixture m_gui;
};

void TestLongRun::refresh(StatusCounter& counter)
{
    const int before = counter.count;
    m_gui.sercom()->requestStatusRecord();
    QTRY_VERIFY(counter.count > before);
}

void TestLongRun::switchTo(int action)
{
    QCoreApplication::postEvent(m_gui.window(), new EventSwitchToPage(action));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestLongRun::theHeapStaysFlat_data()
{
    QTest::addColumn<int>("refreshes");
    QTest::addColumn<QList<int>>("pages");
    const QList<int> none;
    // clang-format off
    QTest::newRow("status refreshes") << 10 << none;
    QTest::newRow("profile page")     << 0  << QList<int>{ACTION_PROFILES, ACTION_HOME};
    QTest::newRow("page round")       << 0  << QList<int>{ACTION_PROFILES, ACTION_SERVER_SETTINGS, ACTION_INFO,
                                                         ACTION_OFFLINE_BOOKINGS, ACTION_SETTINGS, ACTION_HOME};
    // clang-format on
}

// Round 1 makes what is made once (caches, pages' first fills); every round after it
// must give back what it took. The slack is far below what a leak of a few kilobytes a
// step adds up to over the rounds.
void TestLongRun::theHeapStaysFlat()
{
    QFETCH(int, refreshes);
    QFETCH(QList<int>, pages);
    if (!m_gui.window()) {
        QVERIFY(m_gui.start());
        QVERIFY(m_gui.showAndLogin());
    }
    StatusCounter counter(m_gui.window());
    const int rounds = 5;
    const int steps = 40;
    qint64 afterFirst = 0;
    QList<qint64> heaps;
    for (int round = 0; round < rounds; ++round) {
        for (int step = 0; step < steps; ++step) {
            for (int i = 0; i < refreshes; ++i)
                refresh(counter);
            for (int action : pages)
                switchTo(action);
        }
        heaps << heapInUse();
        if (round == 0)
            afterFirst = heaps.last();
    }
    const qint64 growth = heaps.last() - afterFirst;
    QStringList trace;
    for (qint64 h : heaps)
        trace << QString::number((h - afterFirst) / 1024);
    QVERIFY2(
        growth < 256 * 1024,
        qPrintable(QStringLiteral("heap after each round against the first, KB: ") + trace.join(QLatin1Char(' '))));
}

RT750_TEST_MAIN(TestLongRun)
#include "tst_longrun.moc"
