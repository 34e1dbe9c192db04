// Cost of the attendees page: filling it with 500, 1 000 and 2 000 rows of 6 columns,
// in the table view and in the card view, then one search over the filled view; to show
// that each stays well under 200 ms and grows linearly with the rows. The card view
// builds a screenful of cards in the fill and the others from the event loop; the time
// of those others is shown on its own.
//
//   bench_attendees [--count N]
//
// Each measurement includes the posted polish and layout requests and a repaint, as the
// event loop delivers them before the page is on the screen.

#include "core/textcatalog.h"
#include "pages/anwesendetablepage.h"
#include "widgets/ritablewidget.h"

#include "benchsupport.h"
#include "support/testappcontext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QVector>

#include <cstdio>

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
    std::printf("%-8s %-6s %20s %20s %11s\n", "rows", "view", "fill", "search", "other cards");
    for (int view : {AnwesendeTablePage::TableView, AnwesendeTablePage::CardView}) {
        page->setView(view);
        for (int n : {500, 1000, 2000}) {
            const QList<QStringList> list = rows(n);
            QVector<double> fill;
            QVector<double> search;
            QVector<double> rest;
            for (int run = 0; run < count; ++run) {
                // An empty list between runs, so that each fill releases nothing big.
                page->fill(QString(), kHeaders, {});
                settle(window);
                QElapsedTimer t;
                t.start();
                page->fill(QStringLiteral("Anwesenheit"), kHeaders, list);
                settle(window);
                fill.append(msSince(t));
                t.restart();
                // The cards the event loop would build after the first screenful.
                if (view == AnwesendeTablePage::CardView) {
                    page->cards();
                    settle(window);
                    rest.append(msSince(t));
                    t.restart();
                }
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
            std::printf("%-8d %-6s %11.1f (%6.1f) %11.1f (%6.1f) %11.1f\n",
                        n,
                        view ? "cards" : "table",
                        f.median,
                        f.max,
                        s.median,
                        s.max,
                        bench::medianOf(rest));
        }
    }
    return 0;
}
