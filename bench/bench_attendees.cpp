// Cost of the attendees page: filling it with 500, 1 000 and 2 000 rows of 6 columns,
// in the table view and in the card view, then one search over the filled view; to show
// that each stays well under 200 ms and grows linearly with the rows. The card view
// builds a screenful of cards in the fill and the others from the event loop, as the
// program does: each turn of the loop is timed on its own, and the worst of them is the
// longest the window stands still while the cards come in.
//
//   bench_attendees [--count N]
//
// Each measurement includes the posted polish and layout requests and a repaint, as the
// event loop delivers them before the page is on the screen.
#include "core/textcatalog.h"
#include "pages/anwesendetablepage.h"
#include "widgets/ricardview.h"
#include "widgets/ritablewidget.h"

#include "benchsupport.h"
#include "support/testappcontext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QVector>

#include <cstdio>
#include <malloc.h>

namespace {

const QStringList kHeaders{QStringLiteral("Name"),
                           QStringLiteral("Status"),
                           QStringLiteral("Seit"),
                           QStringLiteral("Telefon"),
                           QStringLiteral("Abteilung"),
                           QStringLiteral("Raum")};

QList<QStringList> rows(int count)
{
    QList<QStringList> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        list.append({QStringLiteral("Mitarbeiter %1").arg(i),
                     i % 2 ? QStringLiteral("AN") : QStringLiteral("AB"),
                     QStringLiteral("07:%1").arg(i % 60, 2, 10, QLatin1Char('0')),
                     QStringLiteral("0049-7031/4711.%1").arg(i),
                     QStringLiteral("Abteilung %1").arg(i % 12),
                     QStringLiteral("R%1").arg(i % 300)});
    }
    return list;
}

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Bytes the allocator hands out at the moment.
double heapMb()
{
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

int builtCards(const AnwesendeTablePage* page)
{
    return page->builtCardCount();
}

void settle(QWidget& window)
{
    QCoreApplication::sendPostedEvents();
    window.repaint();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

int main(int argc, char** argv)
{
    bench::BenchHome home;
    if (!home.isValid())
        return 1;

    QApplication app(argc, argv);
    bench::setApplicationIdentity();
    const int count = bench::intOption(app.arguments(), QStringLiteral("--count"), 5);
    bench::loadCatalogAndLightSheet();

    QWidget window;
    rt750test::TestAppContext context(&window);
    auto* page = new AnwesendeTablePage(context);
    window.resize(480, 720);
    page->resize(480, 720);
    window.show();
    QCoreApplication::processEvents();

    std::printf("%d runs each, 6 columns; median (max) in ms, with layout and repaint\n", count);
    std::printf("cards: \"turns\" the event-loop turns until every card is built, \"worst turn\" the longest\n"
                "of them (median over the runs), \"all cards\" the time until the last is built, \"heap\"\n"
                "the allocator's bytes in use with every card built, against the empty page\n");
    std::printf("%-6s %-6s %17s %17s %6s %11s %10s %9s\n",
                "rows",
                "view",
                "fill",
                "search",
                "turns",
                "worst turn",
                "all cards",
                "heap MB");
    for (int view : {AnwesendeTablePage::TableView, AnwesendeTablePage::CardView}) {
        page->setView(view);
        for (int n : {500, 1000, 2000}) {
            const QList<QStringList> list = rows(n);
            QVector<double> fill;
            QVector<double> search;
            QVector<double> worst;
            QVector<double> all;
            QVector<double> heap;
            int turns = 0;
            for (int run = 0; run < count; ++run) {
                // An empty list between runs, so that each fill releases nothing big.
                page->fill(QString(), kHeaders, {});
                settle(window);
                const double emptyHeap = heapMb();
                QElapsedTimer t;
                t.start();
                page->fill(QStringLiteral("Anwesenheit"), kHeaders, list);
                settle(window);
                fill.append(msSince(t));
                if (view == AnwesendeTablePage::CardView) {
                    // The rest comes from the event loop, one turn at a time.
                    QElapsedTimer total;
                    total.start();
                    double longest = 0;
                    turns = 0;
                    while (builtCards(page) < n) {
                        QElapsedTimer turn;
                        turn.start();
                        QCoreApplication::processEvents();
                        settle(window);
                        longest = qMax(longest, msSince(turn));
                        if (++turns > 100000)
                            break;
                    }
                    all.append(msSince(total));
                    worst.append(longest);
                    heap.append(heapMb() - emptyHeap);
                }
                t.restart();
                page->search(QStringLiteral("Mitarbeiter 1%1").arg(run));
                settle(window);
                search.append(msSince(t));
            }
            if (page->table()->rowCount() != n || page->cards().size() != n) {
                std::fprintf(stderr,
                             "unexpected fill: %d rows, %d cards\n",
                             page->table()->rowCount(),
                             int(page->cards().size()));
                return 1;
            }
            const bench::Stats f = bench::summarize(fill);
            const bench::Stats s = bench::summarize(search);
            if (view == AnwesendeTablePage::CardView) {
                std::printf("%-6d %-6s %8.1f (%6.1f) %8.1f (%6.1f) %6d %11.1f %10.1f %9.1f\n",
                            n,
                            "cards",
                            f.median,
                            f.max,
                            s.median,
                            s.max,
                            turns,
                            bench::medianOf(worst),
                            bench::medianOf(all),
                            bench::medianOf(heap));
            } else {
                std::printf("%-6d %-6s %8.1f (%6.1f) %8.1f (%6.1f)\n", n, "table", f.median, f.max, s.median, s.max);
            }
        }
    }
    return 0;
}
